// A virtual X server for window tests, and what a test does with it: find
// the program's window, look at its pixels, close it as a user would.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/png_read.h"

namespace testing_support {

// A rectangle on the screen.
struct Area {
    int x = 0, y = 0, width = 0, height = 0;
    bool Inside(const Area& outer) const {
        return x >= outer.x && y >= outer.y && x + width <= outer.x + outer.width && y + height <= outer.y + outer.height;
    }
};

class VirtualDisplay {
public:
    // `options` go to the server as they stand ("-extension", "RENDER", say);
    // `depth` is the screen's (8 is PseudoColor, 15 to 30 TrueColor).
    VirtualDisplay(int width, int height, const std::vector<std::string>& options = {}, int depth = 24);
    ~VirtualDisplay();

    bool Ok() const { return display_ != nullptr; }
    const std::string& Name() const { return name_; }
    Display* X() const { return display_; }
    pid_t ServerPid() const { return server_ ? server_->Pid() : -1; }
    // The server sent `signal` (SIGTERM, SIGKILL) after the test's own
    // connection is closed (Xlib would end the test when it found it lost);
    // nothing more can be asked of it.
    void KillServer(int signal);

    // The viewable top-level window titled `title`, waiting up to timeout_ms.
    std::optional<Window> FindWindow(const std::string& title, int timeout_ms);
    bool Size(Window w, int* width, int* height);
    // The window's pixels in 8-bit channels, whatever the depth: each
    // channel's top bits repeated below where it has fewer than 8, its top 8
    // where it has more; through the window's colour map on an 8-bit display.
    RgbImage Capture(Window w);
    void Resize(Window w, int width, int height);
    // A plain black window of the test's own, mapped, as a screensaver makes
    // one for the programs it runs.
    Window CreatePlainWindow(int width, int height);
    // What a window manager sends when the user clicks the close button.
    void RequestClose(Window w);
    // The pointer to (x, y) of window w.
    void PointAt(Window w, int x, int y);
    // A click of the first button at (x, y) of window w, through xdotool.
    bool Click(Window w, int x, int y);
    // Keys through xdotool, as typed on the keyboard (pointer over the window).
    bool TypeKey(Window w, const std::string& key);

    // A window manager (Debian's openbox, or `command`, with a home of its
    // own for its settings), running while the child lives; nothing if it
    // did not start.
    std::unique_ptr<Child> StartWindowManager(const std::vector<std::string>& command = {"openbox"});
    // A panel along the top edge that the window manager keeps windows off.
    bool AddTopPanel(int height);
    // The usable area, as the window manager says (_NET_WORKAREA).
    std::optional<Area> WorkArea();
    // Window w with the frame the window manager gave it, as it says
    // (_NET_FRAME_EXTENTS).
    std::optional<Area> WithFrame(Window w);
    // The window that holds w on the root window (the window manager's
    // frame, or w itself), with its border: what it covers of the screen.
    std::optional<Area> Outermost(Window w);
    // Whether the window manager has put `state` (_NET_WM_STATE_...) on w.
    bool HasState(Window w, const std::string& state);

private:
    std::unique_ptr<Child> server_;
    Display* display_ = nullptr;
    std::string name_;
};

}  // namespace testing_support
