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
    void EdgeSeen(std::int64_t delay_ns) { delays_ns_.push_back(delay_ns); }
    void PictureShown(std::int64_t monotonic_ns) {
        if (first_picture_ns_ == 0) first_picture_ns_ = monotonic_ns;
    }
    // `extra` holds lines of the screens' own; returns an error text or "".
    std::string Write(const std::string& path, std::int64_t refreshes, const std::string& extra) const;

private:
    std::vector<std::int64_t> delays_ns_;
    std::int64_t first_picture_ns_ = 0;
};

}  // namespace pc
