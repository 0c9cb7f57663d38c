// The window screen lives in a module of its own, cube-window.so, loaded
// only when a window is asked for: the desktop libraries it needs (SDL2 and
// everything that comes with it, some fifty in all) take longer to load
// than the program takes to show its first picture, and a run without a
// window has no use for them. The module is found from the program's own
// file, never through a search path: beside it (the build tree), else where
// an install puts it, CUBE_WINDOW_MODULE_DIR relative to the program's real
// folder, so that a moved or linked-to prefix still works.
#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/screens/window/window.h"

namespace pc {

namespace {

namespace fs = std::filesystem;

const char kModuleName[] = "cube-window.so";

// The kernel's link is the program's real path, with links resolved.
fs::path ProgramFolder() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path(".") : program.parent_path();
}

fs::path InstalledModule(const fs::path& folder) {
    return (folder / CUBE_WINDOW_MODULE_DIR / kModuleName).lexically_normal();
}

using OpenFunction = Screen* (*)(int, int, std::string*);

}  // namespace

std::unique_ptr<Screen> OpenWindowScreen(int width, int height, std::string* reason) {
    const fs::path folder = ProgramFolder();
    const fs::path beside = folder / kModuleName;
    const fs::path installed = InstalledModule(folder);
    std::error_code error;
    const bool beside_exists = fs::exists(beside, error);
    const fs::path module = beside_exists || !fs::exists(installed, error) ? beside : installed;
    // Never unloaded: the screen's code must outlive the screen.
    void* handle = dlopen(module.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        *reason = "cannot open a window: " + std::string(why != nullptr ? why : module.string() + ": cannot be loaded");
        if (!beside_exists && module == beside) *reason += " (nor " + installed.string() + ")";
        return nullptr;
    }
    auto open = reinterpret_cast<OpenFunction>(dlsym(handle, "cube_open_window_screen"));
    if (open == nullptr) {
        *reason = "cannot open a window: " + module.string() + " has no window screen";
        return nullptr;
    }
    return std::unique_ptr<Screen>(open(width, height, reason));
}

}  // namespace pc
