// A picture as a palette PNG, or a scaled image as an RGB PNG (libpng).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/picture/picture.h"

namespace pc {

// The PNG's bytes; empty, with *error set, when it cannot be encoded.
std::vector<unsigned char> EncodePng(const Picture& picture, std::string* error);

// Each returns an error text, or an empty string.
std::string WritePng(std::FILE* file, const Picture& picture);
// An image of 0x00RRGGBB pixels, as an RGB PNG.
std::string WriteTrueColourPng(std::FILE* file, const std::uint32_t* pixels, int width, int height);

}  // namespace pc
