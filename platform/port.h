// Reading an I/O port of the emulated PC. Only the VGA input status
// register (0x3DA) is wired; other ports float high.
#pragma once

#include <cstdint>

inline constexpr std::uint16_t kVgaInputStatusPort = 0x3DA;

std::uint8_t ReadPort(std::uint16_t port);
