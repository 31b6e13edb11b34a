// Every time the user sees is written and read here, so all times look alike:
// two-digit fields joined by ":". Any thread (pure functions).
#pragma once

#include <cstdint>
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

// Strict decimal integer as the settings file and the time fields read it: leading blanks
// and a sign allowed, nothing else. Throws EConvertError.
int64_t StrToInt(const std::string& text);
