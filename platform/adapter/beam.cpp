#include "platform/adapter/beam.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace pc {

namespace {
__extension__ typedef __int128 Wide;  // products of nanoseconds and hertz overflow 64 bits
constexpr std::int64_t kNsPerSecond = 1'000'000'000;

std::int64_t FloorDiv(Wide a, Wide b) {
    Wide q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return static_cast<std::int64_t>(q);
}

// The time at which the beam has gone `dots` past its start: the ceiling,
// so that DotAt(TimeOfDot(d)) == d.
std::int64_t TimeOfDots(Wide dots, std::int64_t dot_clock_hz) { return -FloorDiv(-dots * kNsPerSecond, dot_clock_hz); }
}  // namespace

BeamTiming TimingForRows(int rows) {
    BeamTiming t;
    if (rows == 480) {
        t.lines_per_refresh = 525;
        t.retrace_start_line = 490;
    } else if (rows == 200) {
        t.retrace_start_line = 412;  // 200 lines are scanned twice: 400 visible
        t.lines_per_row = 2;
    }
    t.start_line = rows == 200 ? 400 : rows;
    t.rows = rows;
    return t;
}

Beam::Beam(BeamTiming timing) : timing_(timing) {
    const std::int64_t common = std::gcd(timing_.dot_clock_hz, kNsPerSecond);
    dots_num_ = timing_.dot_clock_hz / common;
    ns_den_ = kNsPerSecond / common;
}

std::int64_t Beam::DotAt(std::int64_t ns) const {
    // In 64 bits while the product fits (at 25.175 MHz, for about a hundred days).
    if (ns >= 0 && ns <= std::numeric_limits<std::int64_t>::max() / dots_num_) {
        return StartDot() + ns * dots_num_ / ns_den_;
    }
    return StartDot() + FloorDiv(static_cast<Wide>(ns) * dots_num_, ns_den_);
}

std::int64_t Beam::TimeOfDot(std::int64_t dot) const { return TimeOfDots(dot - StartDot(), timing_.dot_clock_hz); }

bool Beam::InRetrace(std::int64_t ns) const {
    const std::int64_t phase = DotAt(ns) % DotsPerRefresh();
    return phase >= RetraceStartDot() && phase < RetraceStartDot() + RetraceDots();
}

std::int64_t Beam::NextChange(std::int64_t ns) const {
    const std::int64_t dot = DotAt(ns);
    const std::int64_t phase = dot % DotsPerRefresh();
    const std::int64_t refresh_start = dot - phase;
    std::int64_t target = refresh_start + RetraceStartDot();
    if (phase >= RetraceStartDot() + RetraceDots()) {
        target += DotsPerRefresh();
    } else if (phase >= RetraceStartDot()) {
        target += RetraceDots();
    }
    return TimeOfDot(target);
}

std::int64_t Beam::RetracesBegunBy(std::int64_t ns) const {
    const std::int64_t dot = DotAt(ns);
    if (dot < RetraceStartDot()) return 0;
    return (dot - RetraceStartDot()) / DotsPerRefresh() + 1;
}

std::int64_t Beam::RetraceStart(std::int64_t n) const {
    // In 128 bits, so that a number past the last wraps (as a conversion does) instead of overflowing.
    return TimeOfDots(RetraceStartDot() - StartDot() + static_cast<Wide>(n - 1) * DotsPerRefresh(), timing_.dot_clock_hz);
}

std::int64_t Beam::LastTimedRetrace() const {
    // A time rounded up stays within the largest exactly when its dot stays
    // within the largest time's dots, rounded down.
    const Wide last_dot = static_cast<Wide>(std::numeric_limits<std::int64_t>::max()) * timing_.dot_clock_hz /
                          kNsPerSecond + StartDot();
    return static_cast<std::int64_t>((last_dot - RetraceStartDot()) / DotsPerRefresh()) + 1;
}

std::int64_t Beam::RowScanned(std::int64_t n, int row) const {
    return TimeOfDot(FirstDotOf(n) + row * DotsPerRow());
}

int Beam::RowsScannedBy(std::int64_t n, std::int64_t ns) const {
    const std::int64_t into = DotAt(ns) - FirstDotOf(n);
    if (into < 0) return 0;
    return static_cast<int>(std::min<std::int64_t>(timing_.rows, into / DotsPerRow() + 1));
}

double Beam::RefreshHz() const {
    return static_cast<double>(timing_.dot_clock_hz) / static_cast<double>(DotsPerRefresh());
}

std::int64_t Beam::RefreshNs() const {
    return DotsPerRefresh() * kNsPerSecond / timing_.dot_clock_hz;
}

}  // namespace pc
