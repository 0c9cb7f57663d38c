// Screen `window`: the picture in a desktop window, from the module
// cube-window.so beside the program or in the install's module folder.
// Gives a screen, or nullptr with a reason line in *reason.
#pragma once

#include <memory>
#include <string>

#include "platform/adapter/screen.h"

namespace pc {

// With `blend`, a picture at most once a refresh of the desktop's display,
// the blend of the refreshes it stands for (picture/blend.h).
std::unique_ptr<Screen> OpenWindowScreen(int width, int height, bool blend, std::string* reason);

}  // namespace pc
