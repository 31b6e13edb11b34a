// The output name pattern, shared by the settings store, the options dialog (its example
// name) and the naming of outputs: the pattern a user starts with, its expansion, the
// characters no file name may hold and the test for the bytes no name may carry. Any
// thread (constants and pure functions; LocalToday reads the clock).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "util/SectionText.h"

// Used whenever the stored pattern is missing or empty: the source's name and the tempo.
inline constexpr const char* DefaultFileNamePattern = "%f_%t";

// A control character: the C0 bytes, DEL, and the C1 range as UTF-8 encodes it (C2 80 to
// C2 9F). Terminals act on them (ESC starts a command, BEL rings), so a name with one
// would command the terminal it is printed on, and a line break breaks one-a-line lists.
inline size_t ControlCharacterBytes(const std::string& text, size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c < 0x20 || c == 0x7F) return 1;
  if (c == 0xC2 && at + 1 < text.size()) {
    const auto next = static_cast<unsigned char>(text[at + 1]);
    if (next >= 0x80 && next <= 0x9F) return 2;
  }
  return 0;
}

inline bool HasControlCharacters(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i)
    if (ControlCharacterBytes(text, i) > 0) return true;
  return false;
}

// `text` with each byte of a control character written as "\xHH", for a terminal.
inline std::string EscapeControlCharacters(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t bytes = ControlCharacterBytes(text, i);
    if (bytes == 0) {
      shown += text[i++];
      continue;
    }
    for (size_t end = i + bytes; i < end; ++i) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[i]));
      shown += hex;
    }
  }
  return shown;
}

// The nine characters a file name may not contain.
inline constexpr const char* InvalidNameChars = "\"*/:<>?\\|";

// The name without its extension: the text from the last "." after the last "/" is cut
// ("a.b.mp3" -> "a.b", "README" stays, "name." -> "name").
std::string RemoveFileExt(const std::string& fileName);

// Every "%" becomes "%\".
std::string EscapePercent(const std::string& s);
// Every "%\" becomes "%".
std::string UnescapePercent(const std::string& s);

// `text` with every character of InvalidNameChars left out.
std::string RemoveInvalidNameChars(const std::string& text);

// "m-d-yyyy", no leading zeros in month and day.
std::string DateText(std::chrono::year_month_day date);
// Today's local date.
std::chrono::year_month_day LocalToday();

// The pitch change as a name shows it: the semitones with their sign and "st", 0 as
// "+0st" (as the tempo's 0 is "+0%"), then the fine tuning with its own sign and "c" when
// it is not 0: "+2st", "-1st-20c", "+0st+15c".
std::string PitchNameText(int32_t semitones, int32_t cents);

// What an output's name tells of the change made and of the part saved.
struct TNameValues {
  int32_t TempoPercent = 0;
  int32_t PitchSemitones = 0;
  int32_t FineTuneCents = 0;
  // A section saved on its own: its times follow the expanded pattern
  // ("Song_+20%_0m12.5s-0m20.3s"); none for the whole file.
  std::optional<TSectionMs> Section;
};

inline TNameValues TempoOnly(int32_t tempoPercent) {
  TNameValues values;
  values.TempoPercent = tempoPercent;
  return values;
}

// The output name without extension: "%f" (the source's name without folder and
// extension), "%t" (signed tempo percentage, "+0%"), "%p" (PitchNameText) and "%d" (the
// date) replaced, in either case; then "_" and the section's times when a section is
// saved. An empty pattern means DefaultFileNamePattern. A "%" brought in by a value never
// starts a placeholder. The forms without a date read today's date at every call; those
// with a tempo alone have no pitch change and no section.
std::string ExpandFileNamePattern(const std::string& sourceFile, const std::string& pattern,
                                  int32_t tempo);
std::string ExpandFileNamePattern(const std::string& sourceFile, const std::string& pattern,
                                  int32_t tempo, std::chrono::year_month_day today);
std::string ExpandFileNamePattern(const std::string& sourceFile, const std::string& pattern,
                                  const TNameValues& values);
std::string ExpandFileNamePattern(const std::string& sourceFile, const std::string& pattern,
                                  const TNameValues& values, std::chrono::year_month_day today);
