// Screen `browser`: the picture on a page's canvas (WebAssembly builds
// only). Gives a screen, or nullptr with a reason line in *reason.
#pragma once

#include <memory>
#include <string>

#include "platform/adapter/screen.h"

namespace pc {

// With `blend`, a picture at most once a refresh of the browser's display,
// the blend of the refreshes it stands for (picture/blend.h). `machine`, when
// not empty, is what the page says it emulates.
std::unique_ptr<Screen> OpenBrowserScreen(int width, int height, bool blend, const std::string& machine,
                                          std::string* reason);

}  // namespace pc
