// How a section is played over and over: the pause between passes and the count-in.
//
// Threads: a plain value, copied between threads by whoever hands it over.
#pragma once

#include <cstdint>

struct TLoopOptions {
  uint32_t GapMs = 0;             // silence between passes, 0..10000
  int CountInClicks = 0;          // clicks before a pass at the loop's beat; 0: none
  bool CountInEveryPass = false;  // else before the first pass only
  double BeatsPerMinute = 0;      // the music's beat at its own tempo; 0: not known, no clicks

  bool operator==(const TLoopOptions&) const = default;
};
