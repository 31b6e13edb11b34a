/*
 * Table tests for the speed trainer's pure helpers. SpeedTrainerTempo gives the tempo percentage
 * for a pass number. BeatAtTempo and OwnBeat convert a beat between the file's own rate and what
 * is heard at a tempo percentage. TTapTempo turns tap times in seconds into beats per minute. Each
 * case runs under SCOPED_TRACE so a failure names its case.
 */
#include "playback/SpeedTrainer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(SpeedTrainerTest, TempoOfEachPass) {
  struct TCase {
    std::string Name;
    int32_t Start, Step, Every, Target;
    std::vector<int32_t> Tempos;  // of passes 1, 2, 3...
  };
  const TCase cases[] = {
      {"raised every pass", -20, 5, 1, 0, {-20, -15, -10, -5, 0, 0, 0}},
      {"raised every second pass", -20, 5, 2, 0, {-20, -20, -15, -15, -10, -10, -5, -5, 0, 0, 0}},
      {"a step past the target stops at it", -10, 7, 1, 5, {-10, -3, 4, 5, 5}},
      {"a target below the start lowers", 10, 4, 1, 0, {10, 6, 2, 0, 0}},
      {"the target at the start stays", 3, 5, 1, 3, {3, 3, 3}},
      {"the whole range in one step", -50, 50, 3, 50, {-50, -50, -50, 0, 0, 0, 50, 50}},
      {"a step and an every below 1 count as 1", 0, 0, 0, 2, {0, 1, 2, 2}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (size_t i = 0; i < c.Tempos.size(); ++i)
      EXPECT_EQ(SpeedTrainerTempo(c.Start, c.Step, c.Every, c.Target, static_cast<uint32_t>(i + 1)),
                c.Tempos[i])
          << "pass " << i + 1;
  }
  // Pass 0 is the first; a loop run for days neither overflows nor leaves the target.
  EXPECT_EQ(SpeedTrainerTempo(-20, 5, 1, 0, 0), -20);
  // Multiplying UINT32_MAX passes by a step of 50 would overflow int32, yet the result must still
  // be the target.
  EXPECT_EQ(SpeedTrainerTempo(-50, 50, 1, 50, UINT32_MAX), 50);
  EXPECT_EQ(SpeedTrainerTempo(50, 50, 1, -50, UINT32_MAX), -50);
}

TEST(SpeedTrainerTest, BeatHeardAtATempoAndBack) {
  EXPECT_DOUBLE_EQ(BeatAtTempo(120, 0), 120);
  // A percentage scales the beat: 120 × (1 − 0.30) = 84, and OwnBeat divides back, 84 / 0.7 = 120.
  EXPECT_DOUBLE_EQ(BeatAtTempo(120, -30), 84);  // 30 % slower
  EXPECT_DOUBLE_EQ(BeatAtTempo(120, 50), 180);
  EXPECT_DOUBLE_EQ(OwnBeat(84, -30), 120);
  EXPECT_DOUBLE_EQ(OwnBeat(BeatAtTempo(97.5, 17), 17), 97.5);
}

TEST(SpeedTrainerTest, TappedBeat) {
  struct TCase {
    std::string Name;
    std::vector<double> Taps;  // seconds
    double Beat;
  };
  const TCase cases[] = {
      {"one tap is no beat yet", {10}, 0},
      {"two taps half a second apart", {10, 10.5}, 120},
      {"uneven taps give their average", {0, 0.5, 0.9, 1.5}, 120},
      {"only the last eight count", {0, 1, 2, 2.5, 3, 3.5, 4, 4.5, 5, 5.5, 6}, 120},
      {"a long pause starts over", {0, 1, 2, 4.5, 5}, 120},
      {"a pause of a run's last tap starts over alone", {0, 0.5, 3}, 0},
      {"a clock that went back starts over", {5, 5.5, 1, 1.6}, 100},
      {"two taps at one time start over", {5, 5}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTapTempo tap;
    double last = -1;
    for (const double t : c.Taps) last = tap.Tap(t);
    EXPECT_NEAR(last, c.Beat, 1e-9);
    EXPECT_NEAR(tap.BeatsPerMinute(), c.Beat, 1e-9);
  }
  TTapTempo tap;
  tap.Tap(0);
  tap.Tap(1);
  // After Reset, a single tap is alone again and gives no beat.
  tap.Reset();
  EXPECT_EQ(tap.BeatsPerMinute(), 0);
  EXPECT_EQ(tap.Tap(1.5), 0);
}

}  // namespace
