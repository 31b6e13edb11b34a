/*
 * Checks the remaining-time estimate, the elapsed and estimated time text, and the progress
 * percentage against worked numbers and their edge cases.
 */
#include "conversion/ProgressEstimate.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgressEstimateTest, QuarterDoneAfter65Seconds) {
  // 1000 of 4000 done in 65 s leaves 3000, so 65 × 3000 / 1000 = 195 s remain.
  EXPECT_EQ(EstimateRemainingSeconds(4000, 1000, 65), 195);
  EXPECT_EQ(ProgressTimeText(65, 195), "Time elapsed: 01:05, estimated: 03:15");
}

TEST(ProgressEstimateTest, EstimateEdges) {
  EXPECT_EQ(EstimateRemainingSeconds(4000, 0, 30), 0);     // nothing pulled yet
  EXPECT_EQ(EstimateRemainingSeconds(4000, 5000, 30), 0);  // more than expected
  EXPECT_EQ(EstimateRemainingSeconds(0, 5000, 30), 0);
  // A third done in 10 s leaves two thirds, so 20 s remain.
  EXPECT_EQ(EstimateRemainingSeconds(3, 1, 10), 20);
  EXPECT_EQ(ProgressTimeText(3725, 0), "Time elapsed: 01:02:05, estimated: 00:00");
}

TEST(ProgressEstimateTest, PositionTruncatesAndCaps) {
  EXPECT_EQ(ProgressPosition(999, 1000), 99);
  EXPECT_EQ(ProgressPosition(250, 1000), 25);
  EXPECT_EQ(ProgressPosition(1500, 1000), 100);
  EXPECT_EQ(ProgressPosition(0, 1000), 0);
  EXPECT_EQ(ProgressPosition(int64_t{3} << 40, int64_t{6} << 40), 50);  // no 64-bit overflow
  // A total of zero gives no position at all, not a percentage.
  EXPECT_EQ(ProgressPosition(10, 0), std::nullopt);
}

}  // namespace
