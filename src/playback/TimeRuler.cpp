/*
 * Picks the smallest labelled step, from a fixed ascending table, that keeps labels labelPx apart
 * at the ruler's pixel scale. It splits that step into short ticks when they stay MinTickPx apart.
 * It then walks whole multiples of the short step across the span and formats the ones that fall
 * on a labelled step.
 */
#include "playback/TimeRuler.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>

namespace {

// A labelled step in hundredths of a second and how many short steps it holds.
struct TStep {
  int64_t Hundredths;
  int Parts;
};

// The table is ascending: the search takes the first step that is wide enough, and the last step
// serves when none is.
constexpr TStep Steps[] = {
    {1, 1},      {2, 2},      {5, 5},       {10, 2},      {20, 2},      {50, 5},
    {100, 2},    {200, 2},    {500, 5},     {1000, 2},    {1500, 3},    {3000, 3},
    {6000, 2},   {12000, 2},  {30000, 5},   {60000, 2},   {90000, 3},   {180000, 3},
    {360000, 2}, {720000, 2}, {1800000, 5}, {3600000, 2}, {8640000, 4},
};

// Short ticks closer than this many pixels are left out.
constexpr double MinTickPx = 4;

// For example, 6525 hundredths with 2 decimals gives "1:05.25", and with withHours gives
// "0:01:05.25".
std::string Label(int64_t hundredths, int decimals, bool withHours) {
  const int64_t seconds = hundredths / 100;
  char text[48];
  if (withHours)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  std::string label = text;
  if (decimals == 1) label += "." + std::to_string(hundredths % 100 / 10);
  if (decimals == 2) {
    std::snprintf(text, sizeof text, ".%02lld", static_cast<long long>(hundredths % 100));
    label += text;
  }
  return label;
}

}  // namespace

std::vector<TRulerTick> RulerTicks(double start, double span, double widthPx, double labelPx,
                                   bool withHours) {
  std::vector<TRulerTick> ticks;
  if (!(span > 0) || !(widthPx > 0) || !std::isfinite(start) || !std::isfinite(span)) return ticks;
  const double pxPerHundredth = widthPx / (span * 100);
  const TStep* step = &Steps[std::size(Steps) - 1];
  for (const TStep& s : Steps)
    if (s.Hundredths * pxPerHundredth >= labelPx) {
      step = &s;
      break;
    }
  const int decimals = step->Hundredths % 100 == 0 ? 0 : step->Hundredths % 10 == 0 ? 1 : 2;
  // Short ticks are drawn only when each is at least MinTickPx apart; otherwise only the labelled
  // ticks are drawn.
  const int parts = step->Hundredths / step->Parts * pxPerHundredth >= MinTickPx ? step->Parts : 1;
  const int64_t small = step->Hundredths / parts;
  const double end = start + span;
  // Integer multiples keep labelled times exact. For example, start 1.23 s, span 10, 800 px and
  // labelPx 60 give 0.8 px a hundredth, a step of 100 (80 px) and a small step of 50, so k runs
  // from 3 (1.5 s) to 22 (11 s).
  for (auto k = static_cast<int64_t>(std::ceil(start * 100 / small)); k * small <= end * 100; ++k) {
    const int64_t at = k * small;
    const bool labelled = at % step->Hundredths == 0;
    ticks.push_back({at / 100.0, labelled, labelled ? Label(at, decimals, withHours) : ""});
  }
  return ticks;
}
