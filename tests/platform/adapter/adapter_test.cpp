#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/adapter/adapter.h"

namespace {

// A screen that keeps its copy only through the rectangles it is told
// changed, and checks the copy against every picture it is handed.
class CopyingScreen final : public pc::Screen {
public:
    explicit CopyingScreen(int* presents) : copy_(640 * 350, 9), presents_(presents) {}
    void Present(const pc::Picture& picture, std::int64_t) override { Check(picture); }
    void Update() override {}
    bool KeyWaiting() override { return false; }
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

// Time that passes only as it is read, a few microseconds a read, as in
// a poll that spins; and whatever a screen spends on top.
class SteppingClock final : public pc::Clock {
public:
    explicit SteppingClock(std::int64_t* now) : now_(now) {}
    std::int64_t Now() override { return *now_ += 3'000; }
    void Idle(std::int64_t) override {}
    void Spend(std::int64_t ns) override { *now_ += ns; }

private:
    std::int64_t* now_;
};

// Notes when it is handed each picture; its scan-out takes 30 microseconds.
class SlowScreen final : public pc::Screen {
public:
    SlowScreen(std::int64_t* now, std::vector<std::int64_t>* presents) : now_(now), presents_(presents) {}
    void Present(const pc::Picture&, std::int64_t) override {
        presents_->push_back(*now_);
        *now_ += 30'000;
    }
    void Update() override {}
    bool KeyWaiting() override { return false; }
    std::string Finish(const pc::Picture&) override { return {}; }

private:
    std::int64_t* now_;
    std::vector<std::int64_t>* presents_;
};

std::string Field(const std::string& report, const std::string& name) {
    std::istringstream in(report);
    std::string key, value;
    while (in >> key >> value) {
        if (key == name) return value;
    }
    return "";
}

// Each refresh is handed over once, at its retrace, and the delay reported
// runs to the end of the scan-out, when the status read returns.
TEST(AdapterTest, EachRefreshIsHandedOverAtItsRetraceAndTheDelayCountsTheScanOut) {
    std::int64_t now = 0;
    std::vector<std::int64_t> presents;
    std::vector<std::unique_ptr<pc::Screen>> screens;
    screens.push_back(std::make_unique<SlowScreen>(&now, &presents));
    pc::Adapter adapter(640, 350, std::make_unique<SteppingClock>(&now), std::move(screens));
    adapter.KeepPacing();
    const pc::Beam& beam = adapter.GetBeam();
    for (int refresh = 1; refresh <= 20; ++refresh) {
        adapter.VideoForWrite().Line(10 * refresh, 5, 300, 200, 15, 0xFFFF);
        while (beam.RetracesBegunBy(adapter.Now()) < refresh) adapter.ReadStatus();
        while (adapter.ReadStatus() != 0) {
        }
    }
    adapter.Finish();
    ASSERT_EQ(presents.size(), 20u);
    for (std::size_t i = 0; i < presents.size(); ++i) {
        const std::int64_t edge = beam.RetraceStart(static_cast<std::int64_t>(i) + 1);
        EXPECT_GE(presents[i], edge) << "refresh " << i + 1;
        EXPECT_LT(presents[i], edge + 10'000) << "refresh " << i + 1;
    }
    EXPECT_GE(std::stoll(Field(adapter.PacingReport(), "delay_median_ns")), 30'000);
}

// Time the test moves by hand: a poll that sees no change passes none.
class HandClock final : public pc::Clock {
public:
    explicit HandClock(std::int64_t* now) : now_(now) {}
    std::int64_t Now() override { return *now_; }
    void Idle(std::int64_t) override {}
    void Spend(std::int64_t ns) override { *now_ += ns; }

private:
    std::int64_t* now_;
};

// Notes the number of every refresh it is handed.
class RefreshLog final : public pc::Screen {
public:
    explicit RefreshLog(std::vector<std::int64_t>* refreshes) : refreshes_(refreshes) {}
    void Present(const pc::Picture&, std::int64_t refresh) override { refreshes_->push_back(refresh); }
    void Update() override {}
    bool KeyWaiting() override { return false; }
    std::string Finish(const pc::Picture&) override { return {}; }

private:
    std::vector<std::int64_t>* refreshes_;
};

// A host that held the program up past several retraces: the next status
// read hands over each of the refreshes passed, once and in order, on the
// ideal machine and on one whose work takes time.
TEST(AdapterTest, RefreshesPassedBeforeOneReadAreEachHandedOverOnceInOrder) {
    pc::Costs period;
    period.status_read = 1'000;
    period.line_call = 5'000;
    period.line_pixel = 100;
    for (const pc::Costs& costs : {pc::Costs{}, period}) {
        for (int passed : {1, 2, 5}) {
            SCOPED_TRACE(std::string(costs.Free() ? "ideal" : "timed") + ", " + std::to_string(passed) + " a read");
            std::int64_t now = 0;
            std::vector<std::int64_t> refreshes;
            std::vector<std::unique_ptr<pc::Screen>> screens;
            screens.push_back(std::make_unique<RefreshLog>(&refreshes));
            pc::Adapter adapter(640, 350, std::make_unique<HandClock>(&now), std::move(screens), costs);
            const pc::Beam& beam = adapter.GetBeam();
            std::vector<std::int64_t> expected;
            std::int64_t shown = 0;
            for (int batch = 0; batch < 4; ++batch) {
                adapter.VideoForWrite().Line(10 * batch, 5, 300, 200, 15, 0xFFFF);
                const std::int64_t last = shown + passed;
                // Inside retrace `last`, short of the next.
                now = std::max(now, beam.RetraceStart(last) + 10'000);
                adapter.ReadStatus();
                while (shown < last) expected.push_back(++shown);
                ASSERT_EQ(refreshes, expected);
            }
        }
    }
}

}  // namespace
