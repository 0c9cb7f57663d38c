// The run compressor's streams, decoded by zlib itself.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/screens/terminal/runs_zlib.h"

namespace {

// Packs generated pixels and has zlib's own uncompress restore them, expecting three bytes a pixel
// in the order red, green, blue. The first test varies the picture's size and the kind of runs in
// it; the second checks how a picture is cut into pieces under a size limit. Both generators have
// fixed seeds, so a failure comes again on the next run.
TEST(RunsZlibTest, DecodesToThePixels) {
    std::mt19937 random(5);
    for (int pattern = 0; pattern < 5; ++pattern) {
        for (auto [w, h] : {std::pair{1, 1}, std::pair{7, 3}, std::pair{300, 2}, std::pair{90, 90}, std::pair{1000, 30},
                            std::pair{1500, 1000}}) {
            SCOPED_TRACE(std::to_string(pattern) + ": " + std::to_string(w) + "x" + std::to_string(h));
            // Rows lie three pixels further apart than they are wide, and the gap is filled like
            // the rest. With w = 7 the second row starts at index 10; a compressor that took rows
            // as adjoining would send the gap's pixels too.
            const int stride = w + 3;
            std::vector<std::uint32_t> pixels(static_cast<std::size_t>(stride) * h);
            for (auto& p : pixels) {
                switch (pattern) {
                    case 0: p = 0; break;                                        // one long run
                    case 1: p = random() % 40 == 0 ? 0xFFFFFFu : 0; break;        // sparse lines
                    case 2: p = random() & 0xFFFFFFu; break;                      // no runs at all
                    // Gives 0, 0x405060 or 0x80A0C0; doubling carries nothing from one colour into
                    // the next.
                    case 3: p = (random() % 3) * 0x405060u; break;                // short runs of colours
                    default: p = random() % 500 == 0 ? 0x123456u : 0xFEDCBAu; break;  // long runs, not black
                }
            }
            const std::vector<unsigned char> z = pc::RunsZlib(pixels.data(), w, h, stride);
            std::vector<unsigned char> raw(static_cast<std::size_t>(w) * h * 3 + 1);
            // Goes in as the room in raw and comes out as the length decoded.
            uLongf size = raw.size();
            ASSERT_EQ(uncompress(raw.data(), &size, z.data(), z.size()), Z_OK);
            ASSERT_EQ(size, static_cast<uLongf>(w) * h * 3);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const std::uint32_t p = pixels[static_cast<std::size_t>(y) * stride + x];
                    const unsigned char* q = raw.data() + (static_cast<std::size_t>(y) * w + x) * 3;
                    ASSERT_EQ(static_cast<std::uint32_t>(q[0] << 16 | q[1] << 8 | q[2]), p) << x << "," << y;
                }
            }
            if (pattern == 0) {
                // The 20 is for the smallest pictures, where w * h / 50 is 0 and the stream's
                // header and checksum still need room.
                EXPECT_LT(z.size(), static_cast<std::size_t>(w) * h / 50 + 20);
            }
        }
    }
}

TEST(RunsZlibTest, PiecesOfWholeRowsEachWithinTheLimit) {
    std::mt19937 random(9);
    const int w = 200, h = 120;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
    for (auto& p : pixels) p = random() % 7 == 0 ? random() & 0xFFFFFFu : 0;
    for (std::size_t most : {std::size_t{100}, std::size_t{3072}, std::size_t{1} << 20}) {
        SCOPED_TRACE(most);
        int next = 0, pieces = 0;
        pc::RunsZlibPieces(pixels.data(), w, h, w, most, [&](int first, int rows, const std::vector<unsigned char>& z) {
            ++pieces;
            EXPECT_EQ(first, next) << "in order, none left out";
            next = first + rows;
            // A row is never divided, so a piece of one row may pass the limit: 200 pixels are 600
            // bytes raw, against a limit of 100.
            if (rows > 1) {
                EXPECT_LE(z.size(), most);
            }
            std::vector<unsigned char> raw(static_cast<std::size_t>(w) * rows * 3);
            uLongf size = raw.size();
            // Each piece must decode alone, as a complete stream. A failed ASSERT leaves only this
            // callback, not the test.
            ASSERT_EQ(uncompress(raw.data(), &size, z.data(), z.size()), Z_OK);
            ASSERT_EQ(size, raw.size());
            for (int i = 0; i < w * rows; ++i) {
                const std::uint32_t p = pixels[static_cast<std::size_t>(first) * w + i];
                ASSERT_EQ(static_cast<std::uint32_t>(raw[i * 3] << 16 | raw[i * 3 + 1] << 8 | raw[i * 3 + 2]), p);
            }
        });
        EXPECT_EQ(next, h);
        // The picture is 72,000 bytes raw, so a limit of 1,048,576 takes it in one piece while the
        // two smaller limits must split it.
        EXPECT_EQ(pieces > 1, most < (std::size_t{1} << 20));
    }
}

}  // namespace
