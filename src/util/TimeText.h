// Every time the user sees is written and read here, so all times look alike:
// two-digit fields joined by ":". Any thread (pure functions).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

// A text that is not a whole decimal number where one is needed.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "mm:ss", or "hh:mm:ss" when withHours; the hours are dropped, not folded into the
// minutes, when withHours is false.
std::string MsToTimeText(bool withHours, int64_t ms);

// "mm:ss" below an hour, "hh:mm:ss" from 3600 seconds on.
std::string SecondsToTimeText(int32_t seconds);

// Reads "mm:ss" or "hh:mm:ss" by character position; minutes and seconds are not limited
// to 59. Throws EConvertError when a piece is not a whole number.
int32_t TimeTextToMs(bool withHours, const std::string& text);

// The section's times, to the hundredth: "mm:ss.cc", or "h:mm:ss.cc" when withHours (the
// hours of a shorter time are then 0). Rounded to the nearest hundredth; negative is 0.
// The hours are dropped, not folded into the minutes, when withHours is false.
std::string MsToSectionText(bool withHours, int64_t ms);

// Reads a time as the user types it, whatever the format of the file: "m:ss" or
// "h:mm:ss", each with an optional fraction of one to three digits ("01:02.5" is 62.5 s);
// blanks around are dropped. Minutes and seconds must be below 60, minutes of one or two
// digits, seconds of two. Nothing, for a text that is not such a time ("90:99",
// "1:75.00", "", "1:2:3:4").
std::optional<int64_t> SectionTextToMs(const std::string& text);

// What a time field takes, for its tip when it holds something else.
std::string SectionTextHint(bool withHours);

// Strict decimal integer as the settings file and the time fields read it: leading blanks
// and a sign allowed, nothing else. Throws EConvertError.
int64_t StrToInt(const std::string& text);
