// The time base of the emulated beam. `real` follows the steady clock;
// `virtual` moves only when the status port is polled and nothing would
// change, jumping straight to the next change: runs are as fast as the CPU
// allows and repeat exactly.
#pragma once

#include <cstdint>
#include <memory>

namespace pc {

class Clock {
public:
    virtual ~Clock() = default;
    // Nanoseconds since the clock was made.
    virtual std::int64_t Now() = 0;
    // The poller saw no change and the next one is due at `change_ns`; the
    // clock may pass some or all of the time until then (a virtual clock
    // jumps there), and the poller asks again.
    virtual void Idle(std::int64_t change_ns) = 0;
};

// With `sleep` false the clock never sleeps: the poll spins, as on DOS
// (the baseline for the pacing benchmark).
std::unique_ptr<Clock> MakeRealClock(bool sleep = true);
// The host's monotonic clock in nanoseconds, for reports that compare times
// across processes.
std::int64_t MonotonicNow();
// A virtual clock may start at any time, for tests that begin mid-refresh.
std::unique_ptr<Clock> MakeVirtualClock(std::int64_t start_ns = 0);

}  // namespace pc
