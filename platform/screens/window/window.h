// Screen `window`: the picture in a desktop window, from the module
// cube-window.so beside the program or in the install's module folder.
// Gives a screen, or nullptr with a reason line in *reason.
#pragma once

#include <memory>
#include <string>

#include "platform/adapter/screen.h"

namespace pc {

// Which desktop sessions the window may open in: `Any` tries Wayland
// (WAYLAND_DISPLAY) first, then X11 (DISPLAY).
enum class WindowSession { Any = 0, X11 = 1, Wayland = 2 };

// With `blend`, a picture at most once a refresh of the desktop's display,
// the blend of the refreshes it stands for (picture/blend.h).
std::unique_ptr<Screen> OpenWindowScreen(int width, int height, bool blend, WindowSession session, std::string* reason);

// The module's one entry, by name: the number goes up whenever its
// arguments change, so that a module of another version is refused with a
// line instead of called wrongly.
inline constexpr const char* kWindowEntry = "cube_open_window_screen_2";
using WindowEntry = Screen* (*)(int width, int height, bool blend, int session, std::string* reason);

}  // namespace pc
