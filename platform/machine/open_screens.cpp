#include "platform/machine/open_screens.h"

#include <unistd.h>

#include <cstdlib>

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

#if defined(__EMSCRIPTEN__)

// In a page the only screen is the canvas: nothing records, no other
// display exists (none would leave a black page that no key can end), and
// the wait cannot spin (the tab would freeze without drawing).
std::vector<std::unique_ptr<Screen>> OpenScreens(const Settings& settings, int width, int height,
                                                 std::string* reason) {
    std::vector<std::unique_ptr<Screen>> screens;
    const std::string name = std::string("cube: CUBE_DISPLAY=") + DisplayName(settings.display) + ": ";
    if (settings.record != RecordKind::None) {
        *reason = "cube: CUBE_RECORD=" + ShownValue(settings.record_path) + ": a page cannot record";
    } else if (settings.port_wait == PortWait::Spin) {
        *reason = "cube: CUBE_PORT_WAIT=spin: a page cannot spin (the tab would freeze without drawing)";
    } else if (settings.display != DisplayKind::Auto) {
        *reason = name + "a page has only its canvas (leave display unset or auto)";
    } else if (auto canvas = OpenBrowserScreen(width, height, reason)) {
        screens.push_back(std::move(canvas));
    } else {
        *reason = name + *reason;
    }
    return screens;
}

#else

namespace {

bool GraphicalSessionNamed() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

std::unique_ptr<Screen> OpenAuto(const Settings& settings, int width, int height, std::string* reason) {
    std::string window_reason = "no graphical session (DISPLAY and WAYLAND_DISPLAY are not set)";
    if (GraphicalSessionNamed()) {
        if (auto window = OpenWindowScreen(width, height, &window_reason)) return window;
    }
    std::string terminal_reason = "standard output is not a terminal";
    if (isatty(STDOUT_FILENO)) {
        if (auto terminal = OpenTerminalScreen(settings.terminal, width, height, &terminal_reason)) return terminal;
    }
    *reason = "cube: CUBE_DISPLAY=auto: no screen found (window: " + window_reason +
              "; terminal: " + terminal_reason + ")";
    return nullptr;
}

std::unique_ptr<Screen> OpenVisible(const Settings& settings, int width, int height, std::string* reason) {
    std::string why;
    std::unique_ptr<Screen> screen;
    switch (settings.display) {
        case DisplayKind::None: return OpenNoneScreen();
        case DisplayKind::Auto: return OpenAuto(settings, width, height, reason);
        case DisplayKind::Window:
            if (!GraphicalSessionNamed()) {
                why = "no graphical session (DISPLAY and WAYLAND_DISPLAY are not set)";
            } else {
                screen = OpenWindowScreen(width, height, &why);
            }
            break;
        case DisplayKind::Terminal:
            if (!isatty(STDOUT_FILENO)) {
                why = "standard output is not a terminal";
            } else {
                screen = OpenTerminalScreen(settings.terminal, width, height, &why);
            }
            break;
    }
    if (!screen) *reason = std::string("cube: CUBE_DISPLAY=") + DisplayName(settings.display) + ": " + why;
    return screen;
}

std::unique_ptr<Screen> OpenRecorder(const Settings& settings, int width, int height, std::string* reason) {
    const std::string& path = settings.record_path;
    const RecordSize size = settings.record_size;
    switch (settings.record) {
        case RecordKind::None: return nullptr;
        case RecordKind::Png: return OpenPngRecorder(path, size, width, height, reason);
        case RecordKind::Gif: return OpenGifRecorder(path, size, width, height, reason);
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

}  // namespace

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
