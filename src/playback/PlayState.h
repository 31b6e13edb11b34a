// The transport's looks, the repeat modes and the decisions made from them; no window.
// Any thread (pure functions).
#pragma once

#include <optional>
#include <string>

// The four looks of the transport controls.
enum TPlayState { psPlaying = 0, psPlayingSection = 1, psPaused = 2, psStopped = 3 };

enum TRepeatMode { rmNone = 0, rmSection = 1, rmFile = 2, rmAll = 3 };

// The repeat-mode list's item index to the mode; any other index, none included, is rmNone.
TRepeatMode RepeatModeOfIndex(int itemIndex);

// The row to play when the file of row `playingIndex` has ended, or none (then stop).
std::optional<int> NextRowAfterEnd(TRepeatMode mode, int playingIndex, int rowCount);

// "+15%", "+0%", "-5%".
std::string TempoLabelText(int percent);
// "+1 semitones", "-3 semitones": no singular form.
std::string PitchLabelText(int semitones);
