// Which files the list takes, and the patterns the open dialog and the folder scan offer.
// Any thread (pure functions and constant tables).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Every extension the list takes, lower case, with the leading dot, in the order the
// open dialog's first filter and the folder scan's masks give them.
inline constexpr std::string_view SupportedExtensions[] = {
    ".mp3",  ".mp2", ".mp1", ".wma", ".ogg", ".ape",  ".flac", ".mid",
    ".midi", ".wav", ".aac", ".m4a", ".wv",  ".aiff", ".aif"};

// The masks the folder scan selects files by, without regard to case: "*" and each of
// SupportedExtensions.
std::vector<std::string> ScanFileMasks();

struct TFileFilter {
  std::string Name;
  std::string Patterns;  // separated by ";"
};

// The open dialog's filters; the first, the default, takes every one of
// SupportedExtensions, then one filter per format and, last, every file.
std::vector<TFileFilter> OpenDialogFilters();

// The part of the file name from its last "." on, dot included; empty when there is none.
std::string ExtractFileExt(const std::string& path);
// The file name with its extension: what follows the last "/".
std::string ExtractFileName(const std::string& path);

// True when the extension is one of SupportedExtensions, compared without regard to case,
// so a dropped "C.MP3" is taken like the same file from the open dialog or a folder scan.
bool IsSupportedFile(const std::string& path);
