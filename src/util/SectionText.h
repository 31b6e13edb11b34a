// A section of a file to save on its own: its times as the command line reads them and
// as an output's name shows them. Any thread (plain data and pure functions).
#pragma once

#include <cstdint>
#include <string>

#include "util/TimeText.h"

// A part of a source, in the source's own time (before any tempo change).
struct TSectionMs {
  int64_t BeginMs = 0;
  int64_t EndMs = 0;

  int64_t LengthMs() const { return EndMs - BeginMs; }
  bool operator==(const TSectionMs&) const = default;
};

// One time: seconds with or without a fraction ("12", "12.5"), "m:ss", "mm:ss.cc" or
// "h:mm:ss.cc"; after a colon the seconds (and the minutes after hours) stay below 60.
// Fractions finer than a millisecond are rounded to it. No sign, no blanks. Throws
// EConvertError saying what is wrong.
int64_t SectionTimeToMs(const std::string& text);

// "BEGIN-END", each a time as SectionTimeToMs reads it, the end after the begin. Throws
// EConvertError saying what is wrong.
TSectionMs ParseSection(const std::string& text);

// A time as a file name may carry it (no colon): minutes, "m", seconds with as many
// decimals as the milliseconds need, "s": "0m12.5s", "75m3s", "1m0.025s".
std::string SectionTimeNameText(int64_t ms);
// "0m12.5s-0m20.3s".
std::string SectionNameText(const TSectionMs& section);
// For messages: "0:12.500", "75:03.000".
std::string SectionTimeDisplayText(int64_t ms);
// "0:12.500-0:20.300".
std::string SectionDisplayText(const TSectionMs& section);
