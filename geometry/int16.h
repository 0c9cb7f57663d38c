// The program's `int` is 16 bits and its arithmetic keeps the low 16 bits.
// These helpers make every such wrap explicit and free of signed overflow.
#pragma once

#include <cstdint>

namespace cube {

// Reduces a wider integer to its low 16 bits, read as two's complement.
constexpr std::int16_t Wrap16(std::int64_t v) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(v)));
}

constexpr std::int16_t Sub16(std::int16_t a, std::int16_t b) { return Wrap16(std::int64_t{a} - b); }
constexpr std::int16_t Add16(std::int16_t a, std::int16_t b) { return Wrap16(std::int64_t{a} + b); }
constexpr std::int16_t Mul16(std::int16_t a, std::int16_t b) { return Wrap16(std::int64_t{a} * b); }

}  // namespace cube
