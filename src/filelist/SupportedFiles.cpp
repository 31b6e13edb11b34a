/*
 * Decides which paths the list takes by their extension, and builds the scan masks and the open
 * dialog's filters from the SupportedExtensions table. ExtractFileExt keeps the name after the
 * last "/", then the part from its last "." on; IsSupportedFile compares that with each table
 * entry, ignoring case. ScanFileMasks puts "*" before each extension, and OpenDialogFilters joins
 * those masks with ";" into its first filter.
 */
#include "filelist/SupportedFiles.h"

#include <algorithm>
#include <cctype>

namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
  // The sizes are compared first, so std::equal never reads past the end of b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The cast keeps a negative char from reaching tolower, which takes only unsigned char
           // values or EOF.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string ExtractFileName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtractFileExt(const std::string& path) {
  const std::string name = ExtractFileName(path);
  const auto dot = name.find_last_of('.');
  // Cut from the name only: "dir.x/file" gives "", and "a/b.tar.gz" gives ".gz".
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::vector<std::string> ScanFileMasks() {
  std::vector<std::string> masks;
  for (std::string_view ext : SupportedExtensions) masks.push_back("*" + std::string(ext));
  return masks;
}

std::vector<TFileFilter> OpenDialogFilters() {
  std::string all;
  // Gives "*.mp3;*.mp2;…" in table order, with no ";" before the first mask.
  for (const std::string& mask : ScanFileMasks()) all += (all.empty() ? "" : ";") + mask;
  return {{"All supported files", all},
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
}

bool IsSupportedFile(const std::string& path) {
  const std::string ext = ExtractFileExt(path);
  // A path with no extension gives "", which no entry matches.
  return std::any_of(std::begin(SupportedExtensions), std::end(SupportedExtensions),
                     [&](std::string_view supported) { return EqualNoCase(ext, supported); });
}
