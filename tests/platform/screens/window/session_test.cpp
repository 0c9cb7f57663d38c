// The desktop session as it can fail a window: going away while the window
// runs (Xvfb killed with TERM and with KILL, weston killed under a Wayland
// window, Xwayland killed under an X11 one), frozen at the start, and
// refusing the connection for a reason the one line names.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "tests/support/child.h"
#include "tests/support/library_message.h"
#include "tests/support/run_program.h"
#include "tests/support/video_read.h"
#include "tests/support/wait.h"
#include "tests/support/weston.h"
#include "tests/support/xvfb.h"

namespace {

using testing_support::Child;
using testing_support::kLibraryOutput;
using testing_support::VirtualDisplay;
using testing_support::Weston;

// XAUTHORITY has to stay last: Unset() puts these names at the end of its list, and the cookie
// test takes XAUTHORITY off again with pop_back().
const std::vector<std::string> kSettings{"CUBE_KEY_AT", "CUBE_CLOCK", "CUBE_RECORD", "SDL_VIDEODRIVER", "XAUTHORITY"};

// The caller's names come first and kSettings after them, so Unset({"DISPLAY"}) starts with
// DISPLAY and ends with XAUTHORITY.
std::vector<std::string> Unset(std::vector<std::string> more) {
    more.insert(more.end(), kSettings.begin(), kSettings.end());
    return more;
}

// A figure of the pacing report.
long long Figure(const std::string& report, const std::string& name) {
    std::istringstream lines(report);
    std::string key;
    long long value = 0;
    // The report is read as pairs of a word and a whole number: "refreshes 105" gives 105 for
    // "refreshes". A value that is no whole number ends the loop, so a name after it counts as
    // absent.
    while (lines >> key >> value) {
        if (key == name) return value;
    }
    // No real count is negative, so an absent figure fails the caller's lower bound instead of
    // passing for a count.
    return -1;
}

// A run with a window and a video of every refresh, recorded beside it.
struct RecordedRun {
    // Made before the constructor's body runs, which builds the paths of the video and the report
    // from it.
    std::string dir = testing_support::MakeTempDir();
    // Empty until the constructor has completed the environment; the program starts when the Child
    // is made.
    std::unique_ptr<Child> cube;

    RecordedRun(std::map<std::string, std::string> env, const std::vector<std::string>& unset) {
        env["CUBE_RECORD"] = dir + "/run.mp4";
        env["CUBE_PACING_REPORT"] = dir + "/pacing";
        // No key may end the run: it has to be still going when the session is killed under it.
        env.erase("CUBE_KEY_AT");
        cube = std::make_unique<Child>(std::vector<std::string>{CUBE_BINARY}, env, unset);
    }

