/*
 * Checks that vwait returns at the start of a retrace that had not yet begun when it was called,
 * by comparing the adapter's clock with the times Beam computes. Most tests open the machine
 * headless at a chosen time, which makes exact equality possible.
 */
#include <gtest/gtest.h>

#include "display/graph.h"
#include "platform/adapter/beam.h"
#include "tests/support/machine_fixture.h"

namespace {

using testing_support::OpenHeadless;

std::int64_t Now() { return pc::Machine::Get().GetAdapter().Now(); }

TEST(VwaitTest, BetweenRetracesReturnsAtTheStartOfTheNext) {
    OpenHeadless(1'000'000);
    vwait();
    EXPECT_EQ(Now(), pc::Beam().RetraceStart(1));
    EXPECT_TRUE(pc::Beam().InRetrace(Now()));
}

TEST(VwaitTest, MidRetraceWaitsForTheFollowingRetrace) {
    const pc::Beam beam;
    // Starting inside retrace 3 must not count as having waited for it.
    OpenHeadless(beam.RetraceStart(3) + 30'000);
    vwait();
    EXPECT_EQ(Now(), beam.RetraceStart(4));
}

TEST(VwaitTest, OneReturnPerRetraceAndNoneMissed) {
    const pc::Beam beam;
    OpenHeadless();
    for (std::int64_t n = 1; n <= 600; ++n) {
        vwait();
        ASSERT_EQ(Now(), beam.RetraceStart(n));
    }
}

TEST(VwaitTest, RealClockNeverReturnsTwiceInOneRetrace) {
    pc::Settings settings = testing_support::Headless();
    settings.clock = pc::ClockKind::Real;
    ASSERT_TRUE(pc::Machine::Get().Open(9, 1, settings));
    const pc::Beam beam;
    std::int64_t previous = -1;
    for (int i = 0; i < 5; ++i) {
        vwait();
        const std::int64_t refresh = beam.RetracesBegunBy(Now());
        // Real time may let several retraces pass between calls, so the number need only grow, not
        // grow by one.
        EXPECT_GT(refresh, previous);
        previous = refresh;
    }
}

TEST(StatusPortTest, OnlyTheStatusRegisterIsWired) {
    OpenHeadless();
    // Bit 3, the vertical retrace flag, may be either value at this moment, so it is masked out.
    EXPECT_EQ(ReadPort(0x3DA) & ~8, 0);
    EXPECT_EQ(ReadPort(0x3C0), 0xFF);
}

}  // namespace
