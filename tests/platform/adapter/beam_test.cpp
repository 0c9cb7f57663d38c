/*
 * Checks the beam's arithmetic on plain nanosecond counts, with no clock or screen involved.
 * Retraces are numbered from 1, and RetracesBegunBy must undo RetraceStart at the exact nanosecond
 * of an edge. A retrace includes its first nanosecond and excludes its end, which is the instant
 * NextChange gives from inside it.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/adapter/beam.h"

namespace {

TEST(BeamTest, RefreshOfThe350LineMode) {
    const pc::Beam beam;
    EXPECT_NEAR(beam.RefreshHz(), 70.086, 0.001);
    EXPECT_EQ(beam.RefreshNs(), 14'268'123);
    // The retrace begins at line 387 and lasts two lines of 800 dots.
    const std::int64_t start = beam.RetraceStart(1);
    EXPECT_EQ(start, 1'175'770);  // from line 350 to 387: ceil(37 * 800 / 25.175 MHz)
    EXPECT_FALSE(beam.InRetrace(start - 1));
    EXPECT_TRUE(beam.InRetrace(start));
    const std::int64_t end = beam.NextChange(start);
    // Two lines are 1600 dots, and 1600 / 25.175 MHz is about 63,555 ns.
    EXPECT_NEAR(static_cast<double>(end - start), 63'555.0, 1.0);
    EXPECT_FALSE(beam.InRetrace(end));
    EXPECT_TRUE(beam.InRetrace(end - 1));
    EXPECT_EQ(beam.NextChange(end), beam.RetraceStart(2));
}

TEST(BeamTest, CountsRetracesAndStaysExactOverLongRuns) {
    const pc::Beam beam;
    EXPECT_EQ(beam.RetracesBegunBy(0), 0);
    // A period rounded to whole nanoseconds can be off by half of one, so a billion added up could
    // drift half a second, some 35 refreshes.
    for (std::int64_t n : {1, 2, 255, 256, 257, 701, 1'000'000'000}) {
        const std::int64_t t = beam.RetraceStart(n);
        EXPECT_EQ(beam.RetracesBegunBy(t), n) << n;
        EXPECT_EQ(beam.RetracesBegunBy(t - 1), n - 1) << n;
        EXPECT_TRUE(beam.InRetrace(t)) << n;
        EXPECT_FALSE(beam.InRetrace(t - 1)) << n;
    }
}

// The scripted keystroke may name any retrace up to the last whose time
// fits 64-bit nanoseconds, in every mode.
TEST(BeamTest, TheLastTimedRetraceIsTheLastWhoseTimeFits) {
    for (int rows : {200, 350, 480}) {
        SCOPED_TRACE(rows);
        const pc::Beam beam(pc::TimingForRows(rows));
        const std::int64_t last = beam.LastTimedRetrace();
        const std::int64_t t = beam.RetraceStart(last);
        EXPECT_GT(t, beam.RetraceStart(last - 1));
        EXPECT_EQ(beam.RetracesBegunBy(t), last);
        // Less than one refresh is left below the 64-bit limit, so one more would not fit.
        EXPECT_LT(std::numeric_limits<std::int64_t>::max() - t, beam.RefreshNs());
    }
    EXPECT_EQ(pc::Beam().LastTimedRetrace(), 646'432'046'292);
}

TEST(BeamTest, OtherModesHaveTheirOwnTiming) {
    EXPECT_NEAR(pc::Beam(pc::TimingForRows(480)).RefreshHz(), 59.94, 0.01);
    EXPECT_NEAR(pc::Beam(pc::TimingForRows(200)).RefreshHz(), 70.086, 0.001);
}

}  // namespace
