// The emulated adapter's beam: where the raster is at a given time, and when
// bit 3 of the input status register (vertical retrace) is set. Times are
// nanoseconds since the graphics mode was opened; at t = 0 the beam has just
// left the visible lines (a mode switch ends wherever the beam is; this
// phase puts the first retrace, and so the first picture, soon after it).
#pragma once

#include <cstdint>

namespace pc {

struct BeamTiming {
    std::int64_t dot_clock_hz = 25'175'000;
    std::int64_t dots_per_line = 800;
    std::int64_t lines_per_refresh = 449;
    std::int64_t retrace_start_line = 387;
    std::int64_t retrace_lines = 2;
    std::int64_t start_line = 350;  // where the beam is when the mode opens
    std::int64_t rows = 350;        // the picture's rows, from line 0 down
    std::int64_t lines_per_row = 1;  // 2 where each row is scanned twice
};

// 640x350 and 640x200 run 449 lines at 70.086 Hz; 640x480 runs 525 at 59.94 Hz.
BeamTiming TimingForRows(int rows);

class Beam {
public:
    explicit Beam(BeamTiming timing = {});

    bool InRetrace(std::int64_t ns) const;
    // The first time after ns at which the retrace bit changes.
    std::int64_t NextChange(std::int64_t ns) const;
    // How many retraces have begun at or before ns.
    std::int64_t RetracesBegunBy(std::int64_t ns) const;
    // When retrace number n (counting from 1, at most LastTimedRetrace()) begins.
    std::int64_t RetraceStart(std::int64_t n) const;
    // The last retrace whose start fits 64-bit nanoseconds (292 years on).
    std::int64_t LastTimedRetrace() const;

    // The picture of refresh n (the one handed over when retrace n begins)
    // is scanned in the lines before that retrace: when the beam begins
    // row `row` of it. Rows of refresh 1 were scanned before the mode
    // opened (times below 0).
    std::int64_t RowScanned(std::int64_t n, int row) const;
    // How many rows of refresh n the beam has begun by ns (0 to rows).
    int RowsScannedBy(std::int64_t n, std::int64_t ns) const;
    double RefreshHz() const;
    std::int64_t RefreshNs() const;  // rounded, for pacing figures only

private:
    std::int64_t DotAt(std::int64_t ns) const;
    std::int64_t TimeOfDot(std::int64_t dot) const;
    std::int64_t TimeOfDots(std::int64_t dots) const;  // from the start
    std::int64_t StartDot() const { return timing_.dots_per_line * timing_.start_line; }
    std::int64_t DotsPerRefresh() const { return timing_.dots_per_line * timing_.lines_per_refresh; }
    std::int64_t RetraceStartDot() const { return timing_.dots_per_line * timing_.retrace_start_line; }
    std::int64_t RetraceDots() const { return timing_.dots_per_line * timing_.retrace_lines; }
    std::int64_t DotsPerRow() const { return timing_.dots_per_line * timing_.lines_per_row; }
    // The dot at which the lines of refresh n begin.
    std::int64_t FirstDotOf(std::int64_t n) const { return (n - 1) * DotsPerRefresh(); }

    BeamTiming timing_;
    // Dots per nanosecond as a reduced fraction (1007/40000 at 25.175 MHz),
    // so that every conversion between dots and time is exact in 64 bits.
    std::int64_t dots_num_ = 1;
    std::int64_t ns_den_ = 1;
};

}  // namespace pc
