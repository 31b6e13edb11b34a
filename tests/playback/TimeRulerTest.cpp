/*
 * Checks RulerTicks, which picks tick times for a time ruler from the visible start, span, pixel
 * width and label width, and marks some ticks as labelled. Labels keeps the labelled ticks' text
 * in order. Each case checks the labels and the tick count, and checks that ticks rise and stay
 * inside the span. The label step is the smallest counting step whose spacing reaches the label
 * width. For two minutes in 1000 px with 110 px labels, 10 s gives 83 px, which is too close,
 * while 15 s gives 125 px. A tick falls between each pair of labels, which makes 25 ticks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "playback/TimeRuler.h"

namespace {

std::vector<std::string> Labels(const std::vector<TRulerTick>& ticks) {
  std::vector<std::string> labels;
  for (const TRulerTick& tick : ticks)
    if (tick.Labelled) labels.push_back(tick.Label);
  return labels;
}

// The step follows the room: labels as close as they may be, in steps a reader counts in.
TEST(TimeRuler, TheStepAndTheLabelsFollowTheZoom) {
  // For an hour in 1000 px, 5-minute labels are 83 px apart, which clears 80, and the 61 ticks
  // fall one per minute. In the narrow view, 10 minutes is 150 px, while 5 minutes gives only 75.
  struct Case {
    const char* name;
    double start, span, widthPx, labelPx;
    bool withHours;
    std::vector<std::string> labels;
    size_t ticks;
  } cases[] = {
      {"a short file whole",
       0,
       10,
       1000,
       60,
       false,
       {"0:00", "0:01", "0:02", "0:03", "0:04", "0:05", "0:06", "0:07", "0:08", "0:09", "0:10"},
       21},
      {"an hour-long file whole",
       0,
       3600,
       1000,
       80,
       true,
       {"0:00:00", "0:05:00", "0:10:00", "0:15:00", "0:20:00", "0:25:00", "0:30:00", "0:35:00",
        "0:40:00", "0:45:00", "0:50:00", "0:55:00", "1:00:00"},
       61},
      {"a second across, tenths",
       61.3,
       1,
       1000,
       60,
       false,
       {"1:01.3", "1:01.4", "1:01.5", "1:01.6", "1:01.7", "1:01.8", "1:01.9", "1:02.0", "1:02.1",
        "1:02.2", "1:02.3"},
       21},
      {"half a second across, hundredths",
       0.1,
       0.1,
       1000,
       150,
       false,
       {"0:00.10", "0:00.12", "0:00.14", "0:00.16", "0:00.18", "0:00.20"},
       11},
      {"fifteen seconds",
       0,
       120,
       1000,
       110,
       false,
       {"0:00", "0:15", "0:30", "0:45", "1:00", "1:15", "1:30", "1:45", "2:00"},
       25},
      {"an hour in a narrow view", 3000, 1200, 300, 80, true, {"0:50:00", "1:00:00", "1:10:00"}, 5},
      {"no span", 5, 0, 1000, 60, false, {}, 0},
      {"no width", 0, 10, 0, 60, false, {}, 0},
  };
  for (const Case& c : cases) {
    const auto ticks = RulerTicks(c.start, c.span, c.widthPx, c.labelPx, c.withHours);
    EXPECT_EQ(Labels(ticks), c.labels) << c.name;
    EXPECT_EQ(ticks.size(), c.ticks) << c.name;
    // The times must strictly rise, so no tick is repeated.
    for (size_t i = 1; i < ticks.size(); ++i) ASSERT_LT(ticks[i - 1].Seconds, ticks[i].Seconds);
    for (const TRulerTick& tick : ticks) {
      // The 1e-9 tolerance allows floating-point error at the span's edges, such as 61.3 + 1.
      EXPECT_GE(tick.Seconds, c.start - 1e-9) << c.name;
      EXPECT_LE(tick.Seconds, c.start + c.span + 1e-9) << c.name;
    }
  }
}

// However far out the view goes, the largest step still labels the file.
TEST(TimeRuler, AVeryLongSpanInAFewPixelsStillHasLabels) {
  // Here one pixel is 3600 s, so 24-hour labels are only 24 px apart, which is closer than 80, yet
  // labelling still happens.
  const auto ticks = RulerTicks(0, 100 * 3600, 100, 80, true);
  const auto labels = Labels(ticks);
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels.front(), "0:00:00");
  EXPECT_EQ(labels[1], "24:00:00");
}

}  // namespace
