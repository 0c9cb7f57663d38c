// The time base of the emulated beam.
//
// `paced` (what CUBE_CLOCK=real means): emulated time that moves only when
// the status port is polled and nothing would change, straight to the next
// change, as `virtual` does; but before the read returns, the thread
// sleeps until the host's clock reaches that change. A host that wakes the
// thread late only makes the picture late: the port still answers exactly
// at the retrace, and the next one is a refresh later in emulated time.
// The beam starts at the program's first wait (in a page, once the
// browser's own start-up is over), so that opening a screen loses nothing.
// Only a wait that begins more than a tolerance after the change it waits
// for (the program itself was too slow) lets that change pass: emulated
// time catches up to within the tolerance of the host's, and the refreshes
// in between pass without a frame, as on the PC.
//
// `virtual`: the same emulated time without the sleeps, so runs are as fast
// as the CPU allows and repeat exactly.
//
// On a period machine the work costs emulated time too (Spend): it moves on
// at once, and the host is made to catch up where something is shown
// (WaitForHost) and at the next wait, so that a machine that computes for
// 150 ms shows its picture 150 ms later.
#pragma once

#include <cstdint>
#include <memory>

namespace pc {

class Clock {
public:
    virtual ~Clock() = default;
    // Emulated nanoseconds since the clock was made.
    virtual std::int64_t Now() = 0;
    // The poller saw no change and the next one is due at `change_ns`; the
    // clock may pass some or all of the time until then, and the poller
    // asks again.
    virtual void Idle(std::int64_t change_ns) = 0;
    // The emulated machine worked for `ns`.
    virtual void Spend(std::int64_t ns) = 0;
    // Returns once the host's clock has reached emulated time `ns`, so that
    // a refresh due then is not shown before it (a paced clock sleeps).
    virtual void WaitForHost(std::int64_t /*ns*/) {}
    // The host's clock on the same scale, so that HostNow() - Now() is how
    // far the host is behind the emulated beam. A clock without a host (or
    // one that is the host's) answers Now().
    virtual std::int64_t HostNow() { return Now(); }
    // The stand-in held the program back for `host_ns` of the host's time
    // (a recording that had to catch up): the emulated machine waited with
    // it, and that time makes no refresh pass. Only a paced clock can.
    virtual void Exclude(std::int64_t /*host_ns*/) {}
};

// The host's side of the paced clock: its monotonic time in nanoseconds and
// one sleep to an absolute time of it. Tests give a host of their own.
class HostTimer {
public:
    virtual ~HostTimer() = default;
    virtual std::int64_t Now() = 0;
    // Returns at `ns` or later; never early.
    virtual void SleepUntil(std::int64_t ns) = 0;
    // Called once, as the beam starts: a host that has work of its own to
    // finish first does it here.
    virtual void Start() {}
};

// The steady clock and clock_nanosleep; in a page, the page's clock and a
// sleep that gives the browser its turn.
std::unique_ptr<HostTimer> MakeHostTimer();

// How late after a change a wait for it may begin and still catch it. It
// covers a host's late wake-ups, not a frame that is really too slow. A
// page's timers are later: whole milliseconds, and a few times in a hundred
// 5 to 11 ms when the browser is busy (in chromium, 70 waits a second);
// with 2 ms a page missed 4 to 6 refreshes of 700, with 6 ms 1 or 2, with
// 10 ms none.
#if defined(__EMSCRIPTEN__)
inline constexpr std::int64_t kPacingToleranceNs = 10'000'000;
#else
inline constexpr std::int64_t kPacingToleranceNs = 2'000'000;
#endif

std::unique_ptr<Clock> MakePacedClock(std::unique_ptr<HostTimer> host = MakeHostTimer(),
                                      std::int64_t tolerance_ns = kPacingToleranceNs);

// The host's monotonic clock in nanoseconds, for reports that compare times
// across processes.
std::int64_t MonotonicNow();
// A virtual clock may start at any time, for tests that begin mid-refresh.
std::unique_ptr<Clock> MakeVirtualClock(std::int64_t start_ns = 0);

}  // namespace pc
