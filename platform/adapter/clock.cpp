#include "platform/adapter/clock.h"

#include <time.h>
#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

#include <cerrno>
#if defined(__linux__)
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace pc {

namespace {

#if defined(__EMSCRIPTEN__)

// In a page the host's clock is the page's, and waiting means giving the
// browser its turn (Asyncify sleeps), so that the page stays responsive.
std::int64_t MonotonicNs() { return static_cast<std::int64_t>(emscripten_get_now() * 1e6); }

// A page's timers count whole milliseconds: round up, so as never to wake
// early, and sleep again in the rare case that the timer still fired early.
class PageHost final : public HostTimer {
    static constexpr double kSettledMs = 25.0;
    static constexpr double kLongestStartMs = 1000.0;
    static constexpr double kLateTurnMs = 8.0;

public:
    // The browser's first turns after the program starts are long (the
    // page's own start-up: about two of 10 to 25 ms in the first 40 ms in
    // chromium). The beam starts once its turns have come back on time for
    // a while, at most a second after the first wait (a hidden tab's
    // timers are slowed to one a second).
    void Start() override {
        const double began = emscripten_get_now();
        double on_time_since = began;
        while (emscripten_get_now() - on_time_since < kSettledMs && emscripten_get_now() - began < kLongestStartMs) {
            const double asked = emscripten_get_now();
            emscripten_sleep(1);
            // Chained timers wait 4 ms at least.
            if (emscripten_get_now() - asked > kLateTurnMs) on_time_since = emscripten_get_now();
        }
    }
    std::int64_t Now() override { return MonotonicNs(); }
    void SleepUntil(std::int64_t ns) override {
        for (std::int64_t left = ns - Now(); left > 0; left = ns - Now()) {
            emscripten_sleep(static_cast<unsigned>((left + 999'999) / 1'000'000));
        }
    }
};

#else

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

std::int64_t MonotonicNs() {
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

void AskForPreciseWakeUps() {
#if defined(__linux__)
    // Wake-ups within a microsecond of the asked time, not the default 50.
    prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
#endif
}

#if defined(__linux__)
// The kernel's sched_attr, which the C library of the day does not declare.
struct SchedAttr {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime;
    std::uint64_t deadline;
    std::uint64_t period;
    std::uint32_t util_min;
    std::uint32_t util_max;
};
#endif

// On a busy host a thread that wakes may wait out the running one's slice
// (about 3 ms); one that asks for the shortest slice (Linux 6.12 on; older
// kernels ignore it) runs sooner. Beside stress-ng on every core this took
// the 99th percentile of the lateness from 6 to 3 ms. Policy and niceness
// stay as they are.
void AskForShortSlices() {
#if defined(__linux__)
    SchedAttr attr {};
    if (syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0) return;
    attr.runtime = 100'000;
    syscall(SYS_sched_setattr, 0, &attr, 0);
#endif
}

// Sleeps to an absolute time; a signal (a terminal's resize) does not end
// the sleep early.
void SleepUntilMonotonic(std::int64_t ns) {
    timespec at {};
    at.tv_sec = static_cast<time_t>(ns / kNsPerSecond);
    at.tv_nsec = static_cast<long>(ns % kNsPerSecond);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

class SteadyHost final : public HostTimer {
public:
    SteadyHost() {
        AskForPreciseWakeUps();
        AskForShortSlices();
    }
    std::int64_t Now() override { return MonotonicNs(); }
    void SleepUntil(std::int64_t ns) override { SleepUntilMonotonic(ns); }
};

#endif

// Emulated time moves only here, when the poller has nothing new: to the
// change it waits for, after which the thread sleeps until the host's
// clock reaches it. A wait that begins with the host more than the
// tolerance ahead first brings emulated time to within the tolerance of
// the host's: a change the program is later for than that passes without
// it. After a sleep nothing is checked: a late wake-up is the host's doing,
// and the read still answers at the change.
class PacedClock final : public Clock {
public:
    PacedClock(std::unique_ptr<HostTimer> host, std::int64_t tolerance_ns)
        : host_(std::move(host)), tolerance_ns_(tolerance_ns), origin_(host_->Now()) {}

    std::int64_t Now() override { return now_; }
    std::int64_t HostNow() override { return host_->Now() - origin_; }
    void Exclude(std::int64_t host_ns) override { origin_ += host_ns; }

    void Idle(std::int64_t change_ns) override {
        if (!started_) {
            // The beam starts with the first wait, not when the mode was set:
            // what the program does before it (open a window, lay out a
            // page) is no frame that was too slow.
            host_->Start();
            origin_ = host_->Now() - now_;
            started_ = true;
        }
        const std::int64_t host = HostNow();
        if (host - tolerance_ns_ > now_) now_ = host - tolerance_ns_;
        if (change_ns <= now_) return;  // passed while catching up: the poller asks again
        now_ = change_ns;
        if (host < now_) host_->SleepUntil(origin_ + now_);
    }

    void Spend(std::int64_t ns) override { now_ += ns; }

    void WaitForHost(std::int64_t ns) override {
        if (started_ && HostNow() < ns) host_->SleepUntil(origin_ + ns);
    }

private:
    std::unique_ptr<HostTimer> host_;
    std::int64_t tolerance_ns_;
    std::int64_t origin_;
    std::int64_t now_ = 0;
    bool started_ = false;
};

// Virtual time passes only at the poller's word. In a page it still gives
// the browser a turn now and then, so that the page stays responsive.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(std::int64_t start_ns) : now_(start_ns) {}
    std::int64_t Now() override { return now_; }
    void Spend(std::int64_t ns) override { now_ += ns; }
    void Idle(std::int64_t change_ns) override {
        if (change_ns > now_) now_ = change_ns;
#if defined(__EMSCRIPTEN__)
        if (++idles_ % 64 == 0) emscripten_sleep(0);
#endif
    }

private:
    std::int64_t now_ = 0;
    [[maybe_unused]] unsigned idles_ = 0;  // counted only in a page
};

}  // namespace

std::int64_t MonotonicNow() { return MonotonicNs(); }

std::unique_ptr<HostTimer> MakeHostTimer() {
#if defined(__EMSCRIPTEN__)
    return std::make_unique<PageHost>();
#else
    return std::make_unique<SteadyHost>();
#endif
}

std::unique_ptr<Clock> MakePacedClock(std::unique_ptr<HostTimer> host, std::int64_t tolerance_ns) {
    return std::make_unique<PacedClock>(std::move(host), tolerance_ns);
}

std::unique_ptr<Clock> MakeVirtualClock(std::int64_t start_ns) { return std::make_unique<VirtualClock>(start_ns); }

}  // namespace pc
