#include "platform/screens/window/session.h"

#include <SDL.h>
#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdlib>
#include <cstring>
#include <set>

namespace pc {

namespace {

const char* Variable(const char* name) {
    const char* value = std::getenv(name);
    return (value != nullptr && *value != '\0') ? value : nullptr;
}

void Global(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
    static_cast<std::set<std::string>*>(data)->insert(interface);
}
void GlobalRemoved(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kListener = {Global, GlobalRemoved};

}  // namespace

std::string WaylandLacks(const SessionDriver& session) {
    const std::string& names = session.names;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return "cannot connect to the graphical session (" + names + ")";
    std::set<std::string> globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kListener, &globals);
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    const std::string compositor = "the Wayland compositor (" + names + ")";
    if (!answered) return "cannot connect to the graphical session (" + names + ")";
    if (!globals.count("wl_seat")) return compositor + " has no input seat";
    if (!globals.count("wl_compositor") || !globals.count("xdg_wm_base")) return compositor + " cannot show windows";
    if (!globals.count("wl_shm")) return compositor + " shares no memory for pictures";
    return {};
}

namespace {

// An empty compose table that both Xlib and xkbcommon read without a word
// (/dev/null makes xkbcommon print an error): a file in memory, kept open
// for the run, since the table is read again when the keymap changes.
void EmptyComposeTable() {
    if (Variable("XCOMPOSEFILE")) return;
    const int fd = memfd_create("cube-compose", MFD_CLOEXEC);
    if (fd < 0) return;
    const char empty[] = "# no compose sequences\n";
    if (write(fd, empty, sizeof empty - 1) != static_cast<ssize_t>(sizeof empty - 1)) {
        close(fd);
        return;
    }
    setenv("XCOMPOSEFILE", ("/proc/self/fd/" + std::to_string(fd)).c_str(), 1);
}

bool HasSharedLibrary(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        found |= name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0;
    }
    closedir(dir);
    return found;
}

// libdecor draws a window's frame through a plugin in libdecor/plugins-1
// beside its library (or in LIBDECOR_PLUGIN_DIR).
bool LibdecorHasPlugin() {
    if (const char* folder = Variable("LIBDECOR_PLUGIN_DIR")) return HasSharedLibrary(folder);
    void* library = dlopen("libdecor-0.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) return true;  // no libdecor: nothing for SDL to load, nothing said
    char origin[PATH_MAX] = "";
    const bool located = dlinfo(library, RTLD_DI_ORIGIN, origin) == 0;
    dlclose(library);
    return !located || HasSharedLibrary(std::string(origin) + "/libdecor/plugins-1");
}

}  // namespace

std::vector<SessionDriver> SessionDrivers() {
    std::vector<SessionDriver> drivers;
    if (const char* x11 = Variable("DISPLAY")) drivers.push_back({"x11", std::string("DISPLAY=") + x11});
    if (const char* wayland = Variable("WAYLAND_DISPLAY")) drivers.push_back({"wayland", std::string("WAYLAND_DISPLAY=") + wayland});
    return drivers;
}

void QuietenDesktopLibraries() {
    // libdbus starts a bus when none is named (dbus-launch --autolaunch),
    // and that bus outlives the run; an address it does not know stops it.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
    EmptyComposeTable();
    if (!LibdecorHasPlugin()) SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
}

}  // namespace pc
