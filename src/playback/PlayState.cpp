/*
 * Maps the repeat-mode list to modes, picks the row to play after a file ends, and formats the
 * tempo and pitch labels with an explicit sign.
 */
#include "playback/PlayState.h"

TRepeatMode RepeatModeOfIndex(int itemIndex) {
  switch (itemIndex) {
    case 1:
      return rmSection;
    case 2:
      return rmFile;
    case 3:
      return rmAll;
    default:
      return rmNone;
  }
}

std::optional<int> NextRowAfterEnd(TRepeatMode mode, int playingIndex, int rowCount) {
  // rmFile plays the same row again; every other mode moves on, and only rmAll wraps past the last
  // row to row 0. E.g. row 4 of 5 rows gives row 0 under rmAll, none under rmNone.
  int next = mode == rmFile ? playingIndex : playingIndex + 1;
  if (next > rowCount - 1) {
    if (mode != rmAll || rowCount == 0) return std::nullopt;
    next = 0;
  }
  // Rows removed in front of the playing one can leave the index below the list.
  if (next < 0) return std::nullopt;
  return next;
}

namespace {

std::string Signed(int value) {
  return (value >= 0 ? "+" : "") + std::to_string(value);
}

}  // namespace

std::string TempoLabelText(int percent) {
  return Signed(percent) + "%";
}

std::string PitchLabelText(int semitones) {
  return Signed(semitones) + " semitones";
}
