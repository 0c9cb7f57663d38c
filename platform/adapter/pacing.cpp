/*
 * Gathers pacing figures during a run and formats them as lines of name and value. EdgeSeen feeds
 * three histograms: refreshes between frames, emulated delay and host lateness after the retrace
 * edge. RefreshShown tallies verdicts of the kind Compare gives. Text reads these figures, adds
 * the process's CPU time and memory, and ends with FrameLines and the caller's extra lines.
 */
#include "platform/adapter/pacing.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/adapter/clock.h"

namespace pc {

namespace {
// As early in the process as this layer can see: before main.
const std::int64_t kProcessStartNs = MonotonicNow();

// The upper ends of the histograms' buckets, in microseconds.
constexpr long long kBucketsUs[] = {5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 1000000000};

long long Ns(const timeval& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_usec * 1000LL; }

// The second field of statm counts resident pages: 300 pages of 4096 bytes give 1200. The answer
// is -1 where the file cannot be opened or parsed.
long ResidentKb() {
    long pages = 0, resident = -1;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = -1;
        std::fclose(f);
    }
    return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::string Line(const std::string& name, long long value) { return name + " " + std::to_string(value) + "\n"; }
}  // namespace

void Histogram::Add(std::int64_t ns) {
    const auto last = static_cast<std::int64_t>(counts_.size() - 1);
    // Negative durations land in step 0 and those past the limit in the last step, while max_ns_
    // keeps the exact longest. With 100 ns steps, 250 ns goes to step 2.
    ++counts_[static_cast<std::size_t>(std::clamp<std::int64_t>(ns / step_ns_, 0, last))];
    ++count_;
    max_ns_ = std::max(max_ns_, ns);
}

long long Histogram::Quantile(double q, bool upper_end) const {
    if (count_ == 0) return -1;
    // The rank counts from 0 and rounds down. With samples of 250 and 730 ns in 100 ns steps, the
    // median has rank 0 and answers 300, or 200 by the lower end.
    const auto rank = static_cast<std::uint64_t>(q * static_cast<double>(count_ - 1));
    std::uint64_t seen = 0;
    for (std::size_t s = 0; s + 1 < counts_.size(); ++s) {
        seen += counts_[s];
        if (seen > rank) return static_cast<long long>((upper_end ? s + 1 : s) * step_ns_);
    }
    // Only the open-ended last step is left, so the maximum answers for it.
    return max_ns_;
}

std::uint64_t Histogram::Between(long long low_ns, long long high_ns) const {
    std::uint64_t n = 0;
    for (std::size_t s = 0; s < counts_.size(); ++s) {
        const long long ns = static_cast<long long>(s) * step_ns_;
        // A step belongs wholly to the range that holds its lower end, so durations past the
        // histogram's limit count at that limit.
        if (ns >= low_ns && ns < high_ns) n += counts_[s];
    }
    return n;
}

std::string Histogram::Lines(const std::string& name) const {
    std::string text = Line(name + "_median_ns", Quantile(0.5)) + Line(name + "_p99_ns", Quantile(0.99)) +
                       Line(name + "_max_ns", max_ns_);
    long long low = 0;
    for (long long high : kBucketsUs) {
        text += Line(name + "_us_" + std::to_string(low) + "_" + std::to_string(high),
                     static_cast<long long>(Between(low * 1000, high * 1000)));
        low = high;
    }
    return text;
}

void PacingLog::EdgeSeen(std::int64_t refresh, std::int64_t edge_ns, std::int64_t now_ns, std::int64_t host_ns) {
    // 0 stands for no edge yet, so both tests must come before the refresh is stored; n frames
    // give n - 1 gaps.
    if (last_edge_refresh_ > 0) refreshes_per_frame_.Add(refresh - last_edge_refresh_);
    if (last_edge_refresh_ == 0) first_edge_ns_ = edge_ns;
    last_edge_refresh_ = refresh;
    last_edge_ns_ = edge_ns;
    delay_.Add(now_ns - edge_ns);
    lateness_.Add(host_ns - edge_ns);
    last_shown_ns_ = host_ns;
    if (delay_.Count() == 1000) rss_at_1000_kb_ = ResidentKb();
}

void PacingLog::RefreshShown(Shown shown) {
    switch (shown) {
        case Shown::Whole: ++shown_whole_; break;
        case Shown::Part: ++shown_part_; break;
        case Shown::None: ++shown_none_; break;
    }
}

PacingLog::Shown PacingLog::Compare(const std::uint8_t* pixels, std::size_t size) const {
    // Tested first, so an all-zero refresh is None even if the drawn frame is all zero too.
    if (std::all_of(pixels, pixels + size, [](std::uint8_t p) { return p == 0; })) return Shown::None;
    if (drawn_.size() == size && std::equal(pixels, pixels + size, drawn_.begin())) return Shown::Whole;
    return Shown::Part;
}

std::string PacingLog::FrameLines() const {
    const std::int64_t frames = static_cast<std::int64_t>(delay_.Count());
    const double seconds = static_cast<double>(last_edge_ns_ - first_edge_ns_) / 1e9;
    char per_second[32] = "0";
    // The rate is intervals over time: 71 edges spread over one second give 70.000.
    if (frames > 1 && seconds > 0) std::snprintf(per_second, sizeof per_second, "%.3f", (frames - 1) / seconds);
    // Gaps are counted in steps of 1, so the lower end is the gap itself; max turns an empty
    // histogram's -1 into 0.
    return Line("refreshes_per_frame_median", std::max(0LL, refreshes_per_frame_.Quantile(0.5, false))) +
           Line("refreshes_per_frame_max", refreshes_per_frame_.Max()) + "frames_per_second " + per_second + "\n" +
           Line("refreshes_whole", static_cast<long long>(shown_whole_)) +
           Line("refreshes_part", static_cast<long long>(shown_part_)) +
           Line("refreshes_none", static_cast<long long>(shown_none_));
}

std::string PacingLog::Text(std::int64_t refreshes, const std::string& extra) const {
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return Line("frames", static_cast<long long>(delay_.Count())) + Line("refreshes", refreshes) +
                             delay_.Lines("delay") + lateness_.Lines("lateness") +
                             Line("last_shown_ns", last_shown_ns_) + Line("cpu_user_ns", Ns(usage.ru_utime)) +
                             Line("cpu_system_ns", Ns(usage.ru_stime)) + Line("rss_at_frame_1000_kb", rss_at_1000_kb_) +
                             Line("rss_end_kb", ResidentKb()) + Line("process_start_monotonic_ns", kProcessStartNs) +
                             Line("first_picture_monotonic_ns", first_picture_ns_) + FrameLines() + extra;
}

}  // namespace pc
