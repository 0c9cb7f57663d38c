// Opening the screens that the settings ask for: the one place that knows
// which screens exist. A screen is one entry of the registry in
// open_screens.cpp: its name (a value of CUBE_DISPLAY) and how it opens.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/adapter/screen.h"
#include "platform/machine/settings.h"

namespace pc {

// CUBE_DISPLAY's values, in the registry's order.
std::vector<std::string> ScreenNames();

// The visible screen the settings ask for, then the recorder if any. Empty
// with *reason set when the graphics mode cannot be opened.
std::vector<std::unique_ptr<Screen>> OpenScreens(const Settings& settings, int width, int height,
                                                 std::string* reason);

}  // namespace pc
