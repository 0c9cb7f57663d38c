// Figures about how well the run kept pace with the beam, for the
// benchmark: written at the end of a run when CUBE_PACING_REPORT names a
// file. Costs one comparison per status read when off.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc {

class PacingLog {
public:
    // A status read saw the retrace bit rise: `delay_ns` after the edge.
    void EdgeSeen(std::int64_t delay_ns);
    void PictureShown(std::int64_t monotonic_ns) {
        if (first_picture_ns_ == 0) first_picture_ns_ = monotonic_ns;
    }
    // `extra` holds lines of the screens' own; returns an error text or "".
    std::string Write(const std::string& path, std::int64_t refreshes, const std::string& extra) const;

private:
    // Delays counted in 100 ns steps up to 2 ms, the rest in the last step:
    // fixed memory however long the run.
    static constexpr std::int64_t kStepNs = 100;
    static constexpr std::size_t kSteps = 20'000;
    std::vector<std::uint32_t> counts_ = std::vector<std::uint32_t>(kSteps + 1, 0);
    std::uint64_t edges_ = 0;
    std::int64_t max_ns_ = 0;
    std::int64_t first_picture_ns_ = 0;
    long rss_at_1000_kb_ = -1;  // resident memory once the run has settled
};

}  // namespace pc
