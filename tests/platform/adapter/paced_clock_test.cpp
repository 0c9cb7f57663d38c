// The paced clock through the program's own retrace wait, on a host clock
// of the test's: a host that wakes the thread late, and frames that take as
// long as the test says.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include "display/graph.h"
#include "platform/adapter/adapter.h"
#include "platform/adapter/beam.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/run_program.h"

namespace {

constexpr std::int64_t kTolerance = pc::kPacingToleranceNs;

constexpr std::int64_t kOrigin = 5'000'000'000;  // the host's time when the clock is made: any will do

// The host's time moves only when the thread sleeps (it wakes `late` after
// the time asked for) and when a frame takes time. Past `most_sleeps` it
// wakes on time, so that a wait that would never end fails instead.
struct FakeHost {
    std::int64_t now = kOrigin;
    std::int64_t late = 0;
    int sleeps = 0;
    int most_sleeps = 1'000'000;
};

class FakeTimer final : public pc::HostTimer {
public:
    explicit FakeTimer(FakeHost* host) : host_(host) {}
    std::int64_t Now() override { return host_->now; }
    void SleepUntil(std::int64_t ns) override {
        if (++host_->sleeps == host_->most_sleeps) {
            ADD_FAILURE() << "a wait took more than " << host_->most_sleeps << " sleeps";
            host_->late = 0;
        }
        host_->now = std::max(host_->now, ns) + host_->late;
    }

private:
    FakeHost* host_;
};

const pc::Beam kBeam;

class PacedClockTest : public ::testing::Test {
protected:
    void Open(const std::string& report = "") {
        pc::Settings settings = testing_support::Headless();
        settings.clock = pc::ClockKind::Real;
        settings.pacing_report = report;
        ASSERT_TRUE(pc::Machine::Get().Open(9, 1, settings, pc::MakePacedClock(std::make_unique<FakeTimer>(&host_))));
    }
    // vwait, then the frame's work.
    std::int64_t Frame(std::int64_t work_ns) {
        vwait();
        const std::int64_t at = Adapter().Now();
        host_.now += work_ns;
        return at;
    }
    static pc::Adapter& Adapter() { return pc::Machine::Get().GetAdapter(); }

