// The window's icon, for the window systems that take one from the program
// (X11 panels and task switchers; a Wayland compositor finds it through the
// desktop entry that the window's application id names instead).
#pragma once

struct SDL_Window;

namespace pc {

// The icon the install puts in the desktop's theme, at 48 pixels.
void SetWindowIcon(SDL_Window* window);

}  // namespace pc
