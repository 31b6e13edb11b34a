/*
 * Checks the pure playback rules: the repeat mode each combo index gives, the row that follows the
 * end of a file under each mode, and the text of the tempo and pitch slider labels.
 */
#include <gtest/gtest.h>

#include "playback/PlayState.h"

namespace {

TEST(PlayState, RepeatModeOfIndex) {
  EXPECT_EQ(RepeatModeOfIndex(-1), rmNone);
  EXPECT_EQ(RepeatModeOfIndex(0), rmNone);
  EXPECT_EQ(RepeatModeOfIndex(1), rmSection);
  EXPECT_EQ(RepeatModeOfIndex(2), rmFile);
  EXPECT_EQ(RepeatModeOfIndex(3), rmAll);
  // Any index outside 1 to 3, below or past the list, gives rmNone.
  EXPECT_EQ(RepeatModeOfIndex(4), rmNone);
}

TEST(PlayState, NextRowAfterTheEndOfAFile) {
  struct Case {
    TRepeatMode mode;
    int playing, count;
    // The row to play after the end of row `playing` among `count` rows; nullopt means playback
    // stops.
    std::optional<int> next;
  } cases[] = {
      {rmNone, 2, 5, 3},
      {rmNone, 4, 5, std::nullopt},  // last row: stop
      {rmSection, 2, 5, 3},
      {rmSection, 4, 5, std::nullopt},
      {rmFile, 2, 5, 2},
      {rmFile, 4, 3, std::nullopt},  // the row was removed
      {rmAll, 2, 5, 3},
      {rmAll, 4, 5, 0},             // wraps to the first row
      {rmAll, 0, 0, std::nullopt},  // only an empty list stops
      {rmAll, 7, 3, 0},
  };
  // The streamed mode, row and count name the failing case, which EXPECT_EQ on two optionals would
  // not show.
  for (const auto& c : cases)
    EXPECT_EQ(NextRowAfterEnd(c.mode, c.playing, c.count), c.next)
        << c.mode << " " << c.playing << " " << c.count;
}

TEST(PlayState, SliderLabels) {
  EXPECT_EQ(TempoLabelText(0), "+0%");
  EXPECT_EQ(TempoLabelText(15), "+15%");
  EXPECT_EQ(TempoLabelText(-5), "-5%");
  // Zero carries a plus sign too, and the unit stays plural for one.
  EXPECT_EQ(PitchLabelText(0), "+0 semitones");
  EXPECT_EQ(PitchLabelText(1), "+1 semitones");
  EXPECT_EQ(PitchLabelText(-10), "-10 semitones");
  EXPECT_EQ(PitchLabelText(10), "+10 semitones");
}

}  // namespace
