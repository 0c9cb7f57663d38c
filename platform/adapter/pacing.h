// Figures about how well the run kept pace with the beam, for the
// benchmark: kept when CUBE_PACING_REPORT names a file, which the machine
// writes at the end of the run. Costs one comparison per status read when off.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// Durations counted in fixed steps up to a limit, the rest in the last
// step: fixed memory however long the run.
class Histogram {
public:
    Histogram(std::int64_t step_ns, std::size_t steps) : step_ns_(step_ns), counts_(steps + 1, 0) {}
    void Add(std::int64_t ns);
    std::uint64_t Count() const { return count_; }
    // The value of quantile q: the upper end of its step, or its lower end
    // (for whole counts in steps of 1); -1 when empty.
    long long Quantile(double q, bool upper_end = true) const;
    long long Max() const { return max_ns_; }
    // Lines "NAME_median_ns", "NAME_p99_ns", "NAME_max_ns" and one
    // "NAME_us_LOW_HIGH COUNT" a bucket.
    std::string Lines(const std::string& name) const;

private:
    std::uint64_t Between(long long low_ns, long long high_ns) const;

    std::int64_t step_ns_;
    std::vector<std::uint32_t> counts_;
    std::uint64_t count_ = 0;
    std::int64_t max_ns_ = 0;
};

class PacingLog {
public:
    // A status read saw the retrace bit of refresh `refresh` rise at
    // `edge_ns` and returns at `now_ns` in emulated time and at `host_ns`
    // in the host's (same scale): a frame begins.
    void EdgeSeen(std::int64_t refresh, std::int64_t edge_ns, std::int64_t now_ns, std::int64_t host_ns);
    // What a refresh showed of the frame last drawn.
    enum class Shown { Whole, Part, None };
    void RefreshShown(Shown shown);
    // The program has drawn a frame: video memory as it stands is the whole
    // frame (`size` colour numbers), kept to compare refreshes put together
    // from rows with it.
    void FrameDrawn(const std::uint8_t* pixels, std::size_t size) { drawn_.assign(pixels, pixels + size); }
    // What such a refresh showed: the whole frame, part of it, or nothing
    // (no pixel other than colour 0).
    Shown Compare(const std::uint8_t* pixels, std::size_t size) const;
    void PictureShown(std::int64_t monotonic_ns) {
        if (first_picture_ns_ == 0) first_picture_ns_ = monotonic_ns;
    }
    // The report's lines, "name value" each; `extra` holds lines of the screens' own.
    std::string Text(std::int64_t refreshes, const std::string& extra) const;

private:
    std::string FrameLines() const;

    Histogram delay_ {100, 20'000};         // 100 ns steps up to 2 ms
    Histogram lateness_ {1'000, 20'000};    // 1 us steps up to 20 ms
    Histogram refreshes_per_frame_ {1, 1'000};  // in refreshes
    std::int64_t last_edge_refresh_ = 0, first_edge_ns_ = 0, last_edge_ns_ = 0;
    std::vector<std::uint8_t> drawn_;  // the frame last drawn
    std::uint64_t shown_whole_ = 0, shown_part_ = 0, shown_none_ = 0;
    std::int64_t last_shown_ns_ = 0;  // host time of the last picture: how far the run drifted
    std::int64_t first_picture_ns_ = 0;
    long rss_at_1000_kb_ = -1;  // resident memory once the run has settled
};

}  // namespace pc
