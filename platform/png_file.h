// A picture as a palette PNG (libpng).
#pragma once

#include <cstdio>
#include <string>

#include "platform/framebuffer.h"

namespace pc {

// Returns an error text, or an empty string.
std::string WritePng(std::FILE* file, const Picture& picture);

}  // namespace pc
