// Screen `browser`: the picture on a page's canvas (WebAssembly builds
// only). Gives a screen, or nullptr with a reason line in *reason.
#pragma once

#include <memory>
#include <string>

#include "platform/adapter/screen.h"

namespace pc {

std::unique_ptr<Screen> OpenBrowserScreen(int width, int height, std::string* reason);

}  // namespace pc
