// The figures the progress window shows, computed without a window. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Per cent of `expected` that `done` is, truncated and capped at 100 (an expected amount
// that was too small shows as a full bar). Nothing when `expected` is 0: the bar then
// keeps its position.
std::optional<int> ProgressPosition(int64_t done, int64_t expected);

// Seconds still needed when the rest goes at the average speed so far; 0 before the
// first byte and once more than the expected total is done.
int32_t EstimateRemainingSeconds(int64_t totalBytes, int64_t totalDone, int32_t elapsedSeconds);

// "Time elapsed: 01:05, estimated: 03:15".
std::string ProgressTimeText(int32_t elapsedSeconds, int32_t remainingSeconds);