    FakeHost host_;
};

// However late the host wakes the thread, up to most of a refresh, the
// port answers exactly at the retrace and no refresh is lost; each wait
// takes one sleep, to the edge.
TEST_F(PacedClockTest, LateWakeUpsStillReturnAtEachEdge) {
    for (std::int64_t late : {100'000L, 1'000'000L, kTolerance - 1, kTolerance + 1, 10'000'000L}) {
        SCOPED_TRACE(late);
        host_ = FakeHost{};
        host_.late = late;
        host_.most_sleeps = 100;
        Open();
        for (std::int64_t n = 1; n <= 50; ++n) {
            ASSERT_EQ(Frame(50'000), kBeam.RetraceStart(n)) << "refresh " << n;
        }
        EXPECT_EQ(host_.sleeps, 50);
    }
}

// A frame that ends more than the tolerance after the next retrace began
// misses it, as on the PC, and only it: the beam goes on from the host's
// time and the next frames are on their edges again. One that ends sooner
// is drawn at that retrace, late.
TEST_F(PacedClockTest, SlowFrameMissesOnlyTheRetracesItOverran) {
    const std::int64_t refresh = kBeam.RetraceStart(2) - kBeam.RetraceStart(1);
    const std::int64_t late = 100'000;
    struct Case {
        std::int64_t ends;  // the slow frame's end, after the next retrace began
        std::int64_t missed;
    };
    for (const Case& c : {
             Case{-1'000'000, 0},
             Case{30'000, 0},  // inside that retrace
             Case{kTolerance - 1'000, 0},
             Case{kTolerance + 1'000, 1},
             Case{kTolerance + 100'000, 1},
             Case{refresh * 3 / 2, 2},
             Case{refresh * 9, 9},  // just as a retrace begins: that one is drawn
         }) {
        SCOPED_TRACE(c.ends);
        host_ = FakeHost{};
        host_.late = late;
        Open();
        ASSERT_EQ(Frame(50'000), kBeam.RetraceStart(1));
        ASSERT_EQ(Frame(refresh - late + c.ends), kBeam.RetraceStart(2));
        for (std::int64_t n = 3; n <= 6; ++n) {
            ASSERT_EQ(Frame(50'000), kBeam.RetraceStart(n + c.missed)) << "refresh " << n;
        }
    }
}

// What the program does between setting the mode and its first wait (a
// window that takes a while to open) is no slow frame: the beam starts
// with that wait, and the first refresh is the first frame's.
TEST_F(PacedClockTest, StartUpBeforeTheFirstWaitLosesNoRefresh) {
    for (std::int64_t start_up : {0L, kTolerance + 1, 300'000'000L}) {
        SCOPED_TRACE(start_up);
        host_ = FakeHost{};
        Open();
        host_.now += start_up;
        for (std::int64_t n = 1; n <= 5; ++n) {
            ASSERT_EQ(Frame(50'000), kBeam.RetraceStart(n)) << "refresh " << n;
        }
        EXPECT_EQ(host_.now - kOrigin - start_up, kBeam.RetraceStart(5) + 50'000);
    }
}

// A screen whose own work falls behind once (a recording with a full
// queue): its Present of refresh 4 takes `held` of the host's time, and
// says so or not.
class HoldingScreen final : public pc::Screen, public pc::RunHolder {
public:
    HoldingScreen(FakeHost* host, std::int64_t held, bool says) : host_(host), held_(held), says_(says) {}
    void Present(const pc::Picture&, std::int64_t refresh) override {
        if (refresh != 4) return;
        host_->now += held_;
        if (says_) pending_ += held_;
    }
    void Update() override {}
    bool KeyWaiting() override { return false; }
    std::int64_t TakeHeldNs() override { return std::exchange(pending_, 0); }
    std::string Finish(const pc::Picture&) override { return {}; }
    pc::ScreenParts Parts() override { return {nullptr, this, nullptr}; }

private:
    FakeHost* host_;
    std::int64_t held_;
    bool says_;
    std::int64_t pending_ = 0;
};

// The machine waits for a screen that holds it back: no refresh passes for
// it, however long, or else each refresh missed would be one more for the
// recording to catch up with. A screen that is only slow and says nothing
// is a frame too slow, as before.
TEST(PacedClockHoldTest, TimeAScreenHoldsTheRunBackPassesNoRefresh) {
    const std::int64_t refresh = kBeam.RetraceStart(2) - kBeam.RetraceStart(1);
    struct Case {
        std::int64_t held;
        bool says;
        std::int64_t missed;
    };
    for (const Case& c : {Case{kTolerance + 1'000, true, 0}, Case{refresh * 20, true, 0},
                          Case{refresh * 3 + kTolerance * 2, false, 3}}) {
        SCOPED_TRACE(c.held);
        FakeHost host;
        std::vector<std::unique_ptr<pc::Screen>> screens;
        screens.push_back(std::make_unique<HoldingScreen>(&host, c.held, c.says));
        pc::Adapter adapter(640, 350, pc::MakePacedClock(std::make_unique<FakeTimer>(&host)), std::move(screens));
        for (std::int64_t frame = 1; frame <= 10; ++frame) {
            // Waits for the retrace to end, then for the next one to begin, as vwait does.
            while (adapter.ReadStatus() != 0) {
            }
            while (adapter.ReadStatus() == 0) {
            }
            ASSERT_EQ(adapter.Now(), kBeam.RetraceStart(frame <= 4 ? frame : frame + c.missed)) << "frame " << frame;
        }
    }
}

// Notes the host's time at each refresh handed to it.
class HostTimedScreen final : public pc::Screen {
public:
    HostTimedScreen(FakeHost* host, std::vector<std::pair<std::int64_t, std::int64_t>>* shown)
        : host_(host), shown_(shown) {}
    void Present(const pc::Picture&, std::int64_t refresh) override { shown_->push_back({refresh, host_->now}); }
    void Update() override {}
    bool KeyWaiting() override { return false; }
    std::string Finish(const pc::Picture&) override { return {}; }

private:
    FakeHost* host_;
    std::vector<std::pair<std::int64_t, std::int64_t>>* shown_;
};

// A period machine that computes for 150 ms between two retraces shows
// each refresh in between when the host's clock reaches it, not at once
// when the work is done, and its picture 150 ms later.
TEST(PacedClockPeriodTest, EachRefreshIsShownWhenTheHostReachesIt) {
    FakeHost host;
    std::vector<std::pair<std::int64_t, std::int64_t>> shown;
    std::vector<std::unique_ptr<pc::Screen>> screens;
    screens.push_back(std::make_unique<HostTimedScreen>(&host, &shown));
    pc::Costs costs;
    costs.sine = 30'000;
    pc::Adapter adapter(640, 350, pc::MakePacedClock(std::make_unique<FakeTimer>(&host)), std::move(screens), costs);
    while (adapter.ReadStatus() == 0) {
    }
    const std::int64_t start = adapter.Now();
    ASSERT_EQ(start, kBeam.RetraceStart(1));
    adapter.Spend(pc::Work::Sine, 5'000);  // 150 ms of work
    adapter.Line(0, 0, 639, 0, 15, 0xFFFF);
    const std::int64_t refreshes = kBeam.RetracesBegunBy(start + 150'000'000);
    ASSERT_EQ(static_cast<std::int64_t>(shown.size()), refreshes);
    for (std::size_t i = 1; i < shown.size(); ++i) {
        const auto [refresh, at] = shown[i];
        EXPECT_EQ(at - kOrigin, kBeam.RetraceStart(refresh)) << "refresh " << refresh;
    }
    EXPECT_EQ(shown.back().first, refreshes);
}

std::int64_t Field(const std::string& report, const std::string& name) {
    std::istringstream in(testing_support::ReadFile(report));
    std::string key;
    long long value = 0;
    while (in >> key >> value) {
        if (key == name) return value;
    }
    return -1;
}

// 100,000 refreshes with the host late by up to the tolerance and frames of
// up to 5 ms: every frame on its edge, and the last shown no later than
// the host's own lateness, which the pacing report gives.
TEST_F(PacedClockTest, NoDriftOverAHundredThousandRefreshes) {
    const std::string report = testing_support::MakeTempDir() + "/pacing";
    Open(report);
    std::mt19937_64 random(15);
    std::int64_t latest = 0;
    for (std::int64_t n = 1; n <= 100'000; ++n) {
        host_.late = static_cast<std::int64_t>(random() % kTolerance);
        latest = std::max(latest, host_.late);
        const std::int64_t edge = Frame(0);
        ASSERT_EQ(edge, kBeam.RetraceStart(n)) << "refresh " << n;
        ASSERT_EQ(host_.now - kOrigin - edge, host_.late) << "refresh " << n;
        host_.now += static_cast<std::int64_t>(random() % 5'000'000);
    }
    pc::Machine::Get().EndRun();
    EXPECT_EQ(Field(report, "frames"), 100'000);
    EXPECT_EQ(Field(report, "lateness_max_ns"), latest);
    EXPECT_GT(Field(report, "lateness_median_ns"), kTolerance / 2 - 20'000);
    EXPECT_LT(Field(report, "lateness_median_ns"), kTolerance / 2 + 20'000);
    EXPECT_EQ(Field(report, "last_shown_ns"), kBeam.RetraceStart(100'000) + host_.late);
    EXPECT_EQ(Field(report, "lateness_us_0_5") + Field(report, "lateness_us_5_10") +
                  Field(report, "lateness_us_10_20") + Field(report, "lateness_us_20_50") +
                  Field(report, "lateness_us_50_100") + Field(report, "lateness_us_100_200") +
                  Field(report, "lateness_us_200_500") + Field(report, "lateness_us_500_1000") +
                  Field(report, "lateness_us_1000_2000"),
              100'000);
}

}  // namespace
