// Output file names: the name pattern, the full output path that never overwrites
// anything, and the chosen output folder's check. Paths use "/". UI thread for
// CheckOutputFolder (it may ask a question); the rest are pure and any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "util/FileNamePattern.h"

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

// The output name without extension: "%f" (the source's name without folder and
// extension), "%t" (signed tempo percentage, "+0%") and "%d" (the date) replaced, in
// either case. An empty pattern means DefaultFileNamePattern. A "%" brought in by a value never
// starts a placeholder. The first form reads today's date at every call.
std::string ExpandFileNamePattern(const std::string& sourceFile, const std::string& pattern,
                                  int32_t tempo);
std::string ExpandFileNamePattern(const std::string& sourceFile, const std::string& pattern,
                                  int32_t tempo, std::chrono::year_month_day today);

// folder + name + "." + ext, or with "(1)", "(2)"... before the dot while that path is
// taken; nothing that exists at the path (file, folder, link) is ever overwritten.
std::string MakeOutputFileName(const std::string& sourceFile, const std::string& folder,
                               const std::string& pattern, int32_t tempo, const std::string& ext);

// True when the folder exists; otherwise asks whether to make it (with every missing
// parent) and answers whether that worked. A failed creation is shown in the standard
// error box.
bool CheckOutputFolder(const std::string& folder);
