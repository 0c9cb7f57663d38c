#include "platform/adapter/beam.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace pc {

namespace {
constexpr std::int64_t kNsPerSecond = 1'000'000'000;

// floor(a / b) for b > 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// floor(a * num / den) for 0 < num, den < 2^31, in 64 bits whatever the
// processor: a's quotient by den scaled whole, its remainder's share apart.
// Past the 64-bit range it wraps, as a conversion does.
std::int64_t FloorMulDiv(std::int64_t a, std::int64_t num, std::int64_t den) {
    const std::int64_t q = FloorDiv(a, den);
    const std::int64_t r = a - q * den;  // 0 <= r < den
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(q) * static_cast<std::uint64_t>(num) +
                                     static_cast<std::uint64_t>(r * num / den));
}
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
    return StartDot() + FloorMulDiv(ns, dots_num_, ns_den_);
}

// The ceiling, so that DotAt(TimeOfDot(d)) == d.
std::int64_t Beam::TimeOfDots(std::int64_t dots) const { return -FloorMulDiv(-dots, ns_den_, dots_num_); }

std::int64_t Beam::TimeOfDot(std::int64_t dot) const { return TimeOfDots(dot - StartDot()); }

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
    // Unsigned, so that a number past the last wraps (as a conversion does) instead of overflowing.
    const std::uint64_t dots = static_cast<std::uint64_t>(RetraceStartDot() - StartDot()) +
                               static_cast<std::uint64_t>(n - 1) * static_cast<std::uint64_t>(DotsPerRefresh());
    return TimeOfDots(static_cast<std::int64_t>(dots));
}

std::int64_t Beam::LastTimedRetrace() const {
    // A time rounded up stays within the largest exactly when its dot stays
    // within the largest time's dots, rounded down.
    const std::int64_t last_dot = FloorMulDiv(std::numeric_limits<std::int64_t>::max(), dots_num_, ns_den_) + StartDot();
    return (last_dot - RetraceStartDot()) / DotsPerRefresh() + 1;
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
