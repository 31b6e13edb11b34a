#include <gtest/gtest.h>

#include "util/TimeText.h"

namespace {

constexpr int64_t Hms(int h, int m, int s) {
  return ((h * 60LL + m) * 60 + s) * 1000;
}

TEST(TimeText, MsToTimeText) {
  struct Case {
    bool withHours;
    int64_t ms;
    const char* text;
  } cases[] = {
      {false, Hms(1, 2, 5), "02:05"},  // hours dropped, not folded into the minutes
      {true, Hms(1, 2, 5), "01:02:05"},
      {false, 59999, "00:59"},  // no rounding up
      {false, 0, "00:00"},
      {true, 83700, "00:01:23"},
      {false, 83700, "01:23"},
      {true, Hms(100, 0, 0), "100:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(MsToTimeText(c.withHours, c.ms), c.text) << c.ms;
}

TEST(TimeText, SecondsToTimeText) {
  struct Case {
    int32_t seconds;
    const char* text;
  } cases[] = {{59, "00:59"}, {3599, "59:59"},    {3600, "01:00:00"}, {360000, "100:00:00"},
               {0, "00:00"},  {3725, "01:02:05"}, {83, "01:23"}};
  for (const auto& c : cases) EXPECT_EQ(SecondsToTimeText(c.seconds), c.text) << c.seconds;
}

TEST(TimeText, TimeTextToMs) {
  struct Case {
    bool withHours;
    const char* text;
    int32_t ms;
  } cases[] = {
      {false, "01:30", 90000},       {true, "01:02:03", static_cast<int32_t>(Hms(1, 2, 3))},
      {true, "99:99:99", 362439000},  // the greatest input still fits in 32 bits
      {false, "00:99", 99000},        // minutes and seconds are not limited to 59
      {false, "  01:23 \t", 83000},   // blanks and control characters around are dropped
      {false, "01:2", 62000},         // a piece cut by the end is shorter
  };
  for (const auto& c : cases) EXPECT_EQ(TimeTextToMs(c.withHours, c.text), c.ms) << c.text;
}

TEST(TimeText, TimeTextToMsRejectsWhatIsNotANumber) {
  for (const char* text : {"ab:cd", "", "1:23", "01:", "0x:10"})
    EXPECT_THROW(TimeTextToMs(false, text), EConvertError) << text;
  EXPECT_THROW(TimeTextToMs(true, "01:02"), EConvertError);  // seconds piece is empty
}

TEST(TimeText, StrToInt) {
  EXPECT_EQ(StrToInt("42"), 42);
  EXPECT_EQ(StrToInt(" -7"), -7);
  EXPECT_EQ(StrToInt("+3"), 3);
  for (const char* bad : {"", " ", "-", "4 2", "4.0", "12a", "99999999999999999999"})
    EXPECT_THROW(StrToInt(bad), EConvertError) << bad;
}

}  // namespace
