/*
 * Turns the figures gathered during a run into a text report of one name and value per line.
 * EdgeSeen and PictureShown just store numbers while the run goes on; sorting and counting wait
 * for Write, which works on a copy and leaves the log as it was.
 */
#include "platform/pacing.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

#include "platform/clock.h"

namespace pc {

namespace {
// As early in the process as this layer can see: before main.
const std::int64_t kProcessStartNs = MonotonicNow();

long long Ns(const timeval& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_usec * 1000LL; }
}  // namespace

std::string PacingLog::Write(const std::string& path, std::int64_t refreshes, const std::string& extra) const {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return "cube: CUBE_PACING_REPORT=" + path + ": cannot write";
    std::vector<std::int64_t> sorted = delays_ns_;
    std::sort(sorted.begin(), sorted.end());
    auto quantile = [&](double q) -> long long {
        // An empty log reports -1, which no real delay gives; size() - 1 would wrap around here.
        if (sorted.empty()) return -1;
        // The index is cut down, not interpolated: with 4 delays, 0.99 * 3 = 2.97 picks index 2,
        // so p99 can lie below the maximum.
        return static_cast<long long>(sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))]);
    };
    std::fprintf(f, "frames %zu\nrefreshes %lld\n", sorted.size(), static_cast<long long>(refreshes));
    std::fprintf(f, "delay_median_ns %lld\ndelay_p99_ns %lld\ndelay_max_ns %lld\n", quantile(0.5), quantile(0.99),
                 sorted.empty() ? -1LL : static_cast<long long>(sorted.back()));
    // Upper edges in microseconds, each bucket half open: a delay of 5000 ns counts in 5_10, not
    // in 0_5.
    static const long long kBucketsUs[] = {5, 10, 20, 50, 100, 200, 500, 1000000000};
    long long low = 0;
    for (long long high : kBucketsUs) {
        const auto count = std::count_if(sorted.begin(), sorted.end(),
                                         [&](std::int64_t d) { return d >= low * 1000 && d < high * 1000; });
        std::fprintf(f, "delay_us_%lld_%lld %lld\n", low, high, static_cast<long long>(count));
        low = high;
    }
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(f, "cpu_user_ns %lld\ncpu_system_ns %lld\n", Ns(usage.ru_utime), Ns(usage.ru_stime));
    std::fprintf(f, "process_start_monotonic_ns %lld\n", static_cast<long long>(kProcessStartNs));
    std::fprintf(f, "first_picture_monotonic_ns %lld\n%s", static_cast<long long>(first_picture_ns_), extra.c_str());
    // Buffered output may reach the disk only here, so a full disk can first show as a failed
    // close.
    if (std::fclose(f) != 0) return "cube: CUBE_PACING_REPORT=" + path + ": cannot write";
    return {};
}

}  // namespace pc
