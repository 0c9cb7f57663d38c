// The recorders: the last picture as a PNG, or the whole run as a GIF.
// Each gives a screen, or nullptr with a reason line in *reason.
#pragma once

#include <memory>
#include <string>

#include "platform/adapter/screen.h"

namespace pc {

std::unique_ptr<Screen> OpenPngRecorder(const std::string& path, std::string* reason);
std::unique_ptr<Screen> OpenGifRecorder(const std::string& path, std::string* reason);

}  // namespace pc
