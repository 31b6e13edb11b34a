/*
 * Pure arithmetic: the speed trainer's stepped tempo plan, the beat heard versus the music's own
 * beat, and a tap counter that keeps recent tap times in a deque.
 */
#include "playback/SpeedTrainer.h"

#include <algorithm>

int32_t SpeedTrainerTempo(int32_t start, int32_t step, int32_t every, int32_t target,
                          uint32_t pass) {
  // In 64 bits: a loop left running for days counts passes by the million.
  const int64_t steps = (int64_t{std::max<uint32_t>(pass, 1)} - 1) / std::max(every, 1);
  // For example, with start 0, step 5, every 2, target 20 and pass 5: steps is (5-1)/2 = 2, change
  // is 10, and the tempo is 10.
  const int64_t change = steps * std::max(step, 1);
  if (target >= start) return static_cast<int32_t>(std::min<int64_t>(start + change, target));
  return static_cast<int32_t>(std::max<int64_t>(start - change, target));
}

double BeatAtTempo(double ownBeatsPerMinute, int32_t tempoPercent) {
  // At -25 percent, a beat of 120 is heard as 90; OwnBeat divides by the same factor to get back
  // to 120.
  return ownBeatsPerMinute * (1 + tempoPercent / 100.0);
}

double OwnBeat(double heardBeatsPerMinute, int32_t tempoPercent) {
  return heardBeatsPerMinute / (1 + tempoPercent / 100.0);
}

double TTapTempo::Tap(double seconds) {
  if (!FTaps.empty() && (seconds <= FTaps.back() || seconds - FTaps.back() > MaxGapSeconds))
    FTaps.clear();
  FTaps.push_back(seconds);
  if (FTaps.size() > MaxTaps) FTaps.pop_front();
  return BeatsPerMinute();
}

double TTapTempo::BeatsPerMinute() const {
  if (FTaps.size() < 2) return 0;
  return 60.0 * static_cast<double>(FTaps.size() - 1) / (FTaps.back() - FTaps.front());
}
