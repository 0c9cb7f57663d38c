/*
 * Keeps the one machine that the graphics and keyboard calls share, from opening a mode to the end
 * of the run. Opening checks the driver, mode, key time and report path, then makes the screens,
 * the clock and the adapter that owns both. A refusal leaves no adapter and its reason in
 * failure_, which NotInitialised prints before it ends the program. The exit, terminate and signal
 * handlers, installed at the first successful open, come back through Machine::Get to finish,
 * restore, suspend or resume the screens.
 */
#include "platform/machine/machine.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/machine/clock_choice.h"
#include "platform/machine/machines.h"
#include "platform/files/atomic_file.h"
#include "platform/machine/open_screens.h"
#include "platform/machine/signals.h"

namespace pc {

namespace {

struct ModeSize {
    int width;
    int height;
};

constexpr int kVgaDriver = 9;

std::optional<ModeSize> VgaModeSize(int mode) {
    switch (mode) {
        case 0: return ModeSize{640, 200};
        case 1: return ModeSize{640, 350};
        case 2: return ModeSize{640, 480};
        default: return std::nullopt;
    }
}

// Loops because write may take only part of the text; an error or a zero count drops the rest
// silently.
void WriteAll(int fd, const char* text, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, text, size);
        if (n <= 0) return;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

void EndRunAtExit() { Machine::Get().EndRun(); }

// The screens are restored before the message is written. _exit skips the exit handlers, so EndRun
// does not run and no pacing report is written.
[[noreturn]] void AbnormalTermination() {
    Machine::Get().RestoreScreens();
    static const char kMessage[] = "Abnormal program termination\n";
    WriteAll(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    _exit(3);
}

}  // namespace

Machine& Machine::Get() {
    // Never destroyed: exit handlers still need it after statics are gone.
    static Machine* machine = new Machine;
    return *machine;
}

bool Machine::Open(int driver, int mode) {
    const ParsedSettings parsed = ParseEnvironment();
    if (!parsed.error.empty()) {
        failure_ = parsed.error;
        adapter_.reset();
        return false;
    }
    return Open(driver, mode, parsed.settings);
}

bool Machine::Open(int driver, int mode, const Settings& settings, std::unique_ptr<Clock> clock) {
    g_work_meter = nullptr;
    // The old adapter goes before the checks, so a refusal below leaves the machine closed even if
    // a mode was open.
    adapter_.reset();
    if (driver != kVgaDriver) {
        failure_ = "cube: graphics driver " + std::to_string(driver) + " is not supported (only VGA, 9)";
        return false;
    }
    const auto size = VgaModeSize(mode);
    if (!size) {
        failure_ = "cube: VGA mode " + std::to_string(mode) + " is not supported (only 0, 1 and 2)";
        return false;
    }
    const KeyTime key = ScriptedKeyTime(settings, Beam(TimingForRows(size->height)));
    if (!key.error.empty()) {
        failure_ = key.error;
        return false;
    }
    // Tried before the run, so that a bad path is refused now and not found at the end, when the
    // report is written.
    if (!settings.pacing_report.empty()) {
        const std::string error = CheckWritableDestination(settings.pacing_report);
        if (!error.empty()) {
            failure_ = "cube: CUBE_PACING_REPORT=" + ShownValue(settings.pacing_report) + ": " + error;
            return false;
        }
    }
    std::string reason;
    auto screens = OpenScreens(settings, size->width, size->height, &reason);
    if (screens.empty()) {
        failure_ = reason;
        return false;
    }
    if (!clock) clock = MakeClockFor(settings);
    const Costs& costs = FindMachine(settings.machine)->costs;
    adapter_ = std::make_unique<Adapter>(size->width, size->height, std::move(clock), std::move(screens), costs);
    // The program's own work is charged only where it takes time.
    if (!costs.Free()) g_work_meter = this;
    pacing_report_ = settings.pacing_report;
    if (!pacing_report_.empty()) adapter_->KeepPacing();
    drawing_ = DrawingState{};
    key_time_ = key.ns;
    // Lets EndRun finish this adapter too, when an earlier one has already been ended.
    ended_ = false;
    InstallExitHandlers();
    return true;
}

void Machine::InstallExitHandlers() {
    // Registered once however often a mode is opened: atexit would otherwise add another call each
    // time.
    if (handlers_installed_) return;
    handlers_installed_ = true;
    std::atexit(EndRunAtExit);
    std::set_terminate(AbnormalTermination);
    InstallSignalHandlers({[] { Machine::Get().RestoreScreens(); }, [] { Machine::Get().SuspendScreens(); },
                           [] { Machine::Get().ResumeScreens(); }});
}

void Machine::NotInitialised() {
    static const char kMessage[] = "\r\nBGI Error: Graphics not initialized (use 'initgraph')\r\n\r\n";
    // WriteAll goes round stdio's buffer, so earlier output is flushed first to keep its place.
    std::fflush(stdout);
    WriteAll(STDOUT_FILENO, kMessage, sizeof kMessage - 1);
    const std::string line = failure_ + "\n";
    WriteAll(STDERR_FILENO, line.data(), line.size());
    std::exit(255);
}

bool Machine::KeyWaiting() {
    if (!adapter_) return false;
    adapter_->TestKeyboard();
    // Nothing here clears key_time_, so a scripted key goes on waiting from its time onwards;
    // before it, the adapter's own answer counts.
    if (key_time_ && adapter_->Now() >= *key_time_) return true;
    return adapter_->KeyWaiting();
}

void Machine::EndRun() {
    if (!adapter_ || ended_) return;
    // Set before the work, so that a second call, such as the one at exit, returns at once.
    ended_ = true;
    auto errors = adapter_->Finish();
    if (!pacing_report_.empty()) {
        const std::string report = adapter_->PacingReport();
        const std::string error = WriteAtomically(pacing_report_, [&](std::FILE* f) {
            return std::fputs(report.c_str(), f) < 0 ? std::string("cannot write") : std::string();
        });
        if (!error.empty()) errors.push_back("cube: CUBE_PACING_REPORT=" + pacing_report_ + ": " + error);
    }
    if (errors.empty()) return;
    std::fflush(stdout);
    for (const auto& error : errors) {
        const std::string line = error + "\n";
        WriteAll(STDERR_FILENO, line.data(), line.size());
    }
    // This may already be running inside exit, which must not be entered again; _exit still turns
    // the status into 1. It flushes no stdio, hence the fflush above.
    _exit(1);
}

void Machine::RestoreScreens() {
    if (adapter_) adapter_->Restore();
}

void Machine::SuspendScreens() {
    if (adapter_) adapter_->Suspend();
}

void Machine::ResumeScreens() {
    if (adapter_) adapter_->Resume();
}

}  // namespace pc
