/*
 * Starts a weston process in a runtime directory of its own and works out when it can be used.
 * Both constructors go through Start, which waits for the socket file; the nested one then also
 * waits for weston's window on the X display and for something drawn in it. Env hands clients the
 * same socket name and directory that Start gave the server. The Xwayland queries keep no state:
 * they poll the server's error output and /proc.
 */
#include "tests/support/weston.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "tests/support/run_program.h"
#include "tests/support/wait.h"

namespace testing_support {

Weston::Weston(VirtualDisplay& x, const Output& output) {
    if (!x.Ok()) return;
    std::vector<std::string> options{
        "--backend=x11-backend.so", "--use-pixman", "--width=" + std::to_string(output.width),
        "--height=" + std::to_string(output.height), "--scale=" + std::to_string(output.scale)};
    if (output.xwayland) options.push_back("--xwayland");
    Start(options, {{"DISPLAY", x.Name()}});
    if (!ok_) return;
    output_window_ = x.FindWindow("Weston Compositor - screen0", 10000);
    // Ready once the desktop shell has drawn its background.
    ok_ = output_window_.has_value() && WaitUntil(10000, [&] {
              // A failed capture is a 0 x 0 picture, so the width is tested before the middle
              // pixel is looked up.
              const RgbImage shot = x.Capture(*output_window_);
              return shot.width > 0 && !shot.Black(shot.width / 2, shot.height / 2);
          });
}

Weston::Weston() { Start({"--backend=headless-backend.so"}, {}); }

void Weston::Start(const std::vector<std::string>& options, const std::map<std::string, std::string>& env) {
    runtime_dir_ = MakeTempDir();
    // The XDG rules want a runtime directory that its owner alone can enter.
    chmod(runtime_dir_.c_str(), 0700);
    socket_ = "wayland-test";
    std::vector<std::string> command{"weston", "--socket=" + socket_, "--idle-time=0", "--no-config"};
    command.insert(command.end(), options.begin(), options.end());
    auto server_env = env;
    // Set after the copy, so it wins over a value from the caller.
    server_env["XDG_RUNTIME_DIR"] = runtime_dir_;
    server_ = std::make_unique<Child>(command, server_env, std::vector<std::string>{"WAYLAND_DISPLAY", "WAYLAND_SOCKET"});
    ok_ = WaitUntil(10000, [&] { return FileExists(runtime_dir_ + "/" + socket_); });
}

Weston::~Weston() { server_.reset(); }

std::map<std::string, std::string> Weston::Env() const {
    return {{"WAYLAND_DISPLAY", socket_}, {"XDG_RUNTIME_DIR", runtime_dir_}};
}

}  // namespace testing_support

namespace testing_support {

std::string Weston::XwaylandDisplay() const {
    static const std::string kSays = "xserver listening on display ";
    std::string display;
    WaitUntil(10000, [&] {
        const std::string log = server_ ? server_->Err() : "";
        const auto at = log.find(kSays);
        if (at == std::string::npos) return false;
        // With the text at 0 and its 29 characters followed by ":1" and a newline at 31, the
        // length is 31 - 0 - 29 = 2, which gives ":1".
        display = log.substr(at + kSays.size(), log.find('\n', at) - at - kSays.size());
        return true;
    });
    return display;
}

pid_t Weston::XwaylandPid() const {
    pid_t found = -1;
    WaitUntil(10000, [&] {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string pid = entry.path().filename();
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            // pid (comm) state ppid ...
            const std::string stat = ReadFile(entry.path() / "stat");
            // The last ')' ends the name, which may itself hold brackets or spaces. From "812
            // (Xwayland) S 790", skipping two characters leaves "S 790", so the parent is 790.
            const auto close = stat.rfind(')');
            if (close == std::string::npos || stat.find("(Xwayland)") == std::string::npos) continue;
            std::istringstream rest(stat.substr(close + 2));
            char state = 0;
            pid_t parent = 0;
            rest >> state >> parent;
            // Matching the parent leaves out an Xwayland that another compositor on the machine
            // started.
            if (parent == ServerPid()) found = static_cast<pid_t>(std::stol(pid));
        }
        return found > 0;
    });
    return found;
}

}  // namespace testing_support
