// How the window screen puts pictures in its window: scaled by the X
// server, or by the program into a WindowOutput.
#pragma once

#include <memory>

#include "platform/picture/picture.h"
#include "platform/screens/window/output.h"

struct SDL_Window;

namespace pc {

class WindowDrawing {
public:
    virtual ~WindowDrawing() = default;
    // Keeps what `picture` changed; cheap, for the moment of the retrace.
    virtual void Present(const Picture& picture) = 0;
    // Everything is drawn again at the next Draw (the window was exposed).
    virtual void Invalidate() = 0;
    // Puts what changed since the last Draw in the window; with `wait`,
    // returns once the window system has it. False when nothing changed.
    virtual bool Draw(bool wait) = 0;
};

// On X11, enlarged by the X server's render extension and reduced by the
// program: nullptr when the window is not on X11 or the server cannot scale.
std::unique_ptr<WindowDrawing> OpenX11RenderDrawing(SDL_Window* window, int width, int height);
// Scaled by the program and sent through `output`; nothing when the output
// cannot show a first picture.
std::unique_ptr<WindowDrawing> DrawnByProgram(std::unique_ptr<WindowOutput> output, int width, int height);

}  // namespace pc
