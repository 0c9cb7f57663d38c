#include "platform/screens/window/session.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace pc {

namespace {

const char* Variable(const char* name) {
    const char* value = std::getenv(name);
    return (value != nullptr && *value != '\0') ? value : nullptr;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

// What libraries write straight to file descriptor 2 while it lasts (libxcb
// writes an X server's refusal there, with write(2)), kept instead of shown.
class StandardErrorKept {
public:
    StandardErrorKept() {
        file_ = memfd_create("cube-kept", MFD_CLOEXEC);
        if (file_ < 0) return;
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        if (saved_ < 0 || dup2(file_, STDERR_FILENO) < 0) {
            if (saved_ >= 0) close(saved_);
            saved_ = -1;
        }
    }
    ~StandardErrorKept() { Take(); }

    // Standard error as it was; what was written meanwhile.
    std::string Take() {
        std::string text;
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
            char buffer[4096];
            off_t at = 0;
            ssize_t n;
            while ((n = pread(file_, buffer, sizeof buffer, at)) > 0 && text.size() < 65536) {
                text.append(buffer, static_cast<std::size_t>(n));
                at += n;
            }
        }
        if (file_ >= 0) close(file_);
        file_ = -1;
        return text;
    }

private:
    int file_ = -1, saved_ = -1;
};

// libwayland's own lines, kept: the last one says why a connection failed.
std::string g_wayland_said;
void KeepWaylandLine(const char* format, va_list arguments) {
    char line[512];
    std::vsnprintf(line, sizeof line, format, arguments);
    g_wayland_said = Trimmed(line);
}

// ":1", ":1.0", "unix:1": the number of a display on this machine.
bool LocalDisplayNumber(const std::string& name, std::string* number) {
    std::string rest;
    if (name.rfind(':', 0) == 0) {
        rest = name.substr(1);
    } else if (name.rfind("unix:", 0) == 0) {
        rest = name.substr(5);
    } else {
        return false;
    }
    rest = rest.substr(0, rest.find('.'));
    if (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos) return false;
    *number = rest;
    return true;
}

// Why XOpenDisplay failed, from what the X server said (through libxcb)
// and where the cookie would have come from.
std::string X11Problem(const SessionDriver& session, const std::string& name, const std::string& said) {
    const std::string server = "the X server (" + session.names + ")";
    const char* authority = Variable("XAUTHORITY");
    const char* home = Variable("HOME");
    const std::string cookies = authority != nullptr ? std::string("XAUTHORITY=") + authority : "~/.Xauthority";
    const std::string cookie_path = authority != nullptr ? authority
                                    : home != nullptr    ? std::string(home) + "/.Xauthority"
                                                         : "";
    if (said.find("Invalid MIT-MAGIC-COOKIE") != std::string::npos) {
        return server + " refused the cookie from " + cookies + " (" + said + ")";
    }
    if (said.find("Authorization required") != std::string::npos ||
        said.find("no authorization protocol") != std::string::npos) {
        if (authority == nullptr && !Exists(cookie_path)) {
            return server + " wants a cookie, and there is none: XAUTHORITY is not set and there is no ~/.Xauthority";
        }
        if (!Exists(cookie_path)) return server + " wants a cookie, and " + cookies + " does not exist";
        return server + " wants a cookie, and " + cookies + " has none for it";
    }
    if (!said.empty()) return server + " refused the connection (" + said + ")";
    std::string number;
    if (LocalDisplayNumber(name, &number) && !Exists("/tmp/.X11-unix/X" + number)) {
        return "cannot connect to the graphical session (" + session.names + "): no X server there";
    }
    return "cannot connect to the graphical session (" + session.names + ")";
}

std::string Hex(unsigned long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%lx", value);
    return text;
}

// XOpenDisplay on a thread of its own: it has no time-out, and a frozen
// server takes the connection and never answers. Left to itself when it
// does not return in time (the process then ends without a window).
SessionProbe ProbeX11(const SessionDriver& session) {
    const char* name = Variable("DISPLAY");
    const std::string display_name = name != nullptr ? name : "";
    struct Attempt {
        std::mutex mutex;
        std::condition_variable done;
        bool returned = false;
        Display* display = nullptr;
    };
    auto attempt = std::make_shared<Attempt>();
    StandardErrorKept kept;
    std::thread([attempt, display_name] {
        Display* display = XOpenDisplay(display_name.c_str());
        const std::lock_guard<std::mutex> lock(attempt->mutex);
        attempt->display = display;
        attempt->returned = true;
        attempt->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(attempt->mutex);
    const bool returned =
        attempt->done.wait_for(lock, std::chrono::seconds(kAnswerSeconds), [&] { return attempt->returned; });
    const std::string said = Trimmed(kept.Take());
    if (!returned) {
        return {"the X server (" + session.names + ") did not answer within " + std::to_string(kAnswerSeconds) +
                " seconds"};
    }
    if (attempt->display == nullptr) return {X11Problem(session, display_name, said)};
    // The window in the screen's default visual, as every other window: SDL
    // would take a DirectColor visual where there is one and fill its colour
    // map itself, in uneven steps where a channel has fewer bits than the
    // map has entries (at 16 and 8 bits black is then tinted), and at 8 bits
    // TrueColor of 3-3-2 bits, 8 greys, before the screen's PseudoColor.
    Display* display = attempt->display;
    const VisualID visual = XVisualIDFromVisual(DefaultVisual(display, DefaultScreen(display)));
    setenv("SDL_VIDEO_X11_WINDOW_VISUALID", ("0x" + Hex(visual)).c_str(), 0);
    return {{}, display};
}

void Global(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
    static_cast<std::set<std::string>*>(data)->insert(interface);
}
void GlobalRemoved(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kListener = {Global, GlobalRemoved};

void Synced(void* data, wl_callback* callback, std::uint32_t) {
    *static_cast<bool*>(data) = true;
    wl_callback_destroy(callback);
}
const wl_callback_listener kSynced = {Synced};

// The compositor's globals after one round trip, waiting kAnswerSeconds at
// most for it; false when it did not answer in time or the connection broke.
bool Globals(wl_display* display, std::set<std::string>* globals, bool* timed_out) {
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kListener, globals);
    bool synced = false;
    wl_callback* sync = wl_display_sync(display);
    wl_callback_add_listener(sync, &kSynced, &synced);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kAnswerSeconds);
    bool ok = true;
    while (!synced && ok) {
        if (wl_display_dispatch_pending(display) < 0) ok = false;
        if (synced || !ok) break;
        if (wl_display_flush(display) < 0 && errno != EAGAIN) ok = false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd connection{wl_display_get_fd(display), POLLIN, 0};
        if (left.count() <= 0 || poll(&connection, 1, static_cast<int>(left.count())) == 0) {
            *timed_out = true;
            ok = false;
        } else if (ok && wl_display_dispatch(display) < 0) {
            ok = false;
        }
    }
    if (!synced) wl_callback_destroy(sync);  // never answered: ours to free
    wl_registry_destroy(registry);
    return ok && synced;
}

SessionProbe ProbeWayland(const SessionDriver& session) {
    const std::string& names = session.names;
    const std::string cannot = "cannot connect to the graphical session (" + names + "): ";
    const char* socket = Variable("WAYLAND_DISPLAY");
    const char* runtime = Variable("XDG_RUNTIME_DIR");
    std::string path;
    if (socket != nullptr && socket[0] == '/') {
        path = socket;
    } else if (runtime == nullptr) {
        return {cannot + "XDG_RUNTIME_DIR is not set"};
    } else {
        path = std::string(runtime) + "/" + (socket != nullptr ? socket : "wayland-0");
    }
    g_wayland_said.clear();
    errno = 0;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        const int error = errno;
        if (error == ENOENT || error == ECONNREFUSED) return {cannot + "no compositor listens at " + path};
        if (error != 0) return {cannot + path + ": " + std::strerror(error)};
        return {cannot + (g_wayland_said.empty() ? "the connection failed" : g_wayland_said)};
    }
    std::set<std::string> globals;
    bool timed_out = false;
    const bool answered = Globals(display, &globals, &timed_out);
    wl_display_disconnect(display);
    const std::string compositor = "the Wayland compositor (" + names + ")";
    if (timed_out) return {compositor + " did not answer within " + std::to_string(kAnswerSeconds) + " seconds"};
    if (!answered) return {compositor + " closed the connection"};
    // SDL 2.26 crashes in its initialisation on a compositor without a seat.
    if (!globals.count("wl_seat")) return {compositor + " has no input seat"};
    if (!globals.count("wl_compositor") || !globals.count("xdg_wm_base")) return {compositor + " cannot show windows"};
    if (!globals.count("wl_shm")) return {compositor + " shares no memory for pictures"};
    return {};
}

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

std::vector<SessionDriver> SessionDrivers(WindowSession which) {
    std::vector<SessionDriver> drivers;
    const char* wayland = Variable("WAYLAND_DISPLAY");
    const char* x11 = Variable("DISPLAY");
    if (wayland != nullptr && which != WindowSession::X11) {
        drivers.push_back({"wayland", std::string("WAYLAND_DISPLAY=") + wayland});
    }
    if (x11 != nullptr && which != WindowSession::Wayland) drivers.push_back({"x11", std::string("DISPLAY=") + x11});
    return drivers;
}

SessionProbe ProbeSession(const SessionDriver& session) {
    return session.driver == "wayland" ? ProbeWayland(session) : ProbeX11(session);
}

void ReleaseProbe(SessionProbe& probe) {
    if (probe.x11 != nullptr) XCloseDisplay(probe.x11);
    probe.x11 = nullptr;
}

void QuietenDesktopLibraries() {
    // libdbus starts a bus when none is named (dbus-launch --autolaunch),
    // and that bus outlives the run; an address it does not know stops it.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
    EmptyComposeTable();
    wl_log_set_handler_client(KeepWaylandLine);
    if (!LibdecorHasPlugin()) SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
}

}  // namespace pc
