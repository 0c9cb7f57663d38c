// The one scaler: enlarging stays crisp, reducing loses no line, and a
// change is redrawn exactly where it shows.
#include "platform/picture/scaler.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "platform/adapter/framebuffer.h"

namespace {

// Source and output lengths: whole and broken enlargements, equal length, a reduction by a single
// pixel, and extremes such as 350 to 2 and 3 to 1000, where rounding at the ends would show first.
const std::pair<int, int> kAxes[] = {{640, 1280}, {640, 1000}, {640, 640}, {640, 639}, {640, 400}, {640, 320},
                                     {640, 300}, {640, 160},  {640, 7},   {350, 960}, {350, 480}, {350, 225},
                                     {350, 120}, {350, 2},    {3, 1000},  {640, 3}};

TEST(ScalerTest, EveryOutputWeighsItsSourcesFullyAndEverySourceIsRead) {
    for (const auto& [source, output] : kAxes) {
        SCOPED_TRACE(std::to_string(source) + " to " + std::to_string(output));
        const pc::AxisScale axis(source, output);
        for (int o = 0; o < output; ++o) {
            // The weights of all outputs lie in one array. Output o owns count[o] of them from
            // offset[o] on, and they belong to the source pixels from first[o] on.
            const auto* w = axis.weights.data() + axis.offset[o];
            // 256 stands for the whole, so a sum short of it would darken an evenly lit area and a
            // larger one could overflow a colour channel.
            EXPECT_EQ(std::accumulate(w, w + axis.count[o], 0), 256) << "output " << o;
            for (int k = 0; k < axis.count[o]; ++k) EXPECT_GT(w[k], 0) << "output " << o;
            EXPECT_GE(axis.first[o], 0);
            EXPECT_LE(axis.first[o] + axis.count[o], source);
        }
        if (axis.Reducing()) {
            // touch_first and touch_last are the outputs a source pixel reaches. A first beyond
            // the last would mean no output reads it, and a thin line there would vanish.
            for (int s = 0; s < source; ++s) EXPECT_LE(axis.touch_first[s], axis.touch_last[s]) << "source " << s;
        }
    }
}

TEST(ScalerTest, AWholeFactorRepeatsEachPixel) {
    const pc::AxisScale axis(640, 1280);
    EXPECT_EQ(axis.factor, 2);
    for (int o = 0; o < 1280; ++o) {
        EXPECT_EQ(axis.count[o], 1);
        // Outputs 4 and 5 both read source 2, with nothing mixed in from its neighbours.
        EXPECT_EQ(axis.first[o], o / 2);
    }
}

// Thin lines in all directions, lit in colour 15 on 0.
pc::Framebuffer Lines(unsigned seed) {
    pc::Framebuffer fb(640, 350);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> x(0, 639), y(0, 349);
    for (int i = 0; i < 12; ++i) fb.Line(x(random), y(random), x(random), y(random), 15, 0xFFFF);
    return fb;
}

TEST(ScalerTest, AReducedPictureShowsLightWhereverASourcePixelIsLit) {
    // Reductions by whole and by broken factors, some with proportions unlike the source's, so the
    // two axes shrink by different amounts.
    for (const auto& [w, h] : {std::pair{300, 225}, {200, 150}, {160, 120}, {100, 75}, {402, 299}}) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " seed " + std::to_string(seed));
            const pc::Framebuffer fb = Lines(seed);
            const pc::Scaler scaler(640, 350, w, h);
            std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
            scaler.Scale(fb.Pixels().data(), pc::DefaultPalette(), {0, 0, w, h}, out.data(), w);
            int lost = 0;
            for (int sy = 0; sy < 350; ++sy) {
                for (int sx = 0; sx < 640; ++sx) {
                    if (fb.At(sx, sy) == 0) continue;
                    // The output rectangle this one source pixel can reach. Light anywhere inside
                    // it counts, since the pixel may be blended into several outputs.
                    const pc::Rect area = scaler.OutputOf({sx, sy, 1, 1});
                    bool light = false;
                    for (int y = area.top; y < area.Bottom(); ++y) {
                        for (int x = area.left; x < area.Right(); ++x) light |= out[y * w + x] != 0;
                    }
                    lost += light ? 0 : 1;
                }
            }
            // The losses are counted and checked once, so a failure gives one number for the
            // picture and not a message for each lost pixel.
            EXPECT_EQ(lost, 0);
        }
    }
}

TEST(ScalerTest, RedrawingWhatAChangeReachesGivesTheWholeNewPicture) {
    for (const auto& [w, h] : {std::pair{1280, 960}, {1000, 750}, {640, 480}, {300, 225}, {160, 120}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const pc::Scaler scaler(640, 350, w, h);
        pc::Framebuffer fb = Lines(7);
        std::vector<std::uint32_t> kept(static_cast<std::size_t>(w) * h), fresh(kept.size());
        scaler.Scale(fb.Pixels().data(), pc::DefaultPalette(), {0, 0, w, h}, kept.data(), w);
        // Forgets what drawing the first lines had marked as written. Without this the later call
        // would return their area too, and a rectangle too small for the new lines could go
        // unnoticed.
        fb.TakeWritten();
        fb.Line(100, 20, 101, 300, 15, 0xFFFF);
        fb.Line(639, 0, 600, 349, 9, 0xFFFF);
        const pc::Rect changed = scaler.OutputOf(fb.TakeWritten());
        scaler.Scale(fb.Pixels().data(), pc::DefaultPalette(), changed,
                     kept.data() + changed.top * w + changed.left, w);
        scaler.Scale(fb.Pixels().data(), pc::DefaultPalette(), {0, 0, w, h}, fresh.data(), w);
        EXPECT_EQ(kept, fresh);
    }
}

TEST(ScalerTest, FourThreeHasCentredBlackBars) {
    // The height limits: 500 * 4 / 3 gives 666 columns, and half of the 334 left over is 167. In
    // the next case the width limits: 800 * 3 / 4 is 600 rows, with 150 above and below.
    EXPECT_EQ(pc::FourThreeInside(1000, 500), (pc::Rect{167, 0, 666, 500}));
    EXPECT_EQ(pc::FourThreeInside(800, 900), (pc::Rect{0, 150, 800, 600}));
    pc::Framebuffer fb(640, 350);
    fb.Fill(15);
    const pc::Picture picture{640, 350, fb.Pixels().data(), &pc::DefaultPalette()};
    const auto image = pc::ScaleFourThree(picture, 1000, 500);
    // Row 250 is read on both sides of each edge: the picture covers columns 167 to 832, so 166
    // and 833 are the nearest black ones.
    for (int x : {0, 166, 833, 999}) EXPECT_EQ(image[250 * 1000 + x], 0u) << x;
    for (int x : {167, 500, 832}) EXPECT_EQ(image[250 * 1000 + x], 0xFFFFFFu) << x;
}

}  // namespace
