/*
 * Parses the section times typed on the command line into milliseconds and writes them back for
 * output names and messages. SectionTimeToMs splits a time at its colons, reads the last piece as
 * seconds with an optional fraction through SecondsToMs and the pieces before it as whole numbers
 * through Digits. ParseSection splits BEGIN-END at its one dash and reads each side the same way.
 * Every failure goes through Refuse, which throws EConvertError carrying the text and the reason.
 * The writers split milliseconds into minutes, seconds and milliseconds, and Decimals trims the
 * name form to the digits it needs.
 */
#include "util/SectionText.h"

#include <cstdio>
#include <vector>

namespace {

// A few hundred hours is far beyond any audio file; the limit keeps the sums in range.
constexpr int64_t MaxDigits = 9;

[[noreturn]] void Refuse(const std::string& text, const std::string& why) {
  throw EConvertError("'" + text + "' is not a time: " + why);
}

int64_t Digits(const std::string& whole, const std::string& part) {
  if (part.empty()) Refuse(whole, "a number is missing");
  // Nine digits keep a value below 10^9, so even multiplied by 3600000 for hours the sum stays
  // near 3.6e15, far inside int64.
  if (static_cast<int64_t>(part.size()) > MaxDigits) Refuse(whole, "too large");
  int64_t value = 0;
  for (const char c : part) {
    if (c < '0' || c > '9') Refuse(whole, "only digits, \":\" and one \".\" may stand in it");
    value = value * 10 + (c - '0');
  }
  return value;
}

// "ss" or "ss.fff...", in milliseconds, rounded half up.
int64_t SecondsToMs(const std::string& whole, const std::string& seconds) {
  const size_t dot = seconds.find('.');
  // Without a dot, substr(0, npos) takes the whole text; a leading "." leaves an empty whole part,
  // which Digits refuses.
  const int64_t full = Digits(whole, seconds.substr(0, dot));
  if (dot == std::string::npos) return full * 1000;
  const std::string fraction = seconds.substr(dot + 1);
  if (fraction.empty()) Refuse(whole, "digits must follow the \".\"");
  int64_t ms = 0;
  for (size_t i = 0; i < fraction.size(); ++i) {
    const char c = fraction[i];
    // A second dot lands in the fraction and is refused here, so "12.5.3" is not a time.
    if (c < '0' || c > '9') Refuse(whole, "only digits, \":\" and one \".\" may stand in it");
    // Only the first three digits count as milliseconds; later ones are merely checked, and the
    // fourth decides the rounding.
    if (i < 3) ms = ms * 10 + (c - '0');
  }
  // Short fractions are scaled up: "5" gives 5, then 50, then 500 ms.
  for (size_t i = fraction.size(); i < 3; ++i) ms *= 10;
  // The carry is a plain add: "12.9996" gives 999 + 1, so 12000 + 1000 = 13000 ms.
  if (fraction.size() > 3 && fraction[3] >= '5') ++ms;
  return full * 1000 + ms;
}

std::string Decimals(int64_t ms) {
  // Seconds with the decimals the milliseconds need: 12.5, 12, 0.025.
  char text[48];
  std::snprintf(text, sizeof text, "%lld", static_cast<long long>(ms / 1000));
  std::string result = text;
  int64_t fraction = ms % 1000;
  if (fraction == 0) return result;
  // The zero padding keeps the decimals in place: 25 becomes "025", while 500 becomes "500" and
  // then "5" once the trailing zeros go.
  std::snprintf(text, sizeof text, "%03lld", static_cast<long long>(fraction));
  std::string digits = text;
  while (digits.back() == '0') digits.pop_back();
  return result + "." + digits;
}

}  // namespace

int64_t SectionTimeToMs(const std::string& text) {
  if (text.empty()) throw EConvertError("a time is missing");
  std::vector<std::string> parts;
  size_t start = 0;
  // Each colon closes a piece, so "1::05" yields an empty middle piece and "1:" an empty last one;
  // Digits refuses both.
  for (size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1)
    parts.push_back(text.substr(start, colon - start));
  parts.push_back(text.substr(start));
  if (parts.size() > 3) Refuse(text, "at most hours, minutes and seconds");
  for (size_t i = 0; i + 1 < parts.size(); ++i)
    if (parts[i].find('.') != std::string::npos) Refuse(text, "only the seconds take a fraction");
  const int64_t seconds = SecondsToMs(text, parts.back());
  if (parts.size() == 1) return seconds;
  // The rounded fraction counts too, so "0:59.9996" reaches 60000 and is refused.
  if (seconds >= 60000) Refuse(text, "the seconds after a \":\" must stay below 60");
  // With no hours the minutes are unbounded: "75:03" gives 75 * 60000 + 3000 = 4503000.
  const int64_t minutes = Digits(text, parts[parts.size() - 2]);
  if (parts.size() == 2) return minutes * 60000 + seconds;
  if (minutes >= 60) Refuse(text, "the minutes after the hours must stay below 60");
  // "1:02:03.5" gives 3600000 + 120000 + 3500 = 3723500.
  return Digits(text, parts[0]) * 3600000 + minutes * 60000 + seconds;
}

TSectionMs ParseSection(const std::string& text) {
  const size_t dash = text.find('-');
  if (dash == std::string::npos || text.find('-', dash + 1) != std::string::npos)
    throw EConvertError("'" + text + "' is not a section: it is BEGIN-END, such as 12.5-20.3");
  // Braced initialisers run left to right, so a bad begin is reported before a bad end.
  const TSectionMs section{SectionTimeToMs(text.substr(0, dash)),
                           SectionTimeToMs(text.substr(dash + 1))};
  // Equal times are refused as well, so every section has a positive length.
  if (section.EndMs <= section.BeginMs)
    throw EConvertError("'" + text + "' is not a section: its end must come after its begin");
  return section;
}

std::string SectionTimeNameText(int64_t ms) {
  // 4503000 ms gives 75 minutes and Decimals(3000) = "3", so "75m3s".
  return std::to_string(ms / 60000) + "m" + Decimals(ms % 60000) + "s";
}

std::string SectionNameText(const TSectionMs& section) {
  return SectionTimeNameText(section.BeginMs) + "-" + SectionTimeNameText(section.EndMs);
}

std::string SectionTimeDisplayText(int64_t ms) {
  char text[64];
  // 12500 ms gives 0 minutes, 12 seconds and 500 ms, so "0:12.500"; the minutes are not wrapped
  // into hours.
  std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", static_cast<long long>(ms / 60000),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
  return text;
}

std::string SectionDisplayText(const TSectionMs& section) {
  return SectionTimeDisplayText(section.BeginMs) + "-" + SectionTimeDisplayText(section.EndMs);
}
