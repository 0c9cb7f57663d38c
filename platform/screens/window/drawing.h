// How the window screen puts pictures in its window: scaled by the X
// server, or by the program into a WindowOutput.
#pragma once

#include <memory>
#include <string>

#include "platform/picture/picture.h"
#include "platform/screens/window/output.h"

struct SDL_Window;
typedef struct _XDisplay Display;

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

// On X11, on the connection `own` to the window's server (opened here when
// null), which it takes: enlarged by the X server's render extension where
// the server has it, else scaled by the program; at any depth, with shared
// memory where the server can attach it. nullptr, with *why, when the
// window is not on X11 or its display cannot show the picture.
std::unique_ptr<WindowDrawing> OpenX11Drawing(SDL_Window* window, Display* own, int width, int height,
                                              std::string* why);
// The same, only where the X server can scale: nullptr elsewhere.
std::unique_ptr<WindowDrawing> OpenX11RenderDrawing(SDL_Window* window, int width, int height);
// Scaled by the program and sent through `output`; nothing when the output
// cannot show a first picture.
std::unique_ptr<WindowDrawing> DrawnByProgram(std::unique_ptr<WindowOutput> output, int width, int height);

}  // namespace pc
