// `make bench`: every performance figure in one table, measured in one run,
// written to standard output and to the file named by the first argument.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/run_program.h"
#include "tests/support/xvfb.h"

namespace {

using testing_support::Child;
using Report = std::map<std::string, double>;

constexpr int kRefreshes = 701;  // ten seconds at 70.086 Hz
const std::string kCube = CUBE_BINARY;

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

std::string Pacing(const Report& r) {
    return Fixed(r.at("frames"), 0) + " frames / " + Fixed(r.at("refreshes"), 0) + " refreshes; delay median " +
           Fixed(r.at("delay_median_ns") / 1000, 1) + " us, p99 " + Fixed(r.at("delay_p99_ns") / 1000, 1) + " us";
}

std::string Histogram(const Report& r) {
    std::string text;
    const char* buckets[] = {"0_5", "5_10", "10_20", "20_50", "50_100", "100_200", "200_500", "500_1000000000"};
    const char* labels[] = {"<5", "5-10", "10-20", "20-50", "50-100", "100-200", "200-500", ">500"};
    for (int i = 0; i < 8; ++i) {
        text += std::string(labels[i]) + ":" + Fixed(r.at(std::string("delay_us_") + buckets[i]), 0) + " ";
    }
    return text;
}

double CpuPercent(const Report& r, double seconds) {
    return (r.at("cpu_user_ns") + r.at("cpu_system_ns")) / (seconds * 1e9) * 100;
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

// One run at the real clock; returns its report. With a server's pid, the
// server's own time during the run goes into the report too.
Report RealRun(const std::map<std::string, std::string>& env, const std::string& name, pid_t server = -1) {
    const std::string report = testing_support::MakeTempDir() + "/" + name;
    std::map<std::string, std::string> all = env;
    all["CUBE_CLOCK"] = "real";
    all["CUBE_KEY_AT"] = std::to_string(kRefreshes);
    all["CUBE_PACING_REPORT"] = report;
    const double start = MonotonicNs();
    const double server_before = server > 0 ? ProcessCpuNs(server) : 0;
    Child cube({kCube}, all, {"CUBE_RECORD"});
    cube.Wait(60000);
    Report r = ReadReport(report);
    if (!r.empty()) r["bench_started_monotonic_ns"] = start;
    if (!r.empty() && server > 0) r["server_cpu_ns"] = ProcessCpuNs(server) - server_before;
    return r;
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

// The same run inside tmux, whose pane is the terminal.
Report TerminalRun(int cols, int rows, const std::string& wait, const std::string& name) {
    const std::string dir = testing_support::MakeTempDir();
    const std::string socket = "cube-bench-" + std::to_string(getpid()) + name;
    const std::string report = dir + "/" + name;
    const std::string command = "env CUBE_DISPLAY=terminal CUBE_CLOCK=real CUBE_PORT_WAIT=" + wait +
                                " CUBE_KEY_AT=" + std::to_string(kRefreshes) + " CUBE_PACING_REPORT=" + report + " " +
                                kCube + "; touch " + dir + "/done; sleep 60";
    Child start({"tmux", "-L", socket, "-f", "/dev/null", "new-session", "-d", "-x", std::to_string(cols), "-y",
                 std::to_string(rows), "-s", "b", command},
                {});
    start.Wait(10000);
    for (int i = 0; i < 600 && !testing_support::FileExists(dir + "/done"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Child stop({"tmux", "-L", socket, "kill-server"}, {});
    stop.Wait(5000);
    return ReadReport(report);
}

// The same run in a terminal of the bench's own on a pty with cells of
// cell_w x cell_h pixels, which answers the program's question as a
// terminal with sixel and the kitty graphics protocol does (named `version`
// when asked, "XTerm(379)" say), and takes what is shown as fast as it
// comes: the program's own cost, whatever the terminal's.
Report PtyRun(const std::string& mode, int cols, int rows, int cell_w, int cell_h, const std::string& name,
              const std::string& version = "") {
    const std::string report = testing_support::MakeTempDir() + "/" + name;
    testing_support::FakeTerminal terminal(kCube, {cols, rows, cols * cell_w, rows * cell_h},
                                           {{"CUBE_DISPLAY", "terminal"}, {"CUBE_TERMINAL", mode}, {"CUBE_CLOCK", "real"},
                                            {"CUBE_KEY_AT", std::to_string(kRefreshes)}, {"CUBE_PACING_REPORT", report}});
    terminal.KeepNothing();
    terminal.Answer("\x1b_Gi=31,", "\x1b_Gi=31;OK\x1b\\");
    if (!version.empty()) terminal.Answer("\x1b[>0q", "\x1bP>|" + version + "\x1b\\");
    terminal.Answer("\x1b[c", "\x1b[?62;4c");
    terminal.Wait(60000);
    return ReadReport(report);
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
    const double refresh_ns = 1e9 / 70.086;
    std::vector<Row> rows;
    auto ns = [&](const char* name) { return collector.times[name]; };

    std::fprintf(stderr, "measuring the host's wake-ups...\n");
    const auto wake_long = WakeLateness(14'000'000, 300);
    const auto wake_short = WakeLateness(500'000, 1000);

    std::fprintf(stderr, "measuring the headless runs...\n");
    const Report none = MiddleOfThree([] { return RealRun({{"CUBE_DISPLAY", "none"}}, "none"); });
    const Report spin = RealRun({{"CUBE_DISPLAY", "none"}, {"CUBE_PORT_WAIT", "spin"}}, "spin");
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

    std::fprintf(stderr, "measuring the window under Xvfb...\n");
    Report window, window_spin;
    {
        testing_support::VirtualDisplay display(1600, 1200);
        if (display.Ok()) {
            window = MiddleOfThree([&] {
                return RealRun({{"CUBE_DISPLAY", "window"}, {"DISPLAY", display.Name()}}, "window", display.ServerPid());
            });
            window_spin = RealRun({{"CUBE_DISPLAY", "window"}, {"DISPLAY", display.Name()}, {"CUBE_PORT_WAIT", "spin"}},
                                  "window-spin");
        }
    }

    std::fprintf(stderr, "measuring the terminal under tmux...\n");
    const Report term80 = MiddleOfThree([] { return TerminalRun(80, 24, "sleep", "term80"); });
    const Report term80_spin = TerminalRun(80, 24, "spin", "term80spin");
    const Report term200 = TerminalRun(200, 60, "sleep", "term200");

    std::fprintf(stderr, "measuring the terminal's pictures on a pty...\n");
    // 120x50 cells: of xterm's own font (6x13) for Braille and sixel, of
    // kitty's (9x18) for kitty, which enlarges the picture itself there.
    const Report pty_braille = MiddleOfThree([] { return PtyRun("braille", 120, 50, 6, 13, "pty-braille"); });
    const Report pty_sixel = MiddleOfThree([] { return PtyRun("sixel", 120, 50, 6, 13, "pty-sixel", "XTerm(379)"); });
    const Report pty_sixel_cells = PtyRun("sixel", 120, 50, 6, 13, "pty-sixel-cells");
    const Report pty_kitty = MiddleOfThree([] { return PtyRun("kitty", 120, 50, 9, 18, "pty-kitty"); });
    const Report pty_kitty_small = PtyRun("kitty", 80, 24, 9, 18, "pty-kitty-small");

    std::fprintf(stderr, "measuring throughput and instructions...\n");
    const int headless_frames = 20000;
    const double headless = WallSeconds({{"CUBE_DISPLAY", "none"}, {"CUBE_KEY_AT", std::to_string(headless_frames)}});
    const std::string gif = testing_support::MakeTempDir() + "/turn.gif";
    const double gif_seconds = WallSeconds({{"CUBE_DISPLAY", "none"}, {"CUBE_KEY_AT", "256"}, {"CUBE_RECORD", gif}});
    const double per_frame_instructions = (Instructions(1100) - Instructions(100)) / 1000;

    auto cpu_row = [&](const std::string& screen, const Report& sleep, const Report& spin_run, const char* target) {
        if (sleep.empty() || spin_run.empty()) {
            rows.push_back({"CPU, " + screen, "not measured", target});
            return;
        }
        const double a = CpuPercent(sleep, 10.0), b = CpuPercent(spin_run, 10.0);
        rows.push_back({"CPU, " + screen + " (spinning poll / ratio)",
                        Fixed(a, 2) + "% (" + Fixed(b, 1) + "% / " + Fixed(b / a, 0) + "x)", target});
    };
    cpu_row("none", none, spin, "<= 2%");
    cpu_row("window, Xvfb", window, window_spin, "<= 3%");
    cpu_row("terminal 80x24, tmux", term80, term80_spin, "<= 3%");
    auto pty_row = [&](const std::string& what, const Report& r) {
        if (r.empty()) {
            rows.push_back({"CPU, terminal " + what, "not measured", "<= 3%"});
            return;
        }
        rows.push_back({"CPU, terminal " + what,
                        Fixed(CpuPercent(r, 10.0), 2) + "% (" + Fixed(r.at("frames"), 0) + " frames; " +
                            Fixed(r.at("terminal_bytes_median"), 0) + " bytes a refresh, median; " +
                            Fixed(r.at("terminal_bytes_max"), 0) + " max)",
                        "<= 3%"});
    };
    pty_row("120x50 on a pty, Braille", pty_braille);
    pty_row("120x50 on a pty, sixel as in xterm (6x13 cells, 720x540 pixels)", pty_sixel);
    pty_row("120x50 on a pty, sixel by cells, as in mlterm (6x13 cells)", pty_sixel_cells);
    pty_row("120x50 on a pty, kitty (9x18 cells; kitty enlarges)", pty_kitty);
    pty_row("80x24 on a pty, kitty (9x18 cells, 576x432 pixels)", pty_kitty_small);
    if (!window.empty()) {
        rows.push_back({"CPU of Xvfb itself during that window run (it scales the picture)",
                        Fixed(window.at("server_cpu_ns") / 1e8, 2) + "%", ""});
    }
    rows.push_back({"Pacing, none", Pacing(none), "701 +-1; <= 20 us; <= 200 us"});
    rows.push_back({"Delay histogram (us), none", Histogram(none), ""});
    if (!window.empty()) rows.push_back({"Pacing, window", Pacing(window), "701 +-1; <= 20 us; <= 200 us"});
    if (!term80.empty()) rows.push_back({"Pacing, terminal", Pacing(term80), "701 +-1; <= 20 us; <= 200 us"});
    rows.push_back({"This machine: wake-up lateness, 14 ms / 500 us sleeps (median, p99)",
                    Fixed(wake_long.first, 0) + ", " + Fixed(wake_long.second, 0) + " us / " + Fixed(wake_short.first, 0) +
                        ", " + Fixed(wake_short.second, 0) + " us",
                    ""});
    rows.push_back({"Projection, one corner", Fixed(ns("BM_OneProjection"), 0) + " ns", ""});
    rows.push_back({"Projection pass (8 corners)", Fixed(ns("BM_ProjectionPass"), 0) + " ns", ""});
    rows.push_back({"Drawing pass (12 faces, 36 lines)", Fixed(ns("BM_DrawingPass"), 0) + " ns", ""});
    rows.push_back({"Clear", Fixed(ns("BM_Clear"), 0) + " ns", ""});
    rows.push_back({"Whole frame", Fixed(ns("BM_WholeFrame"), 0) + " ns = " +
                                       Fixed(ns("BM_WholeFrame") / refresh_ns * 100, 2) + "% of a refresh", ""});
    rows.push_back({"Whole frame, callgrind", Fixed(per_frame_instructions, 0) + " instructions", ""});
    rows.push_back({"Sixel refresh, warm: 720x650 / 1080x900 pixels",
                    Fixed(ns("BM_SixelRefresh/720/650") / 1000, 0) + " / " + Fixed(ns("BM_SixelRefresh/1080/900") / 1000, 0) +
                        " us", ""});
    rows.push_back({"kitty refresh, warm: enlarged by kitty / 576x432 pixels",
                    Fixed(ns("BM_KittyRefresh/0/0") / 1000, 0) + " / " + Fixed(ns("BM_KittyRefresh/576/432") / 1000, 0) + " us",
                    ""});
    rows.push_back({"Headless, virtual clock", Fixed(headless_frames / headless, 0) + " frames/s", ">= 5000"});
    rows.push_back({"Record a whole turn to GIF", Fixed(gif_seconds * 1000, 0) + " ms", "<= 1000 ms"});
    auto bytes = [&](const Report& r) {
        if (r.empty()) return std::string("not measured");
        return Fixed(r.at("terminal_bytes_median"), 0) + " median, " + Fixed(r.at("terminal_bytes_max"), 0) + " max";
    };
    rows.push_back({"Terminal bytes per refresh, 80x24", bytes(term80), ""});
    rows.push_back({"Terminal bytes per refresh, 200x60", bytes(term200), ""});
    rows.push_back({"First picture, none (median of 5 starts)", Fixed(none_first_ms, 1) + " ms",
                    "<= 20 ms"});
    if (!window.empty()) {
        rows.push_back({"First picture, window", Fixed((window.at("first_shown_monotonic_ns") - window.at("bench_started_monotonic_ns")) / 1e6, 1) + " ms",
                        "<= 100 ms"});
    }
    if (!term80.empty()) {
        rows.push_back({"First picture, terminal (from process start)",
                        Fixed((term80.at("first_shown_monotonic_ns") - term80.at("process_start_monotonic_ns")) / 1e6, 1) +
                            " ms",
                        "<= 20 ms"});
    }

    std::ostringstream table;
    table << "| Figure | Measured | Target |\n|---|---|---|\n";
    for (const Row& r : rows) table << "| " << r.figure << " | " << r.value << " | " << r.target << " |\n";
    std::printf("\n%s", table.str().c_str());
    if (!output.empty()) {
        std::ofstream out(output);
        out << testing_support::ReadFile(CUBE_SOURCE_DIR "/bench/performance-intro.md")
            << "The latest run (`make bench`):\n\n" << table.str();
    }
    return 0;
}
