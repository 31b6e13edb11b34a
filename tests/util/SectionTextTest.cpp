/*
 * Checks the section-text helpers: reading a time written as seconds, minutes:seconds or
 * hours:minutes:seconds into milliseconds, refusing malformed times with an EConvertError whose
 * message names the reason, reading a begin-end pair, and writing a section as a name and as
 * display text. Each test walks a table and tags failures with the input.
 */
#include "util/SectionText.h"

#include <gtest/gtest.h>

namespace {

// Fractions finer than a millisecond round to the nearest one, e.g. 12.3456 s is 12345.6 ms and
// becomes 12346.
TEST(SectionText, TimesAreRead) {
  const struct {
    const char* Text;
    int64_t Ms;
  } cases[] = {
      {"12", 12000},           {"12.5", 12500},
      {"0.025", 25},           {"12.3456", 12346},  // finer than a millisecond: rounded
      {"12.3454", 12345},      {"90", 90000},       // plain seconds are not limited to 59
      {"1:05", 65000},         {"01:05.50", 65500},
      {"75:00", 4500000},  // minutes without hours are not limited
      {"1:02:03.04", 3723040}, {"0:00:00", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(SectionTimeToMs(c.Text), c.Ms) << c.Text;
}

TEST(SectionText, BadTimesAreRefusedWithTheirReason) {
  const struct {
    const char* Text;
    const char* Reason;
  } cases[] = {
      {"", "missing"},         {"1:75", "below 60"},
      {"1:60:00", "below 60"}, {"1.5:00", "only the seconds"},
      {"1:2:3:4", "at most"},  {"12.", "digits must follow"},
      {"1..2", "digits"},      {"+3", "only digits"},
      {" 3", "only digits"},   {"3s", "only digits"},
      {":30", "missing"},      {"1234567890", "too large"},
  };
  for (const auto& c : cases) {
    try {
      SectionTimeToMs(c.Text);
      ADD_FAILURE() << "'" << c.Text << "' was read";
    } catch (const EConvertError& e) {
      // Only a substring of the message is matched, so the wording around the reason can change.
      EXPECT_NE(std::string(e.what()).find(c.Reason), std::string::npos)
          << c.Text << ": " << e.what();
    }
  }
}

TEST(SectionText, SectionsAreBeginDashEnd) {
  EXPECT_EQ(ParseSection("12.5-20.3"), (TSectionMs{12500, 20300}));
  EXPECT_EQ(ParseSection("0:12.50-1:00:20.3"), (TSectionMs{12500, 3620300}));
  // Refused: a lone time, an end not after the begin, an empty side, two dashes, letters, and
  // spaces around the dash.
  for (const char* bad : {"12.5", "20-12", "12-12", "-12", "12-", "1-2-3", "a-b", "12.5 - 20"})
    EXPECT_THROW(ParseSection(bad), EConvertError) << bad;
}

TEST(SectionText, NamesCarryTheTimesWithoutColons) {
  const struct {
    TSectionMs Section;
    const char* Name;
    const char* Shown;
  } cases[] = {
      {{12500, 20300}, "0m12.5s-0m20.3s", "0:12.500-0:20.300"},
      {{0, 60000}, "0m0s-1m0s", "0:00.000-1:00.000"},
      {{61025, 4503120}, "1m1.025s-75m3.12s", "1:01.025-75:03.120"},
  };
  // 4503120 ms is 75 min 3.12 s. The name drops trailing fraction zeros, while the display pads
  // seconds and keeps three fraction digits.
  for (const auto& c : cases) {
    EXPECT_EQ(SectionNameText(c.Section), c.Name);
    EXPECT_EQ(SectionDisplayText(c.Section), c.Shown);
  }
}

}  // namespace
