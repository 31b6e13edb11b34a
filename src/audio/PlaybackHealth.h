// How a playing channel keeps up with its output: what the benchmarks print and what the
// preview tells the user when the machine is too busy for the engine chosen.
//
// Threads: a plain value, copied out of the channel's counters on any thread.
#pragma once

#include <cstdint>

struct TPlaybackHealth {
  // Times the output found less audio ready than it asked for while playing (a run of
  // short blocks counts once), and how many of them came while the high engine was
  // chosen. Starting, seeking, pausing, a section's end and the file's end are none.
  uint32_t Underruns = 0;
  uint32_t HighEngineUnderruns = 0;
  // Output frames that were missing in them.
  int64_t MissedFrames = 0;
  // Whether the decoding thread got a priority above normal.
  bool RaisedPriority = false;
};
