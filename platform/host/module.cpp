#include "platform/host/module.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace pc {

namespace {

namespace fs = std::filesystem;

// The kernel's link is the program's real path, with links resolved.
fs::path ProgramFolder() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path(".") : program.parent_path();
}

}  // namespace

void* FindInModule(const std::string& module, const char* symbol, std::string* reason) {
    const fs::path folder = ProgramFolder();
    const fs::path beside = folder / module;
    const fs::path installed = (folder / CUBE_MODULE_DIR / module).lexically_normal();
    std::error_code error;
    const bool beside_exists = fs::exists(beside, error);
    const fs::path path = beside_exists || !fs::exists(installed, error) ? beside : installed;
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        *reason = why != nullptr ? why : path.string() + ": cannot be loaded";
        if (!beside_exists && path == beside) *reason += " (nor " + installed.string() + ")";
        return nullptr;
    }
    void* found = dlsym(handle, symbol);
    if (found == nullptr) *reason = path.string() + " has no " + symbol;
    return found;
}

}  // namespace pc