    // After the run: the video is whole, one frame for every refresh the run had.
    void ExpectWholeRecording() {
        // Call this only once the program has ended, as both files are read as they stand.
        const std::string report = testing_support::ReadFile(dir + "/pacing");
        const long long refreshes = Figure(report, "refreshes");
        // The bound keeps the comparison below from passing on a run that hardly drew; a report
        // without the figure gives -1 and stops here too.
        ASSERT_GT(refreshes, 10) << report;
        const auto video = testing_support::ProbeVideo(dir + "/run.mp4");
        // Checked before the frames are counted, so that an unreadable file is reported as such
        // and not as a wrong number of frames.
        ASSERT_EQ(video.codec, "h264") << "the video cannot be read";
        EXPECT_EQ(static_cast<long long>(video.pts.size()), refreshes);
        ::testing::Test::RecordProperty("frames_recorded", static_cast<int>(video.pts.size()));
    }
};

// The run under way for a second or so, the session killed, the run ends
// at once with one line and status 1, its recording whole.
void ExpectSessionWentAway(RecordedRun& run, const std::function<void()>& kill, const std::string& names) {
    // At the beam's rate of about 70 refreshes a second, 1.5 seconds are about 105, less the time
    // to start: well over the 10 that ExpectWholeRecording() asks for.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // frames to record; not a wait for anything
    // A run that ended by itself would make the checks below speak of something other than the
    // kill; its error output is shown instead, and the session is left alone.
    ASSERT_TRUE(run.cube->Running()) << run.cube->Err();
    kill();
    // Waiting for the end comes before every other check: the output, the report and the video are
    // complete only then. Status 1 is for a session lost on the way; one that cannot be opened at
    // all gives 255 in the tests further down.
    EXPECT_EQ(run.cube->Wait(10000), 1);
    EXPECT_EQ(run.cube->Err(), "cube: the desktop session went away (" + names + ")\n");
    EXPECT_EQ(run.cube->Out(), "");
    run.ExpectWholeRecording();
}

// The parameter is the signal that ends the X server.
class XServerGoneTest : public ::testing::TestWithParam<int> {};

TEST_P(XServerGoneTest, EndsTheRunWithOneLineAndStatus1AndTheRecordingWhole) {
    VirtualDisplay display(1600, 1200);
    ASSERT_TRUE(display.Ok());
    RecordedRun run({{"DISPLAY", display.Name()}, {"CUBE_DISPLAY", "window"}}, Unset({"WAYLAND_DISPLAY"}));
    // Waits up to 20 seconds for the window, so that the server is killed under an open window and
    // not during the start.
    ASSERT_TRUE(display.FindWindow("cube", 20000).has_value());
    ExpectSessionWentAway(
        run, [&] { display.KillServer(GetParam()); }, "DISPLAY=" + display.Name());
}

INSTANTIATE_TEST_SUITE_P(Signals, XServerGoneTest, ::testing::Values(SIGTERM, SIGKILL),
                         [](const auto& info) { return info.param == SIGTERM ? "Xvfb_TERM" : "Xvfb_KILL"; });

TEST(SessionGoneTest, WestonKilledUnderAWaylandWindow) {
    VirtualDisplay x(1600, 1200);
    // weston's output is a window on x, so x is declared first and, destroyed in reverse order,
    // outlives it.
    Weston weston(x, Weston::Output{});
    ASSERT_TRUE(weston.Ok()) << "weston did not start";
    auto env = weston.Env();
    env["CUBE_DISPLAY"] = "window";
    // With DISPLAY unset the program cannot fall back on an X11 window. The run gets a copy of
    // env, which is read again below for the name in the expected line.
    RecordedRun run(env, Unset({"DISPLAY"}));
    ExpectSessionWentAway(
        run, [&] { kill(weston.ServerPid(), SIGKILL); }, "WAYLAND_DISPLAY=" + env["WAYLAND_DISPLAY"]);
}

// The X11 window of a Wayland desktop (CUBE_DISPLAY=x11 with both named).
TEST(SessionGoneTest, XwaylandKilledUnderAnX11Window) {
    VirtualDisplay x(1600, 1200);
    // The last value asks weston for an Xwayland beside it.
    Weston weston(x, Weston::Output{1024, 768, 1, true});
    ASSERT_TRUE(weston.Ok()) << "weston did not start";
    const std::string xwayland = weston.XwaylandDisplay();
    ASSERT_FALSE(xwayland.empty()) << "weston started no Xwayland";
    auto env = weston.Env();
    env["DISPLAY"] = xwayland;
    env["CUBE_DISPLAY"] = "x11";
    // Neither display is unset: both sessions are named, and CUBE_DISPLAY=x11 alone makes the
    // choice.
    RecordedRun run(env, Unset({}));
    // xdotool's --sync blocks until a window matches, and the anchors keep it to the exact name
    // "cube".
    Child found({"xdotool", "search", "--sync", "--name", "^cube$"}, {{"DISPLAY", xwayland}});
    ASSERT_EQ(found.Wait(20000), 0) << "no X11 window on Xwayland";
    const pid_t server = weston.XwaylandPid();
    // kill() takes 0 or a negative number for a group of processes, the test's own among them, so
    // a failed lookup must stop here.
    ASSERT_GT(server, 0);
    ExpectSessionWentAway(
        run, [&] { kill(server, SIGKILL); }, "DISPLAY=" + xwayland);
}

// A frozen desktop takes the connection and never answers: the run gives
// up within the time-out (5 seconds) with one line naming the display.
testing_support::RunResult RunTimed(const testing_support::RunOptions& options, double* seconds) {
    // The steady clock is used because a change of the system's time does not move it.
    const auto began = std::chrono::steady_clock::now();
    auto result = testing_support::RunProgram(CUBE_BINARY, options);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    return result;
}

TEST(FrozenSessionTest, AStoppedXServerGivesOneLineAnd255WithinTheTimeOut) {
    VirtualDisplay display(640, 480);
    ASSERT_TRUE(display.Ok());
    // The kernel still completes connections to a stopped server's listening socket, so the
    // program connects and then waits for a reply that does not come.
    kill(display.ServerPid(), SIGSTOP);
    testing_support::RunOptions options;
    options.env = {{"DISPLAY", display.Name()}, {"CUBE_DISPLAY", "window"}};
    options.unset = Unset({"WAYLAND_DISPLAY"});
    double seconds = 0;
    const auto r = RunTimed(options, &seconds);
    // Continued before the checks and before display is destroyed: a stopped process acts on
    // SIGTERM only once it runs again.
    kill(display.ServerPid(), SIGCONT);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, kLibraryOutput);
    EXPECT_EQ(r.err, "cube: CUBE_DISPLAY=window: cannot open a window: the X server (DISPLAY=" + display.Name() +
                         ") did not answer within 5 seconds\n");
    // Shows that the run waited the time-out through, with a tenth of a second of slack, and did
    // not fail early with the same words.
    EXPECT_GE(seconds, 4.9);
    RecordProperty("seconds", std::to_string(seconds));
}

