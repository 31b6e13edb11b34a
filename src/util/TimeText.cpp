/*
 * Converts times between numbers and the colon-joined texts the windows and the settings use.
 * StrToInt is the strict integer reader beneath the clock readers. MsToTimeText and
 * SecondsToTimeText write whole-second clock texts through TwoDigits, and TimeTextToMs reads them
 * back by fixed character positions. MsToSectionText and SectionTextToMs handle the
 * hundredth-exact section fields; that reader returns nothing instead of throwing, and
 * SectionTextHint supplies the tip for a field it rejects.
 */
#include "util/TimeText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

std::string TwoDigits(int64_t value) {
  char buf[32];
  // The precision pads to at least two digits without cutting: 5 gives "05", 123 gives "123".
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
  // A lone "+" or "-" leaves nothing after it and fails on the next line.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) fail();
  uint64_t magnitude = 0;
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  // from_chars on an unsigned type takes no sign, so "--5" fails; it also reports values beyond 64
  // bits as an error.
  auto [ptr, ec] = std::from_chars(first, last, magnitude);
  if (ec != std::errc() || ptr != last) fail();
  // The negative limit is one larger, so "-9223372036854775808" is accepted and returned as the
  // minimum directly, since negating its magnitude as int64 is not possible.
  const uint64_t limit =
      static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
  if (magnitude > limit) fail();
  if (negative)
    return magnitude == limit ? std::numeric_limits<int64_t>::min()
                              : -static_cast<int64_t>(magnitude);
  return static_cast<int64_t>(magnitude);
}

std::string MsToTimeText(bool withHours, int64_t ms) {
  // Milliseconds are truncated to whole seconds: 59999 shows as 59 seconds.
  const auto seconds = static_cast<int32_t>(ms / 1000);
  const int32_t totalMinutes = seconds / 60;
  const int32_t secondPart = seconds % 60;
  const int32_t hours = totalMinutes / 60;
  const int32_t minutePart = totalMinutes % 60;
  // 3723000 ms gives "01:02:03" with hours and "02:03" without.
  if (withHours)
    return TwoDigits(hours) + ":" + TwoDigits(minutePart) + ":" + TwoDigits(secondPart);
  return TwoDigits(minutePart) + ":" + TwoDigits(secondPart);
}

std::string SecondsToTimeText(int32_t seconds) {
  // Below 3600 seconds the minutes stay at 59 or less, so no hours field is needed.
  if (seconds / 3600 <= 0) return TwoDigits(seconds / 60) + ":" + TwoDigits(seconds % 60);
  return TwoDigits(seconds / 3600) + ":" + TwoDigits((seconds % 3600) / 60) + ":" +
         TwoDigits(seconds % 60);
}

int32_t TimeTextToMs(bool withHours, const std::string& text) {
  const std::string t = Trim(text);
  // Fields are read two characters at fixed places, so "5:07" yields the minutes "5:", which
  // StrToInt refuses; a field past the end is empty and refused too.
  const auto piece = [&](size_t from) {
    return from < t.size() ? t.substr(from, 2) : std::string();
  };
  // Hours default to "0" so the text without hours adds nothing for them.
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

namespace {

// Digits only, at least one and at most `most`; nothing otherwise.
std::optional<int64_t> Digits(const std::string& s, size_t most) {
  // Too long, empty or non-digit input all give nothing, letting the callers test one optional.
  if (s.empty() || s.size() > most) return std::nullopt;
  int64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::string MsToSectionText(bool withHours, int64_t ms) {
  // Negative times are shown as zero.
  ms = std::max<int64_t>(ms, 0);
  // Adding 5 rounds half up: 12345 ms gives 1235 hundredths, so "00:12.35".
  int64_t hundredths = (ms + 5) / 10;
  // Without hours, the last hundredth of an hour must not round to a time of 00:00.00.
  if (!withHours && hundredths / 360000 != ms / 3600000) hundredths = ms / 10;
  const int64_t seconds = hundredths / 100;
  const int64_t minutes = seconds / 60;
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%02lld", static_cast<long long>(hundredths % 100));
  const std::string tail = TwoDigits(seconds % 60) + fraction;
  // Only the hours are unpadded: "1:02:03.45".
  if (withHours) return std::to_string(minutes / 60) + ":" + TwoDigits(minutes % 60) + ":" + tail;
  return TwoDigits(minutes % 60) + ":" + tail;
}

std::optional<int64_t> SectionTextToMs(const std::string& text) {
  const std::string t = Trim(text);
  std::string clock = t, fraction;
  // Only the first dot splits; any later dot stays in the fraction, where Digits refuses it.
  if (const size_t dot = t.find('.'); dot != std::string::npos) {
    clock = t.substr(0, dot);
    fraction = t.substr(dot + 1);
    // "01:02." has an empty fraction and is refused.
    if (fraction.empty()) return std::nullopt;
  }
  std::vector<std::string> parts;
  for (size_t from = 0;;) {
    const size_t colon = clock.find(':', from);
    parts.push_back(clock.substr(from, colon == std::string::npos ? colon : colon - from));
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  // A bare seconds value such as "12" is refused: minutes and seconds must both appear.
  if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
  const bool withHours = parts.size() == 3;
  // Hours to a few digits keep every time far inside 64 bits and 32-bit milliseconds.
  const auto hours = withHours ? Digits(parts[0], 3) : std::optional<int64_t>(0);
  const auto minutes = Digits(parts[parts.size() - 2], 2);
  // The seconds must be exactly two digits: "1:05" is read, "1:5" is not.
  const auto seconds = parts.back().size() == 2 ? Digits(parts.back(), 2) : std::nullopt;
  if (!hours || !minutes || !seconds || *minutes >= 60 || *seconds >= 60) return std::nullopt;
  int64_t ms = 0;
  if (!fraction.empty()) {
    const auto digits = Digits(fraction, 3);
    if (!digits) return std::nullopt;
    // The digits are scaled by their count: "5" gives 500, "45" gives 450, "456" gives 456 ms.
    ms = *digits * (fraction.size() == 1 ? 100 : fraction.size() == 2 ? 10 : 1);
  }
  // "1:02:03.45" gives ((1 * 60 + 2) * 60 + 3) * 1000 + 450 = 3723450.
  const int64_t total = ((*hours * 60 + *minutes) * 60 + *seconds) * 1000 + ms;
  // Three-digit hours could pass the int32 range, so anything beyond 2147483647 ms, about 596
  // hours, is refused.
  if (total > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return total;
}

std::string SectionTextHint(bool withHours) {
  return withHours ? "Not a time: type hours, minutes, seconds and hundredths, as 1:02:03.45"
                   : "Not a time: type minutes, seconds and hundredths, as 01:23.45";
}
