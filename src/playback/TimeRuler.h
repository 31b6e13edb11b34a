// The time ruler above the waveform: where its ticks go and what they say, for the span
// of time shown and the room there is. Any thread (pure functions).
#pragma once

#include <string>
#include <vector>

// One tick of the ruler; a labelled one is a long tick with its time written beside it.
struct TRulerTick {
  double Seconds = 0;
  bool Labelled = false;
  std::string Label;
};

// The ticks across [start, start + span) of a ruler `widthPx` pixels wide, labels at least
// `labelPx` apart, in steps of 1-2-5 (of hundredths, tenths and seconds), 15 and 30
// seconds, minutes and hours; short ticks between labels where they stay apart. Labels are
// "m:ss" with as many decimals as the step needs ("1:05", "0:02.5", "0:00.25"), or
// "h:mm:ss" when withHours. None for an empty span or width.
std::vector<TRulerTick> RulerTicks(double start, double span, double widthPx, double labelPx,
                                   bool withHours);
