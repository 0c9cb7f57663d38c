// The window screen lives in a module of its own, cube-window.so, loaded
// only when a window is asked for: the desktop libraries it needs (SDL2 and
// everything that comes with it, some fifty in all) take longer to load
// than the program takes to show its first picture, and a run without a
// window has no use for them.
#include <string>

#include "platform/host/module.h"
#include "platform/screens/window/window.h"

namespace pc {

std::unique_ptr<Screen> OpenWindowScreen(int width, int height, bool blend, WindowSession session,
                                         std::string* reason) {
    if (!CUBE_WITH_WINDOW) {
        *reason = "cannot open a window: this program was built without one (CUBE_WINDOW=OFF)";
        return nullptr;
    }
    std::string why;
    auto open = reinterpret_cast<WindowEntry>(FindInModule("cube-window.so", kWindowEntry, &why));
    if (open == nullptr) {
        *reason = "cannot open a window: " + why;
        return nullptr;
    }
    return std::unique_ptr<Screen>(open(width, height, blend, static_cast<int>(session), reason));
}

}  // namespace pc
