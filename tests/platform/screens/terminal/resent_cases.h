// Changed pixels and what the pixel canvas sends again for them: shared by
// the GoogleTest suite and the cross tests (tests/cross), so that a
// big-endian processor runs the same cases.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/screens/terminal/pixel_canvas.h"

namespace resent_cases {

using Pixels = std::vector<std::pair<int, int>>;

// The pixels a refresh sends again after `changed` of them changed, the
// source shown at its own size (as kitty takes it).
inline Pixels Resent(int width, const Pixels& changed) {
    const int height = 12;
    std::vector<std::uint8_t> before(static_cast<std::size_t>(width) * height, 0), after = before;
    for (const auto& [x, y] : changed) after[static_cast<std::size_t>(y) * width + x] = 15;
    const pc::Palette& palette = pc::DefaultPalette();
    pc::PixelCanvas canvas;
    canvas.Lay(width, height, width, height, false);
    canvas.Take(pc::Picture{width, height, before.data(), &palette});
    canvas.Refresh([](const pc::BandSpan&) {});
    canvas.Take(pc::Picture{width, height, after.data(), &palette});
    Pixels resent;
    canvas.Refresh([&](const pc::BandSpan& span) {
        for (int y = 0; y < span.rect.height; ++y) {
            for (int x = 0; x < span.rect.width; ++x) {
                if (span.differs[static_cast<std::size_t>(y) * span.rect.width + x]) {
                    resent.emplace_back(span.rect.left + x, span.rect.top + y);
                }
            }
        }
    });
    std::sort(resent.begin(), resent.end());
    return resent;
}

struct Case {
    int width;
    std::vector<int> columns;  // changed, on row 5
    Pixels Changed() const {
        Pixels changed;
        for (int x : columns) changed.emplace_back(x, 5);
        return changed;
    }
};

// One changed pixel at each place of a block of eight, the two ends, the
// middle pair, a pair inside, and a block cut short by the right edge.
inline std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (int at = 0; at < 8; ++at) cases.push_back({64, {16 + at}});
    cases.push_back({64, {16, 23}});
    cases.push_back({64, {19, 20}});
    cases.push_back({64, {17, 22}});
    cases.push_back({61, {56}});
    cases.push_back({61, {60}});
    cases.push_back({61, {57, 59}});
    return cases;
}

}  // namespace resent_cases
