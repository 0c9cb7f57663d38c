// Opening screens by name. Each factory gives a screen, or nullptr with a
// reason line in *reason.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/screen.h"
#include "platform/settings.h"

namespace pc {

std::unique_ptr<Screen> OpenNoneScreen();
std::unique_ptr<Screen> OpenWindowScreen(int width, int height, std::string* reason);
std::unique_ptr<Screen> OpenTerminalScreen(const Settings& settings, int width, int height, std::string* reason);
std::unique_ptr<Screen> OpenPngRecorder(const std::string& path, std::string* reason);
std::unique_ptr<Screen> OpenGifRecorder(const std::string& path, std::string* reason);
std::unique_ptr<Screen> OpenBrowserScreen(int width, int height, std::string* reason);

// The visible screen the settings ask for, then the recorder if any. Empty
// with *reason set when the graphics mode cannot be opened.
std::vector<std::unique_ptr<Screen>> OpenScreens(const Settings& settings, int width, int height,
                                                 std::string* reason);

}  // namespace pc
