// The clocks the benchmark compares the program's with, linked into a copy
// of the program of its own (cube_bench_program) in place of the program's
// choice of clock: the beam on the host's clock itself, as before the paced
// clock. CUBE_BENCH_WAIT says how a status read waits for a change: `poll`
// (the clock before the paced one) sleeps until shortly before it and
// polls the last stretch, in two sleeps, one a call, so that the caller has
// a moment between them: a host wakes a thread later the longer it slept,
// so one long sleep could wake after the retrace is over; it still misses
// a retrace whenever the host wakes later than the polling stretch plus the
// pulse. `spin` only polls, as on DOS, keeping a core busy.
#include <sys/prctl.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/machine/clock_choice.h"

namespace {

std::int64_t MonotonicNs() {
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void SleepUntilMonotonic(std::int64_t ns) {
    timespec at {};
    at.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    at.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

class HostBeamClock final : public pc::Clock {
public:
    explicit HostBeamClock(bool sleeps) : sleeps_(sleeps) {
        // Wake-ups within a microsecond of the asked time, not the default 50.
        if (sleeps_) prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
    }

    std::int64_t Now() override { return MonotonicNs() - start_; }
    // The host's own time: the work takes what it takes (only the ideal machine runs on these).
    void Spend(std::int64_t) override {}

    void Idle(std::int64_t change_ns) override {
        if (!sleeps_) return;
        const std::int64_t left = change_ns - Now();
        if (left > kLongSleepStopsNs) {
            SleepUntilMonotonic(start_ + change_ns - kLongSleepStopsNs);
        } else if (left > kSpinNs) {
            SleepUntilMonotonic(start_ + change_ns - kSpinNs);
        }
    }

private:
    static constexpr std::int64_t kLongSleepStopsNs = 600'000;
    static constexpr std::int64_t kSpinNs = 50'000;

    bool sleeps_;
    std::int64_t start_ = MonotonicNs();
};

}  // namespace

std::unique_ptr<pc::Clock> pc::MakeClockFor(const pc::Settings&) {
    const char* wait = std::getenv("CUBE_BENCH_WAIT");
    return std::make_unique<HostBeamClock>(wait == nullptr || std::strcmp(wait, "spin") != 0);
}
