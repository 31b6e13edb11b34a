// The speed trainer's plan and the beat the user taps: plain logic, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

// The tempo change (percent, as the tempo slider) of pass `pass` of a loop, 1 for the
// first: `start` for the first `every` passes, then `step` percent nearer `target` for
// each further `every` passes, and `target` from the pass that reaches it on, never past
// it. A target below the start lowers the tempo the same way. Pass 0 counts as the first;
// a step or an every below 1 as 1.
int32_t SpeedTrainerTempo(int32_t start, int32_t step, int32_t every, int32_t target,
                          uint32_t pass);

// The beat heard at a tempo change of `tempoPercent` from the music's own, and back.
double BeatAtTempo(double ownBeatsPerMinute, int32_t tempoPercent);
double OwnBeat(double heardBeatsPerMinute, int32_t tempoPercent);

// The beat of taps on a key: the average interval of the last few taps of a run. A tap
// longer than MaxGapSeconds after the one before (or at a time before it) starts a new run.
class TTapTempo {
 public:
  static constexpr double MaxGapSeconds = 2.0;  // a beat slower than 30 per minute is no beat
  static constexpr std::size_t MaxTaps = 8;

  // A tap at `seconds` of a clock that goes forward. The beat of the run so far, in beats
  // per minute; 0 for the first tap of a run.
  double Tap(double seconds);
  // The beat of the run, 0 before its second tap.
  double BeatsPerMinute() const;
  void Reset() { FTaps.clear(); }

 private:
  std::deque<double> FTaps;
};
