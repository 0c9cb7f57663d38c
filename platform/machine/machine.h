// platform/machine/: the machine that wires the rest together: settings,
// signals, and the one place that knows which screens exist.
//
// The emulated PC as a whole: the one place in the program that holds
// global state, as the real machine's adapter, keyboard and library did.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/adapter/adapter.h"
#include "platform/adapter/clock.h"
#include "platform/adapter/costs.h"
#include "platform/machine/settings.h"

namespace pc {

struct DrawingState {
    std::uint8_t colour = 15;
    std::uint16_t pattern = 0xFFFF;
};

class Machine final : private WorkMeter {
public:
    static Machine& Get();

    // Opens a graphics mode with the settings from the environment; false,
    // with the reason kept, when it cannot be opened.
    bool Open(int driver, int mode);
    // With explicit settings, and a clock of the caller's when given.
    bool Open(int driver, int mode, const Settings& settings, std::unique_ptr<Clock> clock = nullptr);
    bool IsOpen() const { return adapter_ != nullptr; }

    // What the library does when a call reaches a driver that is not
    // there: the message on standard output, the reason on standard error,
    // status 255.
    [[noreturn]] void NotInitialised();

    Adapter& GetAdapter() { return *adapter_; }
    DrawingState& Drawing() { return drawing_; }

    bool KeyWaiting();

    // The end of the run, from exit: the last picture goes to every screen.
    void EndRun();
    // A failure that ends the run (out of memory, a fatal signal): put the
    // screens back as they were, without writing anything more.
    void RestoreScreens();
    // The process stops, and goes on: from the signal handlers.
    void SuspendScreens();
    void ResumeScreens();

private:
    Machine() = default;
    void InstallExitHandlers();
    void Spend(Work work, std::int64_t count) override { adapter_->Spend(work, count); }

    std::unique_ptr<Adapter> adapter_;
    DrawingState drawing_;
    std::optional<std::int64_t> key_time_;
    std::string pacing_report_;  // where the pacing figures go at the end, if anywhere
    std::string failure_ = "cube: the graphics mode was never opened";
    bool handlers_installed_ = false;
    bool ended_ = false;
};

}  // namespace pc
