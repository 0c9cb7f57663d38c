// What an eye saw of a flickering monitor over several refreshes: for each
// pixel, the share of those refreshes in which it was lit (any colour but
// 0), as a picture in 16 levels from colour 0 of the palette to colour 15.
// A screen or a recording that shows fewer pictures than the monitor had
// refreshes shows this in place of the latest: a cube that a slow machine
// left on the monitor for one refresh of two shows at half its brightness,
// never not at all. The work is in proportion to what changed.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/picture/picture.h"

namespace pc {

class RefreshBlend {
public:
    RefreshBlend(int width, int height);

    // A refresh as the monitor showed it; it differs from the one added
    // before only inside picture.changed.
    void Add(const Picture& picture);
    // How many refreshes were added since the last Take.
    int Count() const { return added_; }
    // The blend of those refreshes, and starts over; valid until the next
    // Add. Its `changed` covers every pixel whose level may differ from the
    // blend taken before.
    Picture Take();

private:
    std::size_t At(int x, int y) const { return static_cast<std::size_t>(y) * width_ + x; }
    void Account(std::size_t p, int through);

    int width_, height_;
    std::vector<std::uint8_t> lit_;     // in the refresh added last
    std::vector<std::uint16_t> count_;  // refreshes lit, of the first mark_ of this blend
    std::vector<std::uint16_t> mark_;
    std::vector<std::uint8_t> levels_;  // the blend as taken last
    Palette levels_palette_ {};
    int added_ = 0;
    Rect changing_;  // pixels that changed in this blend
    Rect grey_;      // pixels that may be neither level 0 nor 15 in the blend taken last
};

}  // namespace pc
