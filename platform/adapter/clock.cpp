#include "platform/adapter/clock.h"

#include <time.h>
#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

#include <algorithm>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace pc {

namespace {

#if defined(__EMSCRIPTEN__)

// In a page the beam runs on emulated time, paced by the page's clock. The
// page's clock moves in steps of 0.1 ms (coarsened where the page is not
// cross-origin isolated), longer than the 64 us retrace pulse, so a poll of
// it would miss retraces. Instead a wait sleeps (giving the browser its
// turn) until the page's clock reaches the change, and emulated time then
// moves to the change exactly: a late timer only shows a picture a little
// late. A wait that ends later than kCatchUpNs behind the change (a frame
// too slow, a throttled tab) lets emulated time catch up with the page's,
// and the refreshes in between pass without a frame.
std::int64_t MonotonicNs() { return static_cast<std::int64_t>(emscripten_get_now() * 1e6); }

class RealClock final : public Clock {
public:
    explicit RealClock(bool) {}
    std::int64_t Now() override { return now_; }
    void Idle(std::int64_t change_ns) override {
        const double ms = static_cast<double>(change_ns - PageNs()) / 1e6;
        if (ms >= 1.0) emscripten_sleep(static_cast<unsigned>(ms));
        const std::int64_t page = PageNs();
        now_ = page - change_ns > kCatchUpNs ? page : std::max(now_, change_ns);
    }

private:
    static constexpr std::int64_t kCatchUpNs = 10'000'000;
    std::int64_t PageNs() const { return MonotonicNs() - start_; }

    std::int64_t start_ = MonotonicNs();
    std::int64_t now_ = 0;
};

#else

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

std::int64_t MonotonicNs() {
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

// The real clock. Waiting for a change, it sleeps until shortly before it
// and leaves the last stretch to the caller's polling, so that the poll
// still sees the change the moment it happens without burning a core. A
// wait takes two sleeps, one a call, so that the caller has a moment between
// them: a host wakes a thread later the longer it slept, so a long sleep
// alone could wake after the retrace is over; the short second one ends
// closer to the change.
class RealClock final : public Clock {
public:
    explicit RealClock(bool sleep) : sleep_(sleep) {
#if defined(__linux__)
        // Wake-ups within a microsecond of the asked time, not the default 50.
        if (sleep_) prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
#endif
    }

    std::int64_t Now() override { return MonotonicNs() - start_; }

    void Idle(std::int64_t change_ns) override {
        if (!sleep_) return;
        const std::int64_t left = change_ns - Now();
        if (left > kLongSleepStopsNs) {
            SleepUntil(change_ns - kLongSleepStopsNs);
        } else if (left > kSpinNs) {
            SleepUntil(change_ns - kSpinNs);
        }
    }


private:
    static constexpr std::int64_t kLongSleepStopsNs = 600'000;
    static constexpr std::int64_t kSpinNs = 50'000;

    void SleepUntil(std::int64_t t) const {
        const std::int64_t at = start_ + t;
        timespec ts {};
        ts.tv_sec = static_cast<time_t>(at / kNsPerSecond);
        ts.tv_nsec = static_cast<long>(at % kNsPerSecond);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    }

    bool sleep_;
    std::int64_t start_ = MonotonicNs();
};

#endif

// Virtual time passes only at the poller's word. In a page it still gives
// the browser a turn now and then, so that the page stays responsive.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(std::int64_t start_ns) : now_(start_ns) {}
    std::int64_t Now() override { return now_; }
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
std::unique_ptr<Clock> MakeRealClock(bool sleep) { return std::make_unique<RealClock>(sleep); }
std::unique_ptr<Clock> MakeVirtualClock(std::int64_t start_ns) { return std::make_unique<VirtualClock>(start_ns); }

}  // namespace pc
