/*
 * Turns a module's file name into a full path beside the running executable, loads it with dlopen
 * and looks up one symbol.
 */
#include "platform/screens/module.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace pc {

namespace {

std::string ProgramFolder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    // readlink writes no terminating null, so the length comes from n.
    std::string folder(path, static_cast<std::size_t>(n));
    const std::size_t slash = folder.rfind('/');
    // For /opt/cube this gives /opt; for /cube an empty string, which still joins to /module.
    return slash == std::string::npos ? "." : folder.substr(0, slash);
}

}  // namespace

void* FindInModule(const std::string& module, const char* symbol, std::string* reason) {
    const std::string path = ProgramFolder() + "/" + module;
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        // Kept because dlerror clears its message once read.
        const char* why = dlerror();
        *reason = why != nullptr ? why : path + ": cannot be loaded";
        return nullptr;
    }
    void* found = dlsym(handle, symbol);
    if (found == nullptr) *reason = path + " has no " + symbol;
    return found;
}

}  // namespace pc
