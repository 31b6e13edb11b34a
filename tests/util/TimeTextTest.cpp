#include <gtest/gtest.h>

#include <optional>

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

// The section's fields: both formats, rounding to the hundredth and the hour's edges.
TEST(TimeText, MsToSectionText) {
  struct Case {
    bool withHours;
    int64_t ms;
    const char* text;
  } cases[] = {
      {false, 0, "00:00.00"},
      {false, 83450, "01:23.45"},
      {true, 83450, "0:01:23.45"},
      {false, 1234, "00:01.23"},               // down to the nearer hundredth
      {false, 1235, "00:01.24"},               // half way goes up
      {false, 59995, "01:00.00"},              // the carry reaches the minutes
      {true, Hms(1, 0, 0) - 5, "1:00:00.00"},  // and the hours
      {true, Hms(0, 59, 59) + 994, "0:59:59.99"},
      {false, Hms(0, 59, 59) + 999, "59:59.99"},  // not round to an hour it cannot show
      {true, Hms(1, 2, 3) + 450, "1:02:03.45"},
      {false, Hms(1, 2, 3) + 450, "02:03.45"},  // hours dropped, never folded into minutes
      {true, Hms(100, 0, 0), "100:00:00.00"},
      {false, -20, "00:00.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(MsToSectionText(c.withHours, c.ms), c.text) << c.ms;
}

TEST(TimeText, SectionTextToMsReadsEitherFormatAndRefusesWhatIsNoTime) {
  struct Case {
    const char* text;
    std::optional<int64_t> ms;
  } cases[] = {
      {"01:23.45", 83450},
      {"1:23.45", 83450},
      {"01:23", 83000},  // the fraction may be left out
      {"01:23.4", 83400},
      {"01:23.456", 83456},
      {" 01:23.45\t", 83450},
      {"0:01:23.45", 83450},  // the long format in a short file reads the same time
      {"1:02:03.45", Hms(1, 2, 3) + 450},
      {"01:02:03", Hms(1, 2, 3)},
      {"596:31:23.647", 2147483647},  // the greatest that fits 32-bit milliseconds
      {"596:31:23.648", std::nullopt},
      {"59:59.99", Hms(0, 59, 59) + 990},
      {"90:99", std::nullopt},     // seconds past 59
      {"1:75.00", std::nullopt},   // the same with a fraction
      {"60:00.00", std::nullopt},  // an hour is written with its hours
      {"1:60:00", std::nullopt},
      {"", std::nullopt},
      {"12", std::nullopt},
      {"1:2", std::nullopt},  // seconds take two digits
      {"01:23.", std::nullopt},
      {"01:23.4567", std::nullopt},
      {"01:23,45", std::nullopt},
      {"-1:23.45", std::nullopt},
      {"+1:23.45", std::nullopt},
      {"1:2:3:4", std::nullopt},
      {"1:02:03.4.5", std::nullopt},
      {"1 :23.45", std::nullopt},
      {"ab:cd.ef", std::nullopt},
      {"001:23.45", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SectionTextToMs(c.text), c.ms) << c.text;

  // What a field shows reads back as the hundredth it shows, in both formats.
  for (int64_t ms :
       {int64_t{0}, int64_t{1234}, Hms(0, 59, 59) + 994, Hms(1, 0, 0), Hms(25, 7, 9) + 3})
    for (bool withHours : {false, true}) {
      if (!withHours && ms >= Hms(1, 0, 0)) continue;
      EXPECT_EQ(SectionTextToMs(MsToSectionText(withHours, ms)), (ms + 5) / 10 * 10) << ms;
    }
}

TEST(TimeText, StrToInt) {
  EXPECT_EQ(StrToInt("42"), 42);
  EXPECT_EQ(StrToInt(" -7"), -7);
  EXPECT_EQ(StrToInt("+3"), 3);
  for (const char* bad : {"", " ", "-", "4 2", "4.0", "12a", "99999999999999999999"})
    EXPECT_THROW(StrToInt(bad), EConvertError) << bad;
}

}  // namespace
