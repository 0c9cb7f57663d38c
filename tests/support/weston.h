// A Wayland compositor (Debian's weston) for window tests: nested in a
// virtual X server, whose window shows weston's output, or headless, with
// no output to look at and no input seat.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/child.h"
#include "tests/support/xvfb.h"

namespace testing_support {

class Weston {
public:
    struct Output {
        int width = 1024, height = 768;
        int scale = 1;
        bool xwayland = false;  // an X server (Xwayland) for X11 clients beside
    };
    // Nested: its output is a window of `x`, with the desktop shell (a
    // panel at the top) drawn on it.
    Weston(VirtualDisplay& x, const Output& output);
    // Headless.
    Weston();
    ~Weston();

    bool Ok() const { return ok_; }
    pid_t ServerPid() const { return server_ ? server_->Pid() : -1; }
    // What a client needs to reach it, with DISPLAY left out.
    std::map<std::string, std::string> Env() const;
    // The X window that shows the output, nested only.
    std::optional<Window> OutputWindow() const { return output_window_; }
    // With Xwayland: the display it listens on (":N"), as weston says.
    std::string XwaylandDisplay() const;
    // The Xwayland server weston started for a client, waiting a while for
    // one to be asked for; -1 if none.
    pid_t XwaylandPid() const;

private:
    void Start(const std::vector<std::string>& options, const std::map<std::string, std::string>& env);

    std::string runtime_dir_, socket_;
    std::unique_ptr<Child> server_;
    std::optional<Window> output_window_;
    bool ok_ = false;
};

}  // namespace testing_support
