/*
 * Turns byte counts and seconds into the bar's position, the time left and its text, each clamped
 * into range.
 */
#include "conversion/ProgressEstimate.h"

#include <algorithm>
#include <limits>

#include "util/TimeText.h"

std::optional<int> ProgressPosition(int64_t done, int64_t expected) {
  if (expected == 0) return std::nullopt;
  const double percent = static_cast<double>(done) * 100.0 / static_cast<double>(expected);
  return static_cast<int>(std::clamp(percent, 0.0, 100.0));
}

int32_t EstimateRemainingSeconds(int64_t totalBytes, int64_t totalDone, int32_t elapsedSeconds) {
  if (totalDone == 0) return 0;
  // The bytes left are (total/done − 1) times the bytes done, and at the same speed they take that
  // many times the elapsed time: 300 bytes with 100 done in 10 s gives (3 − 1) × 10 = 20 s.
  const double remaining =
      (static_cast<double>(totalBytes) / static_cast<double>(totalDone) - 1.0) * elapsedSeconds;
  return static_cast<int32_t>(
      std::clamp(remaining, 0.0, static_cast<double>(std::numeric_limits<int32_t>::max())));
}

std::string ProgressTimeText(int32_t elapsedSeconds, int32_t remainingSeconds) {
  return "Time elapsed: " + SecondsToTimeText(elapsedSeconds) +
         ", estimated: " + SecondsToTimeText(remainingSeconds);
}
