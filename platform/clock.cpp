/*
 * Provides two time sources behind one interface: one follows the host's steady clock from its own
 * construction, the other stands still until Idle moves it.
 */
#include "platform/clock.h"

#include <chrono>

namespace pc {

namespace {

class RealClock final : public Clock {
public:
    std::int64_t Now() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_)
            .count();
    }
    void Idle(std::int64_t) override {}
    bool IsVirtual() const override { return false; }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

class VirtualClock final : public Clock {
public:
    explicit VirtualClock(std::int64_t start_ns) : now_(start_ns) {}
    std::int64_t Now() override { return now_; }
    void Idle(std::int64_t change_ns) override {
        // Time never runs backwards: at 100, Idle(80) leaves 100 and Idle(150) makes it 150. The
        // argument is a point in time, not a length.
        if (change_ns > now_) now_ = change_ns;
    }
    bool IsVirtual() const override { return true; }

private:
    std::int64_t now_ = 0;
};

}  // namespace

std::unique_ptr<Clock> MakeRealClock() { return std::make_unique<RealClock>(); }
std::unique_ptr<Clock> MakeVirtualClock(std::int64_t start_ns) { return std::make_unique<VirtualClock>(start_ns); }

}  // namespace pc
