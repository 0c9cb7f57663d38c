// Screen `terminal`: the picture in the terminal on standard output, in
// Braille dots or a graphics protocol. Gives a screen, or nullptr with a
// reason line in *reason.
#pragma once

#include <memory>
#include <string>

#include "platform/adapter/screen.h"

namespace pc {

// Braille: 2x4 dots a character; Blocks: 1x2, in half blocks, for consoles
// whose fonts have no Braille (the Linux console).
enum class TerminalMode { Auto, Braille, Blocks, Kitty, Sixel };

// With `blend`, a picture stands for the refreshes since the one before it
// as their blend (picture/blend.h), else for the latest of them.
std::unique_ptr<Screen> OpenTerminalScreen(TerminalMode mode, int width, int height, bool blend, std::string* reason);

}  // namespace pc
