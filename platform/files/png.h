// A picture as a palette PNG (libpng).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/adapter/framebuffer.h"

namespace pc {

// The PNG's bytes; empty, with *error set, when it cannot be encoded.
std::vector<unsigned char> EncodePng(const Picture& picture, std::string* error);

// Returns an error text, or an empty string.
std::string WritePng(std::FILE* file, const Picture& picture);

}  // namespace pc
