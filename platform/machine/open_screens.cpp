#include "platform/machine/open_screens.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/machine/machines.h"

#if defined(__EMSCRIPTEN__)
#include "platform/screens/browser.h"
#else
#include "platform/adapter/beam.h"
#include "platform/screens/none.h"
#include "platform/screens/recorder.h"
#include "platform/screens/terminal/terminal.h"
#include "platform/screens/window/window.h"
#endif

namespace pc {

namespace {

// A period machine's frames span several refreshes and the monitor shows
// each as the beam found it: a screen that shows fewer pictures than there
// are refreshes blends the refreshes each stands for. The ideal machine
// shows a whole frame in every refresh, and every screen shows the latest.
bool Flickers(const Settings& settings) { return !FindMachine(settings.machine)->costs.Free(); }

// Opens a visible screen, or gives nullptr with *why (after "CUBE_DISPLAY=name: ").
using Opener = std::unique_ptr<Screen> (*)(const Settings& settings, int width, int height, std::string* why);

struct ScreenEntry {
    const char* name;
    Opener open;
};

#if defined(__EMSCRIPTEN__)

// In a page the only screen is the canvas: no other display exists (none
// would leave a black page that no key can end).
std::unique_ptr<Screen> OpenCanvas(const Settings& settings, int width, int height, std::string* why) {
    const PeriodMachine& machine = *FindMachine(settings.machine);
    return OpenBrowserScreen(width, height, Flickers(settings), machine.costs.Free() ? "" : machine.description, why);
}

std::unique_ptr<Screen> RefuseInPage(const Settings&, int, int, std::string* why) {
    *why = "a page has only its canvas (leave display unset or auto)";
    return nullptr;
}

constexpr ScreenEntry kScreens[] = {{"auto", OpenCanvas},  {"none", RefuseInPage},    {"window", RefuseInPage},
                                    {"x11", RefuseInPage}, {"wayland", RefuseInPage}, {"terminal", RefuseInPage}};

#else

bool Named(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

std::unique_ptr<Screen> OpenNone(const Settings&, int, int, std::string*) { return OpenNoneScreen(); }

// Wayland first where both are named (a Wayland desktop names both, and
// there the window gets the device's pixels), X11 when Wayland cannot be
// had.
std::unique_ptr<Screen> OpenWindow(const Settings& settings, int width, int height, std::string* why) {
    if (!Named("DISPLAY") && !Named("WAYLAND_DISPLAY")) {
        *why = "no graphical session (DISPLAY and WAYLAND_DISPLAY are not set)";
        return nullptr;
    }
    return OpenWindowScreen(width, height, Flickers(settings), WindowSession::Any, why);
}

std::unique_ptr<Screen> OpenX11(const Settings& settings, int width, int height, std::string* why) {
    if (!Named("DISPLAY")) {
        *why = "no X11 session (DISPLAY is not set)";
        return nullptr;
    }
    return OpenWindowScreen(width, height, Flickers(settings), WindowSession::X11, why);
}

std::unique_ptr<Screen> OpenWayland(const Settings& settings, int width, int height, std::string* why) {
    if (!Named("WAYLAND_DISPLAY")) {
        *why = "no Wayland session (WAYLAND_DISPLAY is not set)";
        return nullptr;
    }
    return OpenWindowScreen(width, height, Flickers(settings), WindowSession::Wayland, why);
}

std::unique_ptr<Screen> OpenTerminal(const Settings& settings, int width, int height, std::string* why) {
    if (!isatty(STDOUT_FILENO)) {
        *why = "standard output is not a terminal";
        return nullptr;
    }
    return OpenTerminalScreen(settings.terminal, width, height, Flickers(settings), why);
}

// A window when a desktop session is reachable, else the terminal.
std::unique_ptr<Screen> OpenAuto(const Settings& settings, int width, int height, std::string* why) {
    std::string window_reason;
    if (auto window = OpenWindow(settings, width, height, &window_reason)) return window;
    std::string terminal_reason;
    if (auto terminal = OpenTerminal(settings, width, height, &terminal_reason)) return terminal;
    *why = "no screen found (window: " + window_reason + "; terminal: " + terminal_reason + ")";
    return nullptr;
}

constexpr ScreenEntry kScreens[] = {{"auto", OpenAuto}, {"none", OpenNone},       {"window", OpenWindow},
                                    {"x11", OpenX11},   {"wayland", OpenWayland}, {"terminal", OpenTerminal}};

std::unique_ptr<Screen> OpenRecorder(const Settings& settings, int width, int height, std::string* reason) {
    const std::string& path = settings.record_path;
    const RecordSize size = settings.record_size;
    switch (settings.record) {
        case RecordKind::None: return nullptr;
        case RecordKind::Png: return OpenPngRecorder(path, size, width, height, reason);
        case RecordKind::Gif: return OpenGifRecorder(path, size, width, height, Flickers(settings), reason);
        case RecordKind::Mp4:
        case RecordKind::WebM:
        case RecordKind::Mkv: break;
    }
    const VideoFormat format = settings.record == RecordKind::Mp4    ? VideoFormat::Mp4
                               : settings.record == RecordKind::WebM ? VideoFormat::WebM
                                                                     : VideoFormat::Mkv;
    // A refresh lasts its dots over the dot clock, exactly.
    const BeamTiming beam = TimingForRows(height);
    const FramePeriod period{static_cast<int>(beam.dots_per_line * beam.lines_per_refresh),
                             static_cast<int>(beam.dot_clock_hz)};
    return OpenVideoRecorder(path, format, size, width, height, period, reason);
}

#endif

std::unique_ptr<Screen> OpenVisible(const Settings& settings, int width, int height, std::string* reason) {
    std::string why = "no such screen";
    for (const ScreenEntry& entry : kScreens) {
        if (settings.display != entry.name) continue;
        if (auto screen = entry.open(settings, width, height, &why)) return screen;
        break;
    }
    *reason = "cube: CUBE_DISPLAY=" + settings.display + ": " + why;
    return nullptr;
}

}  // namespace

std::vector<std::string> ScreenNames() {
    std::vector<std::string> names;
    for (const ScreenEntry& entry : kScreens) names.emplace_back(entry.name);
    return names;
}

#if defined(__EMSCRIPTEN__)

// Nothing records in a page.
std::vector<std::unique_ptr<Screen>> OpenScreens(const Settings& settings, int width, int height,
                                                 std::string* reason) {
    std::vector<std::unique_ptr<Screen>> screens;
    if (settings.record != RecordKind::None) {
        *reason = "cube: CUBE_RECORD=" + ShownValue(settings.record_path) + ": a page cannot record";
    } else if (auto canvas = OpenVisible(settings, width, height, reason)) {
        screens.push_back(std::move(canvas));
    }
    return screens;
}

#else

std::vector<std::unique_ptr<Screen>> OpenScreens(const Settings& settings, int width, int height,
                                                 std::string* reason) {
    std::vector<std::unique_ptr<Screen>> screens;
    // The recorder first: a bad destination should fail before a window flashes up.
    std::unique_ptr<Screen> recorder = OpenRecorder(settings, width, height, reason);
    if (settings.record != RecordKind::None && !recorder) return screens;

    auto visible = OpenVisible(settings, width, height, reason);
    if (!visible) return screens;
    screens.push_back(std::move(visible));
    if (recorder) screens.push_back(std::move(recorder));
    return screens;
}

#endif

}  // namespace pc
