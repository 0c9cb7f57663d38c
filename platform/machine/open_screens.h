// Opening the screens that the settings ask for: the one place that knows
// which screens exist.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/adapter/screen.h"
#include "platform/machine/settings.h"

namespace pc {

// The visible screen the settings ask for, then the recorder if any. Empty
// with *reason set when the graphics mode cannot be opened.
std::vector<std::unique_ptr<Screen>> OpenScreens(const Settings& settings, int width, int height,
                                                 std::string* reason);

}  // namespace pc
