#include "util/TimeText.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <limits>

namespace {

std::string TwoDigits(int64_t value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2lld", static_cast<long long>(value));
  return buf;
}

std::string Trim(const std::string& s) {
  // Blanks and control characters are both at or below the space.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

}  // namespace

int64_t StrToInt(const std::string& text) {
  const auto fail = [&] { throw EConvertError("'" + text + "' is not a valid integer value"); };
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) fail();
  uint64_t magnitude = 0;
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(first, last, magnitude);
  if (ec != std::errc() || ptr != last) fail();
  const uint64_t limit =
      static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
  if (magnitude > limit) fail();
  if (negative)
    return magnitude == limit ? std::numeric_limits<int64_t>::min()
                              : -static_cast<int64_t>(magnitude);
  return static_cast<int64_t>(magnitude);
}

std::string MsToTimeText(bool withHours, int64_t ms) {
  const auto seconds = static_cast<int32_t>(ms / 1000);
  const int32_t totalMinutes = seconds / 60;
  const int32_t secondPart = seconds % 60;
  const int32_t hours = totalMinutes / 60;
  const int32_t minutePart = totalMinutes % 60;
  if (withHours)
    return TwoDigits(hours) + ":" + TwoDigits(minutePart) + ":" + TwoDigits(secondPart);
  return TwoDigits(minutePart) + ":" + TwoDigits(secondPart);
}

std::string SecondsToTimeText(int32_t seconds) {
  if (seconds / 3600 <= 0) return TwoDigits(seconds / 60) + ":" + TwoDigits(seconds % 60);
  return TwoDigits(seconds / 3600) + ":" + TwoDigits((seconds % 3600) / 60) + ":" +
         TwoDigits(seconds % 60);
}

int32_t TimeTextToMs(bool withHours, const std::string& text) {
  const std::string t = Trim(text);
  const auto piece = [&](size_t from) {
    return from < t.size() ? t.substr(from, 2) : std::string();
  };
  std::string hours = "0", minutes, seconds;
  if (withHours) {
    hours = piece(0);
    minutes = piece(3);
    seconds = piece(6);
  } else {
    minutes = piece(0);
    seconds = piece(3);
  }
  const int64_t total =
      StrToInt(hours) * 3600000 + StrToInt(minutes) * 60000 + StrToInt(seconds) * 1000;
  return static_cast<int32_t>(total);
}