TEST(FrozenSessionTest, AStoppedCompositorGivesOneLineAnd255WithinTheTimeOut) {
    VirtualDisplay x(1600, 1200);
    Weston weston(x, Weston::Output{});
    ASSERT_TRUE(weston.Ok()) << "weston did not start";
    // Only weston is stopped; the X server it is nested in runs on.
    kill(weston.ServerPid(), SIGSTOP);
    testing_support::RunOptions options;
    options.env = weston.Env();
    options.env["CUBE_DISPLAY"] = "window";
    options.unset = Unset({"DISPLAY"});
    double seconds = 0;
    const auto r = RunTimed(options, &seconds);
    kill(weston.ServerPid(), SIGCONT);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, kLibraryOutput);
    EXPECT_EQ(r.err, "cube: CUBE_DISPLAY=window: cannot open a window: the Wayland compositor (WAYLAND_DISPLAY=" +
                         options.env["WAYLAND_DISPLAY"] + ") did not answer within 5 seconds\n");
}

// An Xauthority file of one entry: a cookie for display `number` of any
// host (FamilyWild, number "" for any display).
void WriteCookie(const std::string& path, const std::string& number, const std::string& cookie) {
    std::ofstream out(path, std::ios::binary);
    const auto field = [&](const std::string& bytes) {
        // Each field is its length in two bytes, high byte first, and then its bytes: the 18
        // letters of MIT-MAGIC-COOKIE-1 are preceded by 00 12 in hexadecimal, an empty field is 00
        // 00 alone.
        out.put(static_cast<char>(bytes.size() >> 8)).put(static_cast<char>(bytes.size() & 0xFF));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    out.put(static_cast<char>(0xFF)).put(static_cast<char>(0xFF));  // FamilyWild
    // The address, empty because the wild family matches every host. The order of address, number,
    // name and data is fixed by the format.
    field("");
    field(number);
    field("MIT-MAGIC-COOKIE-1");
    field(cookie);
}

// An X server that wants a cookie: each way of not having the right one
// is one line naming it, never the library's own words besides.
TEST(SessionRefusedTest, EachMissingOrWrongCookieIsOneLineNamingIt) {
    const std::string dir = testing_support::MakeTempDir();
    WriteCookie(dir + "/good", "", std::string(16, 'g'));
    WriteCookie(dir + "/wrong", "", std::string(16, 'w'));
    // The same cookie as the good one, filed under another display's number: the number alone
    // makes it useless here.
    WriteCookie(dir + "/other", "9999", std::string(16, 'g'));
    // An empty home for the runs, so that no ~/.Xauthority of the user's can supply a cookie.
    mkdir((dir + "/home").c_str(), 0700);
    // The test's own connection brings the good cookie.
    setenv("XAUTHORITY", (dir + "/good").c_str(), 1);
    VirtualDisplay display(640, 480, {"-auth", dir + "/good"});
    // Taken back at once, as programs started later would inherit it, and the second case needs it
    // unset.
    unsetenv("XAUTHORITY");
    ASSERT_TRUE(display.Ok());
    const std::string server =
        "cube: CUBE_DISPLAY=window: cannot open a window: the X server (DISPLAY=" + display.Name() + ")";
    struct Case {
        std::map<std::string, std::string> env;
        std::string err;
    };
    for (const Case& c :
         {Case{{{"XAUTHORITY", dir + "/wrong"}},
               server + " refused the cookie from XAUTHORITY=" + dir + "/wrong (Invalid MIT-MAGIC-COOKIE-1 key)\n"},
          Case{{},
               server + " wants a cookie, and there is none: XAUTHORITY is not set and there is no ~/.Xauthority\n"},
          Case{{{"XAUTHORITY", dir + "/missing"}},
               server + " wants a cookie, and XAUTHORITY=" + dir + "/missing does not exist\n"},
          Case{{{"XAUTHORITY", dir + "/other"}},
               server + " wants a cookie, and XAUTHORITY=" + dir + "/other has none for it\n"}}) {
        testing_support::RunOptions options;
        options.env = c.env;
        options.env["DISPLAY"] = display.Name();
        options.env["CUBE_DISPLAY"] = "window";
        options.env["HOME"] = dir + "/home";
        options.unset = Unset({"WAYLAND_DISPLAY"});
        const auto r = testing_support::RunProgram(CUBE_BINARY, options);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, kLibraryOutput);
        EXPECT_EQ(r.err, c.err);
    }
    // And the right one opens a window.
    testing_support::RunOptions options;
    options.env = {
        {"DISPLAY", display.Name()}, {"CUBE_DISPLAY", "window"}, {"CUBE_KEY_AT", "5"}, {"XAUTHORITY", dir + "/good"}};
    options.unset = Unset({"WAYLAND_DISPLAY"});
    // Drops the last name of the list, which is XAUTHORITY by the order of kSettings.
    options.unset.pop_back();  // XAUTHORITY is set here
    const auto r = testing_support::RunProgram(CUBE_BINARY, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST(SessionRefusedTest, EachUnreachableSessionIsNamedWithItsCauseOnOneLine) {
    // An empty directory: a Wayland name looked up in it finds no socket.
    const std::string runtime = testing_support::MakeTempDir();
    struct Case {
        std::string display;  // CUBE_DISPLAY
        std::map<std::string, std::string> env;
        std::vector<std::string> unset;
        std::string err;
    };
    const std::string cannot = "cannot connect to the graphical session ";
    // With "window" both sessions are tried, Wayland first, and the two causes are joined by a
    // semicolon on one line. With "wayland" or "x11" only that session is spoken of, even where
    // the other is named too: the last case has the second one's environment and reports DISPLAY
    // alone.
    for (const Case& c : {
             Case{"window",
                  {{"WAYLAND_DISPLAY", "wayland-0"}},
                  {"DISPLAY", "XDG_RUNTIME_DIR"},
                  "cube: CUBE_DISPLAY=window: cannot open a window: " + cannot +
                      "(WAYLAND_DISPLAY=wayland-0): XDG_RUNTIME_DIR is not set\n"},
             Case{"window",
                  {{"WAYLAND_DISPLAY", "wayland-9"}, {"XDG_RUNTIME_DIR", runtime}, {"DISPLAY", ":9999"}},
                  {},
                  "cube: CUBE_DISPLAY=window: cannot open a window: " + cannot +
                      "(WAYLAND_DISPLAY=wayland-9): no compositor listens at " + runtime + "/wayland-9; " + cannot +
                      "(DISPLAY=:9999): no X server there\n"},
             Case{"wayland",
                  {{"DISPLAY", ":9999"}},
                  {"WAYLAND_DISPLAY"},
                  "cube: CUBE_DISPLAY=wayland: no Wayland session (WAYLAND_DISPLAY is not set)\n"},
             Case{"x11",
                  {{"WAYLAND_DISPLAY", "wayland-9"}},
                  {"DISPLAY"},
                  "cube: CUBE_DISPLAY=x11: no X11 session (DISPLAY is not set)\n"},
             Case{"x11",
                  {{"WAYLAND_DISPLAY", "wayland-9"}, {"XDG_RUNTIME_DIR", runtime}, {"DISPLAY", ":9999"}},
                  {},
                  "cube: CUBE_DISPLAY=x11: cannot open a window: " + cannot + "(DISPLAY=:9999): no X server there\n"},
         }) {
        testing_support::RunOptions options;
        options.env = c.env;
        // Set after c.env is copied, as the assignment would otherwise wipe it out.
        options.env["CUBE_DISPLAY"] = c.display;
        options.unset = Unset(c.unset);
        const auto r = testing_support::RunProgram(CUBE_BINARY, options);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, kLibraryOutput);
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace
