/*
 * Expands the output name pattern by putting the source's base name, the signed tempo, the pitch
 * text and the date into it, one placeholder at a time, then adding a section's times. Values that
 * may hold "%" are first escaped to "%\", so a later pass never reads them as a placeholder. The
 * escape is undone once at the end. The overloads without a date read the local clock, and every
 * overload ends in the one taking TNameValues and a date.
 */
#include "util/FileNamePattern.h"

#include <ctime>
#include <string_view>

namespace {

// Scans left to right and resumes after each match, so replaced text is never searched again:
// "a%b%" with "%" to "%\" gives "a%\b%\".
std::string ReplaceAll(const std::string& s, const std::string& from, const std::string& to) {
  std::string result;
  size_t start = 0;
  for (size_t hit; (hit = s.find(from, start)) != std::string::npos; start = hit + from.size())
    result.append(s, start, hit - start).append(to);
  return result.append(s, start);
}

// Replaces "%x" and "%X" where x is a lower-case placeholder letter.
std::string ReplacePlaceholder(const std::string& s, char letter, const std::string& value) {
  std::string result;
  for (size_t i = 0; i < s.size(); ++i) {
    // letter - 32 is the ASCII capital of a lower-case letter, so 'f' also matches "%F"; a "%" at
    // the very end has no letter after it and is kept as it is.
    if (s[i] == '%' && i + 1 < s.size() && (s[i + 1] == letter || s[i + 1] == letter - 32)) {
      result += value;
      ++i;
    } else {
      result += s[i];
    }
  }
  return result;
}

std::string FileNamePart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string RemoveFileExt(const std::string& fileName) {
  const size_t dot = fileName.rfind('.');
  const size_t slash = fileName.rfind('/');
  // A dot before the last slash belongs to a folder name, so "dir.v2/file" keeps its whole text.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return fileName;
  return fileName.substr(0, dot);
}

std::string EscapePercent(const std::string& s) {
  return ReplaceAll(s, "%", "%\\");
}

std::string UnescapePercent(const std::string& s) {
  return ReplaceAll(s, "%\\", "%");
}

std::string RemoveInvalidNameChars(const std::string& text) {
  std::string result;
  for (char c : text)
    if (std::string_view(InvalidNameChars).find(c) == std::string_view::npos) result += c;
  return result;
}

std::string DateText(std::chrono::year_month_day date) {
  return std::to_string(static_cast<unsigned>(date.month())) + "-" +
         std::to_string(static_cast<unsigned>(date.day())) + "-" +
         std::to_string(static_cast<int>(date.year()));
}

std::chrono::year_month_day LocalToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's own tm, so calls from several threads do not overwrite each
  // other; tm counts years from 1900 and months from 0, hence the +1900 and +1 below.
  localtime_r(&now, &local);
  return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                     std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                     std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

std::string PitchNameText(int32_t semitones, int32_t cents) {
  std::string text;
  const auto add = [&text](int32_t value, const char* unit) {
    if (value >= 0) text += '+';
    text += std::to_string(value);
    text += unit;
  };
  add(semitones, "st");
  if (cents != 0) add(cents, "c");
  return text;
}

std::string ExpandFileNamePattern(const std::string& sourceFile, const std::string& pattern,
                                  int32_t tempo) {
  return ExpandFileNamePattern(sourceFile, pattern, TempoOnly(tempo), LocalToday());
}

std::string ExpandFileNamePattern(const std::string& sourceFile, const std::string& pattern,
                                  int32_t tempo, std::chrono::year_month_day today) {
  return ExpandFileNamePattern(sourceFile, pattern, TempoOnly(tempo), today);
}

std::string ExpandFileNamePattern(const std::string& sourceFile, const std::string& pattern,
                                  const TNameValues& values) {
  return ExpandFileNamePattern(sourceFile, pattern, values, LocalToday());
}

std::string ExpandFileNamePattern(const std::string& sourceFile, const std::string& pattern,
                                  const TNameValues& values, std::chrono::year_month_day today) {
  const std::string base = RemoveFileExt(FileNamePart(sourceFile));
  const int32_t tempo = values.TempoPercent;
  // The "+" is added only for zero and up, since to_string already writes the minus: 20 gives
  // "+20%", -15 gives "-15%".
  const std::string tempoText = (tempo >= 0 ? "+" : "") + std::to_string(tempo) + "%";
  std::string s = pattern.empty() ? DefaultFileNamePattern : pattern;
  s = ReplacePlaceholder(s, 'f', EscapePercent(base));
  s = ReplacePlaceholder(s, 't', EscapePercent(tempoText));
  // The pitch text is not escaped: PitchNameText writes only signs, digits, "st" and "c".
  s = ReplacePlaceholder(s, 'p', PitchNameText(values.PitchSemitones, values.FineTuneCents));
  s = ReplacePlaceholder(s, 'd', EscapePercent(DateText(today)));
  if (values.Section) {
    s += '_';
    s += SectionNameText(*values.Section);
  }
  // Worked case: "/music/Song.mp3" with pattern "%f_%t" and tempo 20 gives base "Song", then
  // "Song_+20%\" after the substitutions, and "Song_+20%" once unescaped.
  return UnescapePercent(s);
}
