// Which files the list takes, and the patterns the open dialog and the folder scan offer.
// Any thread (pure functions and constant tables).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Lower case, with the leading dot.
inline constexpr std::string_view SupportedExtensions[] = {
    ".mp3", ".mp2", ".mp1", ".wma",  ".ogg", ".ape", ".flac", ".wav",
    ".aac", ".m4a", ".wv",  ".aiff", ".aif", ".mid", ".midi"};

// The masks the folder scan selects files by, without regard to case.
inline constexpr std::string_view ScanFileMasks[] = {"*.mp3", "*.mp2",  "*.mp1", "*.wma",  "*.ogg",
                                                     "*.ape", "*.flac", "*.mid", "*.midi", "*.wav",
                                                     "*.aac", "*.m4a",  "*.wv",  "*.aiff", "*.aif"};

struct TFileFilter {
  std::string_view Name;
  std::string_view Patterns;  // separated by ";"
};

// The open dialog's filters; the first is the default.
inline constexpr TFileFilter OpenDialogFilters[] = {
    {"All supported files",
     "*.mp3;*.mp2;*.mp1;*.wma;*.ogg;*.ape;*.flac;*.mid;*.midi;*.wav;*.aac;*.m4a;*.wv;*.aiff;*.aif"},
    {"MPEG Audio files (*.mp3,*.mp2,*.mp1)", "*.mp3;*.mp2;*.mp1"},
    {"Windows Media Audio (*.wma)", "*.wma"},
    {"Ogg (*.ogg)", "*.ogg"},
    {"Monkey's Audio (*.ape)", "*.ape"},
    {"FLAC (*.flac)", "*.flac"},
    {"Midi (*.mid, *.midi)", "*.mid;*.midi"},
    {"WAV (*.wav)", "*.wav"},
    {"WavPack (*.wv)", "*.wv"},
    {"AAC (*.aac, *.m4a)", "*.aac;*.m4a"},
    {"Aiff (*.aiff,*.aif)", "*.aiff;*.aif"},
    {"All files (*.*)", "*.*"}};

// The part of the file name from its last "." on, dot included; empty when there is none.
std::string ExtractFileExt(const std::string& path);
// The file name with its extension: what follows the last "/".
std::string ExtractFileName(const std::string& path);

// True when the extension is one of SupportedExtensions, compared without regard to case,
// so a dropped "C.MP3" is taken like the same file from the open dialog or a folder scan.
bool IsSupportedFile(const std::string& path);
