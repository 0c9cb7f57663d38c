// `make bench`: every performance figure in one table, measured in one run,
// written to standard output and to the file named by the first argument.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/adapter/beam.h"
#include "tests/support/child.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/run_program.h"
#include "tests/support/wait.h"
#include "tests/support/weston.h"
#include "tests/support/xvfb.h"

namespace {

using testing_support::Child;
using Report = std::map<std::string, double>;

constexpr int kLongRefreshes = 7010;  // 100 seconds at 70.086 Hz
const std::string kCube = CUBE_BINARY;
// The program on the clocks it is compared with (host_beam_clock.cpp).
const std::string kBenchProgram = CUBE_BENCH_PROGRAM;
// Pictures played to a terminal without waiting for it (flood.cpp).
constexpr const char* kFlood = CUBE_FLOOD;

// The program's own paced clock for `sleep`, else the benchmark's copy of
// the program on the clock that `wait` names.
const std::string& ProgramFor(const std::string& wait) { return wait == "sleep" ? kCube : kBenchProgram; }

double MonotonicNs() {
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

Report ReadReport(const std::string& path) {
    Report r;
    std::istringstream in(testing_support::ReadFile(path));
    std::string key;
    double value = 0;
    while (in >> key) {
        if (in >> value) r[key] = value;
        else in.clear();
    }
    return r;
}

// Google Benchmark results, mean real time per iteration in ns.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

struct Row {
    std::string figure, value, target;
};

std::string Fixed(double v, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

// The lateness of the pictures behind their emulated retraces, counted in
// the report's buckets.
std::string Histogram(const Report& r) {
    if (r.empty()) return "not measured";
    static const char* const kBuckets[][2] = {
        {"0_5", "<5"},         {"5_10", "5-10"},       {"10_20", "10-20"},       {"20_50", "20-50"},
        {"50_100", "50-100"},  {"100_200", "100-200"}, {"200_500", "200-500"},   {"500_1000", "500-1000"},
        {"1000_2000", "1-2k"}, {"2000_5000", "2-5k"},  {"5000_1000000000", ">5k"}};
    std::string text;
    for (const auto& [key, label] : kBuckets) {
        text += std::string(label) + ":" + Fixed(r.at(std::string("lateness_us_") + key), 0) + " ";
    }
    return text;
}

// User plus system time of a process so far, in ns (0 if it is gone).
double ProcessCpuNs(pid_t pid) {
    std::istringstream in(testing_support::ReadFile("/proc/" + std::to_string(pid) + "/stat"));
    std::string field;
    // The name in parentheses may hold spaces: count the fields after it.
    std::getline(in, field, ')');
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) stime = std::stod(field);
    }
    return (utime + stime) * 1e9 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

enum class Where { Headless, Window, Terminal };
constexpr Where kEverywhere[] = {Where::Headless, Where::Window, Where::Terminal};

const char* Name(Where where) {
    switch (where) {
        case Where::Headless: return "none";
        case Where::Window: return "window";
        case Where::Terminal: return "terminal";
    }
    return "?";
}

// A run of 7,010 refreshes (unless told) on the real clock with the given way of waiting,
// started at once and finished later, so that several run side by side.
// The window gets an X server of its own (whose own time is measured
// too), the terminal a tmux server of its own.
class LongRun {
public:
    LongRun(Where where, const std::string& wait, int cols = 80, int rows = 24, int refreshes = kLongRefreshes,
            const std::map<std::string, std::string>& extra = {})
        : where_(where), dir_(testing_support::MakeTempDir()), report_(dir_ + "/report") {
        std::map<std::string, std::string> env = {{"CUBE_DISPLAY", Name(where)},
                                                  {"CUBE_CLOCK", "real"},
                                                  {"CUBE_BENCH_WAIT", wait},
                                                  {"CUBE_KEY_AT", std::to_string(refreshes)},
                                                  {"CUBE_PACING_REPORT", report_}};
        env.insert(extra.begin(), extra.end());
        if (where == Where::Terminal) {
            std::string command = "env";
            for (const auto& [name, value] : env) command += " " + name + "=" + value;
            command += " " + ProgramFor(wait) + "; touch " + dir_ + "/done; sleep 600";
            socket_ = "cube-bench-" + std::to_string(getpid()) + "-" + std::to_string(++count_);
            Child start({"tmux", "-L", socket_, "-f", "/dev/null", "new-session", "-d", "-x", std::to_string(cols),
                         "-y", std::to_string(rows), "-s", "b", command},
                        {});
            start.Wait(10000);
            return;
        }
        if (where == Where::Window) {
            display_ = std::make_unique<testing_support::VirtualDisplay>(1600, 1200);
            if (!display_->Ok()) return;
            env["DISPLAY"] = display_->Name();
            server_before_ns_ = ProcessCpuNs(display_->ServerPid());
        }
        started_ = MonotonicNs();
        child_ = std::make_unique<Child>(std::vector<std::string>{ProgramFor(wait)}, env,
                                         std::vector<std::string>{"CUBE_RECORD"});
    }

    // Waits for the end; an empty report when the run could not be made.
    Report Finish() {
        if (where_ == Where::Terminal) {
            for (int i = 0; i < 4000 && !testing_support::FileExists(dir_ + "/done"); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            Child stop({"tmux", "-L", socket_, "kill-server"}, {});
            stop.Wait(5000);
        } else if (child_) {
            child_->Wait(200000);
        }
        Report r = ReadReport(report_);
        if (r.empty()) return r;
        r["bench_started_monotonic_ns"] = started_;
        if (display_) r["server_cpu_ns"] = ProcessCpuNs(display_->ServerPid()) - server_before_ns_;
        return r;
    }

private:
    static inline int count_ = 0;
    Where where_;
    std::string dir_, report_, socket_;
    std::unique_ptr<testing_support::VirtualDisplay> display_;
    std::unique_ptr<Child> child_;
    double started_ = 0, server_before_ns_ = 0;
};

// The machines the program can be, fastest last.
constexpr const char* kMachines[] = {"ideal", "386sx-16", "386dx-33", "486dx-33", "486dx2-66", "pentium-90"};

// The three ways of waiting on the real clock, side by side.
const std::vector<std::pair<std::string, std::string>> kWaits = {
    {"sleep", "paced (`sleep`, the default)"}, {"poll", "before (`poll`)"}, {"spin", "spinning (`spin`)"}};

// Reports by screen, then by way of waiting.
using Runs = std::map<Where, std::map<std::string, Report>>;

// Runs every screen with each of `waits` at once, does `meanwhile`, and
// waits for them all.
void RunTogether(const std::vector<std::string>& waits, Runs* runs, const std::function<void()>& meanwhile = {}) {
    struct Started {
        Where where;
        std::string wait;
        std::unique_ptr<LongRun> run;
    };
    std::vector<Started> started;
    for (Where where : kEverywhere) {
        for (const std::string& wait : waits) started.push_back(Started{where, wait, std::make_unique<LongRun>(where, wait)});
    }
    if (meanwhile) meanwhile();
    for (Started& s : started) (*runs)[s.where][s.wait] = s.run->Finish();
}

// The window on Wayland without X: weston in a window of Xvfb, its output
// big enough for the window's own 1280x960; 701 refreshes on the paced clock,
// with weston's own time.
Report WestonRun() {
    testing_support::VirtualDisplay display(1600, 1200);
    testing_support::Weston weston(display, testing_support::Weston::Output{1400, 1100, 1});
    if (!weston.Ok()) return {};
    const std::string report = testing_support::MakeTempDir() + "/report";
    auto env = weston.Env();
    env["CUBE_DISPLAY"] = "window";
    env["DISPLAY"] = "";
    env["CUBE_CLOCK"] = "real";
    env["CUBE_KEY_AT"] = "701";
    env["CUBE_PACING_REPORT"] = report;
    const double server_before = ProcessCpuNs(weston.ServerPid());
    const double started = MonotonicNs();
    Child cube({kCube}, env, {"CUBE_RECORD"});
    cube.Wait(60000);
    Report r = ReadReport(report);
    if (r.empty()) return r;
    r["server_cpu_ns"] = ProcessCpuNs(weston.ServerPid()) - server_before;
    r["bench_started_monotonic_ns"] = started;
    return r;
}

// A run of `refreshes` on the real clock in a terminal of the bench's own
// on a pty with cells of cell_w x cell_h pixels, which answers the
// program's question as a terminal with sixel and the kitty graphics
// protocol does (named `version` when asked, "XTerm(379)" say), and takes
// what is shown as fast as it comes: the program's own cost, whatever the
// terminal's.
Report PtyRun(const std::string& mode, int cols, int rows, int cell_w, int cell_h, int refreshes,
              const std::string& version = "") {
    const std::string report = testing_support::MakeTempDir() + "/report";
    testing_support::FakeTerminal terminal(kCube, {cols, rows, cols * cell_w, rows * cell_h},
                                           {{"CUBE_DISPLAY", "terminal"}, {"CUBE_TERMINAL", mode}, {"CUBE_CLOCK", "real"},
                                            {"CUBE_KEY_AT", std::to_string(refreshes)}, {"CUBE_PACING_REPORT", report}});
    terminal.KeepNothing();
    terminal.Answer("\x1b_Gi=31,", "\x1b_Gi=31;OK\x1b\\");
    if (!version.empty()) terminal.Answer("\x1b[>0q", "\x1bP>|" + version + "\x1b\\");
    terminal.Answer("\x1b[c", "\x1b[?62;4c");
    terminal.Wait(120000);
    return ReadReport(report);
}

// A real terminal under an X server of its own, 120x50 cells, as the
// program and as a flood of every refresh's picture find it.
struct TerminalKind {
    const char* name;
    std::vector<std::string> command;  // up to the command it runs
    std::string attributes;            // its answer to the device attributes
    std::string version;               // its answer to the version query, if any
};

const TerminalKind kRealTerminals[] = {
    {"xterm", {"xterm", "-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340", "-geometry", "120x50+0+0", "-e"},
     "\x1b[?63;1;2;4;6;9;15;22c", "XTerm(379)"},
    {"mlterm", {"mlterm", "-g", "120x50+0+0", "-e"}, "\x1b[?63;1;2;3;4;7;29c", ""},
};

// The terminal's own CPU while it runs `shell_command` (which it is sent
// as sh -c), from its start to the command's end; 0 if it did not run.
double TerminalCpuNs(const TerminalKind& kind, testing_support::VirtualDisplay& display, const std::string& shell_command) {
    const std::string done = testing_support::MakeTempDir() + "/done";
    std::vector<std::string> argv = kind.command;
    for (const char* part : {"sh", "-c"}) argv.emplace_back(part);
    argv.push_back(shell_command + "; touch " + done + "; sleep 30");
    Child terminal(argv, {{"DISPLAY", display.Name()}, {"LANG", "C.UTF-8"}});
    if (!testing_support::WaitUntil(120000, [&] { return testing_support::FileExists(done); }, 50)) return 0;
    return ProcessCpuNs(terminal.Pid());
}

struct TerminalLoad {
    double in_flight_ns = 0, flood_ns = 0;  // the terminal's CPU
    Report program;                         // the program's report, one picture in flight
};

// The terminal's own work over `refreshes` with sixel pictures: the
// program, and the pictures it sends to a terminal of the bench's own of
// the same size that answers at once, played one a refresh whatever the
// terminal does, as a program without a picture in flight would send them.
TerminalLoad MeasureTerminal(const TerminalKind& kind, int refreshes) {
    TerminalLoad load;
    testing_support::VirtualDisplay display(1600, 1200);
    if (!display.Ok()) return load;
    const std::string dir = testing_support::MakeTempDir();
    if (TerminalCpuNs(kind, display, std::string(kFlood) + " size " + dir + "/size") == 0) return load;
    std::istringstream size(testing_support::ReadFile(dir + "/size"));
    int cols = 0, rows = 0, width = 0, height = 0;
    if (!(size >> cols >> rows >> width >> height)) return load;

    testing_support::FakeTerminal recorder(kCube, {cols, rows, width, height},
                                           {{"CUBE_DISPLAY", "terminal"}, {"CUBE_TERMINAL", "sixel"},
                                            {"CUBE_CLOCK", "real"}, {"CUBE_KEY_AT", std::to_string(refreshes)}});
    if (!kind.version.empty()) recorder.Answer("\x1b[>0q", "\x1bP>|" + kind.version + "\x1b\\");
    recorder.Answer("\x1b[c", kind.attributes);
    recorder.Wait(120000);
    std::ofstream(dir + "/pictures", std::ios::binary) << recorder.Output();

    const std::string env = "CUBE_DISPLAY=terminal CUBE_TERMINAL=sixel CUBE_CLOCK=real CUBE_KEY_AT=" +
                            std::to_string(refreshes) + " CUBE_PACING_REPORT=" + dir + "/report";
    // The middle of three runs each, the two kinds taking turns: one run
    // alone is at the mercy of the host.
    std::vector<std::pair<double, Report>> in_flight;
    std::vector<double> flood;
    for (int i = 0; i < 3; ++i) {
        const double ns = TerminalCpuNs(kind, display, "env " + env + " " + kCube);
        in_flight.emplace_back(ns, ReadReport(dir + "/report"));
        flood.push_back(TerminalCpuNs(kind, display, std::string(kFlood) + " play " + dir + "/pictures " +
                                                         std::to_string(refreshes)));
    }
    std::sort(in_flight.begin(), in_flight.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::sort(flood.begin(), flood.end());
    load.in_flight_ns = in_flight[1].first;
    load.program = in_flight[1].second;
    load.flood_ns = flood[1];
    return load;
}

// Of three runs, the one with the middle CPU time: one run alone is at the
// mercy of the host.
template <typename Run>
Report MiddleOfThree(Run run) {
    std::vector<Report> runs;
    for (int i = 0; i < 3; ++i) {
        Report r = run();
        if (!r.empty()) runs.push_back(std::move(r));
    }
    if (runs.empty()) return {};
    auto cpu = [](const Report& r) { return r.at("cpu_user_ns") + r.at("cpu_system_ns"); };
    std::sort(runs.begin(), runs.end(), [&](const Report& a, const Report& b) { return cpu(a) < cpu(b); });
    return runs[runs.size() / 2];
}

double WallSeconds(const std::map<std::string, std::string>& env) {
    const double t0 = MonotonicNs();
    Child cube({kCube}, env, {"CUBE_PACING_REPORT"});
    cube.Wait(120000);
    return (MonotonicNs() - t0) / 1e9;
}

// Instructions from callgrind for a headless run of n frames.
double Instructions(int frames) {
    const std::string out = testing_support::MakeTempDir() + "/callgrind.out";
    Child valgrind({"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, kCube},
                   {{"CUBE_DISPLAY", "none"}, {"CUBE_KEY_AT", std::to_string(frames)}});
    valgrind.Wait(300000);
    std::istringstream in(testing_support::ReadFile(out));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0) return std::stod(line.substr(line.find(':') + 1));
    }
    return NAN;
}

// How late this machine wakes a thread from a sleep of `ns` to an absolute
// time: median and 99th percentile of `count` sleeps, in microseconds.
std::pair<double, double> WakeLateness(std::int64_t ns, int count) {
    std::vector<double> late;
    for (int i = 0; i < count; ++i) {
        const double at = MonotonicNs() + static_cast<double>(ns);
        timespec ts {};
        ts.tv_sec = static_cast<time_t>(at / 1e9);
        ts.tv_nsec = static_cast<long>(at - static_cast<double>(ts.tv_sec) * 1e9);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        late.push_back((MonotonicNs() - at) / 1000);
    }
    std::sort(late.begin(), late.end());
    return {late[late.size() / 2], late[late.size() * 99 / 100]};
}

}  // namespace

int main(int argc, char** argv) {
    // Google Benchmark takes its own flags; what is left is the table's file.
    benchmark::Initialize(&argc, argv);
    const std::string output = argc > 1 ? argv[1] : "";
    if (!output.empty() && output[0] == '-') {
        std::fprintf(stderr, "cube_bench: %s: not a flag of Google Benchmark, nor a file for the table\n", output.c_str());
        return 2;
    }
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    const pc::Beam beam;
    const double refresh_ns = 1e9 / beam.RefreshHz();
    const double long_seconds = static_cast<double>(beam.RetraceStart(kLongRefreshes)) / 1e9;
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    std::vector<Row> rows;
    auto ns = [&](const char* name) { return collector.times[name]; };

    std::fprintf(stderr, "measuring the host's wake-ups...\n");
    const auto wake_long = WakeLateness(14'000'000, 300);
    const auto wake_short = WakeLateness(500'000, 1000);

    // The median of five starts: one start alone is at the mercy of the host.
    const double none_first_ms = [&] {
        std::vector<double> ms;
        for (int i = 0; i < 5; ++i) {
            const std::string report = testing_support::MakeTempDir() + "/first";
            const double started = MonotonicNs();
            Child cube({kCube}, {{"CUBE_DISPLAY", "none"}, {"CUBE_CLOCK", "real"}, {"CUBE_KEY_AT", "5"},
                                 {"CUBE_PACING_REPORT", report}}, {"CUBE_RECORD"});
            cube.Wait(10000);
            ms.push_back((ReadReport(report).at("first_picture_monotonic_ns") - started) / 1e6);
        }
        std::sort(ms.begin(), ms.end());
        return ms[ms.size() / 2];
    }();

    // The long runs: the paced clock and the one before it on every screen
    // together, then the spinning poll (one core each, so together only
    // where there are cores to spare), then all of them again beside a
    // load on every core.
    Runs quiet, loaded;
    std::fprintf(stderr, "measuring 100 s runs, paced and as before, headless, in a window and in a terminal...\n");
    Report term200;
    {
        LongRun wide(Where::Terminal, "sleep", 200, 60);
        RunTogether({"sleep", "poll"}, &quiet);
        term200 = wide.Finish();
    }
    std::fprintf(stderr, "measuring 100 s runs with the spinning poll...\n");
    if (cores >= 4) {
        RunTogether({"spin"}, &quiet);
    } else {
        for (Where where : kEverywhere) quiet[where]["spin"] = LongRun(where, "spin").Finish();
    }
    std::fprintf(stderr, "measuring the same beside stress-ng on all %ld cores...\n", cores);
    std::pair<double, double> wake_loaded;
    {
        Child stress({"stress-ng", "--cpu", std::to_string(cores), "--timeout", "150s", "--quiet"}, {});
        std::this_thread::sleep_for(std::chrono::seconds(1));
        RunTogether({"sleep", "poll", "spin"}, &loaded, [&] { wake_loaded = WakeLateness(14'000'000, 300); });
    }

    // Each machine on every screen, side by side: 701 refreshes, 10 s.
    std::fprintf(stderr, "measuring the period machines...\n");
    constexpr int kMachineRefreshes = 701;
    std::map<std::string, std::map<Where, Report>> machines;
    {
        std::vector<std::tuple<std::string, Where, std::unique_ptr<LongRun>>> started;
        for (const char* machine : kMachines) {
            for (Where where : kEverywhere) {
                started.emplace_back(machine, where,
                                     std::make_unique<LongRun>(where, "sleep", 80, 24, kMachineRefreshes,
                                                               std::map<std::string, std::string>{{"CUBE_MACHINE", machine}}));
            }
        }
        for (auto& [machine, where, run] : started) machines[machine][where] = run->Finish();
    }

    // Alone, since the X servers of the long runs start together.
    const Report window_start = LongRun(Where::Window, "sleep", 80, 24, 5).Finish();
    // Encoding every refresh on the real clock, beside the window: 701 refreshes, 10 s.
    std::fprintf(stderr, "measuring the window under weston...\n");
    const Report wayland = WestonRun();
    std::fprintf(stderr, "measuring a window run recording video...\n");
    const std::string video_dir = testing_support::MakeTempDir();
    const Report window_video =
        LongRun(Where::Window, "sleep", 80, 24, 701, {{"CUBE_RECORD", video_dir + "/run.mp4"}}).Finish();

    // The terminal's pixel pictures beside Braille: 120x50 cells of xterm's
    // own font (6x13) for Braille and sixel, as xterm answers (it lays
    // pictures over each other) and as mlterm does (a picture a cell); of
    // kitty's (9x18) for kitty, which enlarges the picture itself there,
    // and 80x24 of those, reduced here. 701 refreshes, 10 s, each.
    std::fprintf(stderr, "measuring the terminal's pictures on a pty...\n");
    constexpr int kPtyRefreshes = 701;
    const double pty_seconds = static_cast<double>(beam.RetraceStart(kPtyRefreshes)) / 1e9;
    const Report pty_braille = MiddleOfThree([] { return PtyRun("braille", 120, 50, 6, 13, kPtyRefreshes); });
    const Report pty_sixel = MiddleOfThree([] { return PtyRun("sixel", 120, 50, 6, 13, kPtyRefreshes, "XTerm(379)"); });
    const Report pty_sixel_cells = PtyRun("sixel", 120, 50, 6, 13, kPtyRefreshes);
    const Report pty_kitty = MiddleOfThree([] { return PtyRun("kitty", 120, 50, 9, 18, kPtyRefreshes); });
    const Report pty_kitty_small = PtyRun("kitty", 80, 24, 9, 18, kPtyRefreshes);

    std::fprintf(stderr, "measuring xterm and mlterm themselves, sixel...\n");
    std::map<std::string, TerminalLoad> terminal_loads;
    for (const TerminalKind& kind : kRealTerminals) terminal_loads[kind.name] = MeasureTerminal(kind, kPtyRefreshes);

    std::fprintf(stderr, "measuring throughput and instructions...\n");
    const int headless_frames = 20000;
    const double headless = WallSeconds({{"CUBE_DISPLAY", "none"}, {"CUBE_KEY_AT", std::to_string(headless_frames)}});
    const std::string gif = testing_support::MakeTempDir() + "/turn.gif";
    const double gif_seconds = WallSeconds({{"CUBE_DISPLAY", "none"}, {"CUBE_KEY_AT", "256"}, {"CUBE_RECORD", gif}});
    auto record_turn = [&](const std::string& name) {
        return WallSeconds({{"CUBE_DISPLAY", "none"}, {"CUBE_KEY_AT", "256"}, {"CUBE_RECORD", video_dir + "/" + name}});
    };
    const double mp4_seconds = record_turn("turn.mp4"), webm_seconds = record_turn("turn.webm"),
                 mkv_seconds = record_turn("turn.mkv");
    auto kilobytes = [&](const std::string& name) {
        return Fixed(static_cast<double>(testing_support::ReadFile(video_dir + "/" + name).size()) / 1000, 0) + " kB";
    };
    const double per_frame_instructions = (Instructions(1100) - Instructions(100)) / 1000;

    // The side-by-side table: one column a way of waiting.
    std::vector<std::vector<std::string>> clocks;
    auto each = [&](const std::string& figure, const std::string& target, const std::map<std::string, Report>& by_wait,
                    const std::function<std::string(const Report&)>& value) {
        std::vector<std::string> line{figure};
        for (const auto& wait : kWaits) {
            const auto it = by_wait.find(wait.first);
            line.push_back(it == by_wait.end() || it->second.empty() ? "not measured" : value(it->second));
        }
        line.push_back(target);
        clocks.push_back(std::move(line));
    };
    auto frames = [](const Report& r) { return Fixed(r.at("frames"), 0) + " / " + Fixed(r.at("refreshes"), 0); };
    auto cpu = [&](const Report& r) {
        return Fixed((r.at("cpu_user_ns") + r.at("cpu_system_ns")) / (long_seconds * 1e9) * 100, 2) + "%";
    };
    auto lateness = [](const Report& r) {
        return Fixed(r.at("lateness_median_ns") / 1000, 0) + " / " + Fixed(r.at("lateness_p99_ns") / 1000, 0) + " us";
    };
    auto drift = [&](const Report& r) {
        const double ms = (r.at("last_shown_ns") - static_cast<double>(beam.RetraceStart(kLongRefreshes))) / 1e6;
        return (ms >= 0 ? "+" : "") + Fixed(ms, 2) + " ms";
    };
    for (const auto& [runs, loaded_text] : {std::pair{&quiet, ""}, std::pair{&loaded, ", loaded"}}) {
        const bool quiet_runs = runs == &quiet;
        for (Where where : kEverywhere) {
            const std::string screen = std::string(Name(where)) + loaded_text;
            const auto& by_wait = (*runs)[where];
            each("Frames / refreshes, " + screen, "7010 / 7010", by_wait, frames);
            each("CPU, " + screen, !quiet_runs ? "" : where == Where::Headless ? "<= 0.8%" : "<= 1.5%", by_wait, cpu);
            each("Lateness median / p99, " + screen, "", by_wait, lateness);
            each("Drift of the 7,010th picture, " + screen, "within 2 ms", by_wait, drift);
        }
    }

    const Report& window = quiet[Where::Window]["sleep"];
    const Report& term80 = quiet[Where::Terminal]["sleep"];
    if (!window.empty()) {
        rows.push_back({"CPU of Xvfb itself during the paced window run (it scales the picture)",
                        Fixed(window.at("server_cpu_ns") / (long_seconds * 1e7), 2) + "%", ""});
    }
    for (const auto& [runs, loaded_text] : {std::pair{&quiet, ""}, std::pair{&loaded, ", loaded"}}) {
        for (Where where : kEverywhere) {
            rows.push_back({"Lateness histogram (us), paced, " + std::string(Name(where)) + loaded_text,
                            Histogram((*runs)[where]["sleep"]), ""});
        }
    }
    if (!wayland.empty()) {
        rows.push_back({"Window 1280x960 on weston without X (10 s, paced): frames / refreshes; CPU; weston's own CPU",
                        Fixed(wayland.at("frames"), 0) + " / " + Fixed(wayland.at("refreshes"), 0) + "; " +
                            Fixed((wayland.at("cpu_user_ns") + wayland.at("cpu_system_ns")) / 1e8, 2) + "%; " +
                            Fixed(wayland.at("server_cpu_ns") / 1e8, 2) + "%",
                        "CPU <= 3%"});
        rows.push_back({"First picture, window on weston",
                        Fixed((wayland.at("first_shown_monotonic_ns") - wayland.at("bench_started_monotonic_ns")) / 1e6,
                              1) + " ms",
                        "<= 100 ms"});
    }
    if (!window_video.empty()) {
        rows.push_back({"Window recording video (.mp4, 1280x960), real clock: frames / refreshes; CPU, all threads",
                        Fixed(window_video.at("frames"), 0) + " / " + Fixed(window_video.at("refreshes"), 0) + "; " +
                            Fixed((window_video.at("cpu_user_ns") + window_video.at("cpu_system_ns")) / 1e8, 1) +
                            "% of a core",
                        "701 / 701"});
    }
    auto pty_row = [&](const std::string& what, const Report& r) {
        if (r.empty()) {
            rows.push_back({"CPU, terminal " + what, "not measured", "<= 3%"});
            return;
        }
        rows.push_back({"CPU, terminal " + what,
                        Fixed((r.at("cpu_user_ns") + r.at("cpu_system_ns")) / (pty_seconds * 1e9) * 100, 2) + "% (" +
                            Fixed(r.at("frames"), 0) + " frames of " + Fixed(r.at("refreshes"), 0) + "; " +
                            Fixed(r.at("terminal_bytes_median"), 0) + " bytes a refresh, median; " +
                            Fixed(r.at("terminal_bytes_max"), 0) + " max)",
                        "<= 3%"});
    };
    pty_row("120x50 on a pty, Braille", pty_braille);
    pty_row("120x50 on a pty, sixel as in xterm (6x13 cells, 720x540 pixels)", pty_sixel);
    pty_row("120x50 on a pty, sixel by cells, as in mlterm (6x13 cells)", pty_sixel_cells);
    pty_row("120x50 on a pty, kitty (9x18 cells; kitty enlarges)", pty_kitty);
    pty_row("80x24 on a pty, kitty (9x18 cells, 549x411 pixels)", pty_kitty_small);
    for (const TerminalKind& kind : kRealTerminals) {
        const TerminalLoad& load = terminal_loads[kind.name];
        const std::string figure = std::string("CPU of ") + kind.name +
                                   " itself, sixel at 120x50: a picture in flight / a picture every refresh";
        if (load.in_flight_ns == 0 || load.flood_ns == 0 || load.program.empty()) {
            rows.push_back({figure, "not measured", "well below a picture every refresh"});
            continue;
        }
        auto share = [&](double ns) { return Fixed(ns / (pty_seconds * 1e9) * 100, 1) + "%"; };
        rows.push_back({figure,
                        share(load.in_flight_ns) + " (" + Fixed(load.program.at("terminal_writes"), 0) + " pictures of " +
                            Fixed(load.program.at("refreshes"), 0) + " refreshes) / " + share(load.flood_ns),
                        "well below a picture every refresh"});
    }
    rows.push_back({"This machine: wake-up lateness, 14 ms / 500 us sleeps (median, p99)",
                    Fixed(wake_long.first, 0) + ", " + Fixed(wake_long.second, 0) + " us / " + Fixed(wake_short.first, 0) +
                        ", " + Fixed(wake_short.second, 0) + " us",
                    ""});
    rows.push_back({"This machine, loaded: wake-up lateness, 14 ms sleeps (median, p99)",
                    Fixed(wake_loaded.first, 0) + ", " + Fixed(wake_loaded.second, 0) + " us", ""});
    rows.push_back({"Projection, one corner", Fixed(ns("BM_OneProjection"), 0) + " ns", ""});
    if (ns("BM_OneProjectionX87") > 0) {
        rows.push_back({"Projection, one corner, in the x87's long double instead",
                        Fixed(ns("BM_OneProjectionX87"), 0) + " ns", ""});
        rows.push_back({"Projection's arithmetic alone (tables built once): own type / x87",
                        Fixed(ns("BM_ProjectionArithmetic"), 0) + " ns / " + Fixed(ns("BM_ProjectionArithmeticX87"), 0) +
                            " ns",
                        ""});
    }
    rows.push_back({"Projection pass (8 corners)", Fixed(ns("BM_ProjectionPass"), 0) + " ns", ""});
    rows.push_back({"Drawing pass (12 faces, 36 lines)", Fixed(ns("BM_DrawingPass"), 0) + " ns", ""});
    rows.push_back({"Clear", Fixed(ns("BM_Clear"), 0) + " ns", ""});
    rows.push_back({"Whole frame", Fixed(ns("BM_WholeFrame"), 0) + " ns = " +
                                       Fixed(ns("BM_WholeFrame") / refresh_ns * 100, 2) + "% of a refresh", ""});
    rows.push_back({"Whole frame, callgrind", Fixed(per_frame_instructions, 0) + " instructions", ""});
    rows.push_back({"Sixel refresh, warm: 720x650 / 1080x900 pixels",
                    Fixed(ns("BM_SixelRefresh/720/650") / 1000, 0) + " / " + Fixed(ns("BM_SixelRefresh/1080/900") / 1000, 0) +
                        " us",
                    ""});
    rows.push_back({"kitty refresh, warm: enlarged by kitty / 576x432 pixels",
                    Fixed(ns("BM_KittyRefresh/0/0") / 1000, 0) + " / " + Fixed(ns("BM_KittyRefresh/576/432") / 1000, 0) + " us",
                    ""});
    rows.push_back({"Headless, virtual clock", Fixed(headless_frames / headless, 0) + " frames/s", ">= 5000"});
    rows.push_back({"Record a whole turn to GIF", Fixed(gif_seconds * 1000, 0) + " ms", "<= 1000 ms"});
    rows.push_back({"Record a whole turn to video (.mp4 / .webm / .mkv, 1280x960)",
                    Fixed(mp4_seconds * 1000, 0) + " / " + Fixed(webm_seconds * 1000, 0) + " / " +
                        Fixed(mkv_seconds * 1000, 0) + " ms",
                    ""});
    rows.push_back({"Size of that whole turn (.gif 640x480 / .mp4 / .webm / .mkv)",
                    Fixed(static_cast<double>(testing_support::ReadFile(gif).size()) / 1000, 0) + " kB / " +
                        kilobytes("turn.mp4") + " / " + kilobytes("turn.webm") + " / " + kilobytes("turn.mkv"),
                    "GIF < 1000 kB"});
    auto bytes = [&](const Report& r) {
        if (r.empty()) return std::string("not measured");
        return Fixed(r.at("terminal_bytes_median"), 0) + " median, " + Fixed(r.at("terminal_bytes_max"), 0) + " max";
    };
    rows.push_back({"Terminal bytes per refresh, 80x24", bytes(term80), ""});
    rows.push_back({"Terminal bytes per refresh, 200x60", bytes(term200), ""});
    rows.push_back({"First picture, none (median of 5 starts)", Fixed(none_first_ms, 1) + " ms",
                    "<= 20 ms"});
    if (!window_start.empty()) {
        rows.push_back({"First picture, window",
                        Fixed((window_start.at("first_shown_monotonic_ns") - window_start.at("bench_started_monotonic_ns")) / 1e6, 1) +
                            " ms",
                        "<= 100 ms"});
    }
    if (!term80.empty()) {
        rows.push_back({"First picture, terminal (from process start)",
                        Fixed((term80.at("first_shown_monotonic_ns") - term80.at("process_start_monotonic_ns")) / 1e6, 1) +
                            " ms",
                        "<= 20 ms"});
    }

    // A row a machine: the frame's figures headless, the CPU on each screen.
    const double machine_seconds = static_cast<double>(beam.RetraceStart(kMachineRefreshes)) / 1e9;
    auto machine_cpu = [&](const Report& r) {
        if (r.empty()) return std::string("not measured");
        return Fixed((r.at("cpu_user_ns") + r.at("cpu_system_ns")) / (machine_seconds * 1e9) * 100, 2) + "%";
    };
    std::ostringstream machine_table;
    machine_table << "\nThe period machines (`CUBE_MACHINE`), real clock, side by side (runs of " << kMachineRefreshes
                  << " refreshes, " << Fixed(machine_seconds, 2) << " s; the frame's figures from the headless run):\n\n"
                  << "| Machine | Frames / refreshes | Refreshes a frame, median / largest | Frames a second | "
                     "Refreshes with the whole cube / part / none | CPU, none / window / terminal | "
                     "Lateness median / p99, none |\n|---|---|---|---|---|---|---|\n";
    for (const char* machine : kMachines) {
        const Report& r = machines[machine][Where::Headless];
        if (r.empty()) {
            machine_table << "| `" << machine << "` | not measured | | | | | |\n";
            continue;
        }
        const double refreshes = r.at("refreshes");
        auto share = [&](const char* key) { return Fixed(r.at(key) / refreshes * 100, 0) + "%"; };
        machine_table << "| `" << machine << "` | " << frames(r) << " | " << Fixed(r.at("refreshes_per_frame_median"), 0)
                      << " / " << Fixed(r.at("refreshes_per_frame_max"), 0) << " | "
                      << Fixed(r.at("frames_per_second"), 1) << " | " << share("refreshes_whole") << " / "
                      << share("refreshes_part") << " / " << share("refreshes_none") << " | "
                      << machine_cpu(r) << " / " << machine_cpu(machines[machine][Where::Window]) << " / "
                      << machine_cpu(machines[machine][Where::Terminal]) << " | " << lateness(r) << " |\n";
    }

    std::ostringstream table;
    table << "The real clock, side by side (runs of 7,010 refreshes, " << Fixed(long_seconds, 2)
          << " s; this machine has " << cores << " cores):\n\n| Figure |";
    for (const auto& wait : kWaits) table << " " << wait.second << " |";
    table << " Target (paced) |\n|---|---|---|---|---|\n";
    for (const auto& line : clocks) {
        table << "|";
        for (const auto& cell : line) table << " " << cell << " |";
        table << "\n";
    }
    table << machine_table.str() << "\nTarget: on every machine CPU at most twice the ideal machine's, and every "
                                    "frame on its retrace (lateness within 2 ms).\n";
    table << "\nThe rest:\n\n| Figure | Measured | Target |\n|---|---|---|\n";
    for (const Row& r : rows) table << "| " << r.figure << " | " << r.value << " | " << r.target << " |\n";
    std::printf("\n%s", table.str().c_str());
    if (!output.empty()) {
        std::ofstream out(output);
        out << testing_support::ReadFile(CUBE_SOURCE_DIR "/bench/performance-intro.md")
            << "The latest run (`make bench`).\n\n" << table.str();
    }
    return 0;
}
