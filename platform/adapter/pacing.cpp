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

long long Ns(const timeval& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_usec * 1000LL; }

long ResidentKb() {
    long pages = 0, resident = -1;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = -1;
        std::fclose(f);
    }
    return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}
}  // namespace

void PacingLog::EdgeSeen(std::int64_t delay_ns) {
    const std::size_t step = static_cast<std::size_t>(std::clamp<std::int64_t>(delay_ns / kStepNs, 0, kSteps));
    ++counts_[step];
    max_ns_ = std::max(max_ns_, delay_ns);
    if (++edges_ == 1000) rss_at_1000_kb_ = ResidentKb();
}

std::string PacingLog::Write(const std::string& path, std::int64_t refreshes, const std::string& extra) const {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return "cube: CUBE_PACING_REPORT=" + path + ": cannot write";
    // A quantile as the upper end of its 100 ns step.
    auto quantile = [&](double q) -> long long {
        if (edges_ == 0) return -1;
        const auto rank = static_cast<std::uint64_t>(q * static_cast<double>(edges_ - 1));
        std::uint64_t seen = 0;
        for (std::size_t s = 0; s < counts_.size(); ++s) {
            seen += counts_[s];
            if (seen > rank) return static_cast<long long>((s + 1) * kStepNs);
        }
        return max_ns_;
    };
    auto between = [&](long long low_us, long long high_us) {
        unsigned long long n = 0;
        for (std::size_t s = 0; s < counts_.size(); ++s) {
            const long long ns = static_cast<long long>(s) * kStepNs;
            if (ns >= low_us * 1000 && ns < high_us * 1000) n += counts_[s];
        }
        return n;
    };
    std::fprintf(f, "frames %llu\nrefreshes %lld\n", static_cast<unsigned long long>(edges_), static_cast<long long>(refreshes));
    std::fprintf(f, "delay_median_ns %lld\ndelay_p99_ns %lld\ndelay_max_ns %lld\n", quantile(0.5), quantile(0.99),
                 static_cast<long long>(max_ns_));
    static const long long kBucketsUs[] = {5, 10, 20, 50, 100, 200, 500, 1000000000};
    long long low = 0;
    for (long long high : kBucketsUs) {
        std::fprintf(f, "delay_us_%lld_%lld %llu\n", low, high, between(low, high));
        low = high;
    }
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(f, "cpu_user_ns %lld\ncpu_system_ns %lld\n", Ns(usage.ru_utime), Ns(usage.ru_stime));
    std::fprintf(f, "rss_at_frame_1000_kb %ld\nrss_end_kb %ld\n", rss_at_1000_kb_, ResidentKb());
    std::fprintf(f, "process_start_monotonic_ns %lld\n", static_cast<long long>(kProcessStartNs));
    std::fprintf(f, "first_picture_monotonic_ns %lld\n%s", static_cast<long long>(first_picture_ns_), extra.c_str());
    if (std::fclose(f) != 0) return "cube: CUBE_PACING_REPORT=" + path + ": cannot write";
    return {};
}

}  // namespace pc
