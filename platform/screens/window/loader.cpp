// The window screen lives in a module of its own, cube-window.so beside the
// program, loaded only when a window is asked for: the desktop libraries it
// needs (SDL2 and everything that comes with it, some fifty in all) take
// longer to load than the program takes to show its first picture, and a
// run without a window has no use for them. The module is found next to
// the program's own file, never through a search path.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <string>

#include "platform/screens/window/window.h"

namespace pc {

namespace {

std::string ProgramFolder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string folder(path, static_cast<std::size_t>(n));
    const std::size_t slash = folder.rfind('/');
    return slash == std::string::npos ? "." : folder.substr(0, slash);
}

using OpenFunction = Screen* (*)(int, int, std::string*);

}  // namespace

std::unique_ptr<Screen> OpenWindowScreen(int width, int height, std::string* reason) {
    const std::string module = ProgramFolder() + "/cube-window.so";
    // Never unloaded: the screen's code must outlive the screen.
    void* handle = dlopen(module.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        *reason = "cannot open a window: " + std::string(why != nullptr ? why : module + ": cannot be loaded");
        return nullptr;
    }
    auto open = reinterpret_cast<OpenFunction>(dlsym(handle, "cube_open_window_screen"));
    if (open == nullptr) {
        *reason = "cannot open a window: " + module + " has no window screen";
        return nullptr;
    }
    return std::unique_ptr<Screen>(open(width, height, reason));
}

}  // namespace pc
