// The queue between the retrace and the recording thread: every picture
// arrives once, in order, whole, though only what changed was copied.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/host/frame_queue.h"
#include "tests/support/child.h"
#include "tests/support/wait.h"

namespace {

TEST(FrameQueueTest, EveryPictureArrivesInOrderAndWholeThoughOnlyChangesAreCopied) {
    constexpr int kWidth = 16, kHeight = 8, kPictures = 60;
    std::vector<std::vector<std::uint8_t>> pushed;
    std::vector<std::vector<std::uint8_t>> seen;
    std::vector<std::int64_t> refreshes;
    {
        // Room for two: the pusher must wait for a slow recorder now and then.
        pc::FrameQueue queue(kWidth, kHeight,
                             [&](const pc::Picture& p, std::int64_t refresh) {
                                 // Slow on purpose, now and then: the behaviour under test.
                                 if (refresh % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                 seen.emplace_back(p.pixels, p.pixels + kWidth * kHeight);
                                 refreshes.push_back(refresh);
                             },
                             2);
        std::vector<std::uint8_t> picture(kWidth * kHeight, 0);
        for (int i = 0; i < kPictures; ++i) {
            // One pixel changes, or none (a refresh that shows the same).
            pc::Rect changed{};
            if (i % 3 != 2) {
                const int x = (i * 5) % kWidth, y = (i * 3) % kHeight;
                picture[y * kWidth + x] = static_cast<std::uint8_t>(i % 15 + 1);
                changed = {x, y, 1, 1};
            }
            pushed.push_back(picture);
            queue.Push(pc::Picture{kWidth, kHeight, picture.data(), &pc::DefaultPalette(), changed}, i + 1);
        }
        queue.Drain();
    }
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kPictures));
    for (int i = 0; i < kPictures; ++i) {
        EXPECT_EQ(refreshes[i], i + 1);
        EXPECT_EQ(seen[i], pushed[i]) << i;
    }
}

// A push that waits for room says how long it waited, once: the machine
// waits with it, and the time must not count as refreshes passed.
TEST(FrameQueueTest, APushThatWaitsForRoomSaysHowLong) {
    std::atomic<bool> recording = false, release = false;
    pc::FrameQueue queue(4, 4,
                         [&](const pc::Picture&, std::int64_t) {
                             recording = true;
                             release.wait(false);
                         },
                         1);
    std::vector<std::uint8_t> picture(16, 0);
    const pc::Picture still{4, 4, picture.data(), &pc::DefaultPalette(), {}};
    queue.Push(still, 1);
    EXPECT_EQ(queue.TakeWaitedNs(), 0);
    // The worker keeps the one slot until the first is recorded, and holds
    // it for 50 ms once the next push waits for it (this thread asleep).
    ASSERT_TRUE(testing_support::WaitUntil(10000, [&] { return recording.load(); }));
    const pid_t pusher = gettid();
    std::thread releaser([&] {
        testing_support::WaitUntil(10000, [&] { return testing_support::ProcessState(pusher) == 'S'; }, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the slow recorder, on purpose
        release = true;
        release.notify_all();
    });
    queue.Push(still, 2);
    releaser.join();
    EXPECT_GE(queue.TakeWaitedNs(), 50'000'000);
    EXPECT_EQ(queue.TakeWaitedNs(), 0);
    queue.Drain();
}

}  // namespace
