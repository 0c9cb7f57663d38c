// A Wayland window without OpenGL (see no_gl.cpp).
#pragma once

#include <string>

namespace pc {

// The file that serves SDL as its Vulkan library for a window made with
// SDL_WINDOW_VULKAN, so that SDL loads no OpenGL for it: this module.
std::string NoGlVulkanLibrary();

}  // namespace pc
