#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/adapter.h"

namespace {

// A screen that keeps its copy only through the rectangles it is told
// changed, and checks the copy against every picture it is handed.
class CopyingScreen final : public pc::Screen {
public:
    explicit CopyingScreen(int* presents) : copy_(640 * 350, 9), presents_(presents) {}
    void Present(const pc::Picture& picture, std::int64_t) override { Check(picture); }
    std::string Finish(const pc::Picture& last) override {
        Check(last);
        return {};
    }

private:
    void Check(const pc::Picture& picture) {
        pc::CopyRect(picture.pixels, copy_.data(), picture.width, picture.Changed());
        ++*presents_;
        ASSERT_TRUE(std::equal(copy_.begin(), copy_.end(), picture.pixels)) << "picture " << *presents_;
    }
    std::vector<std::uint8_t> copy_;
    int* presents_;
};

TEST(AdapterTest, EveryPictureSaysWhereItDiffersFromTheOneBefore) {
    int presents = 0;
    std::vector<std::unique_ptr<pc::Screen>> screens;
    screens.push_back(std::make_unique<CopyingScreen>(&presents));
    pc::Adapter adapter(640, 350, pc::MakeVirtualClock(), std::move(screens));
    std::mt19937 random(3);
    for (int step = 0; step < 400; ++step) {
        // Now and then several refreshes pass between writes.
        for (int reads = static_cast<int>(random() % 5); reads > 0; --reads) adapter.ReadStatus();
        pc::Framebuffer& video = adapter.VideoForWrite();
        if (random() % 8 == 0) {
            video.Fill(static_cast<std::uint8_t>(random() % 2));
        } else {
            video.Line(random() % 700, random() % 400, random() % 700, random() % 400,
                       static_cast<std::uint8_t>(random() % 16), 0xFFFF);
        }
    }
    adapter.Finish();
    EXPECT_GT(presents, 100);
}

}  // namespace
