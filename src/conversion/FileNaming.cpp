#include "conversion/FileNaming.h"

#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "util/Messages.h"

namespace fs = std::filesystem;

namespace {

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

bool PathTaken(const std::string& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

}  // namespace

std::string RemoveFileExt(const std::string& fileName) {
  const size_t dot = fileName.rfind('.');
  const size_t slash = fileName.rfind('/');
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

std::string RunNamePattern(const std::string& stored, const std::string& settingsFile) {
  if (HasControlCharacters(stored))
    throw std::invalid_argument("the setting FileNamePattern in \"" + settingsFile + "\" is '" +
                                EscapeControlCharacters(stored) +
                                "', which holds control characters no file name may carry; "
                                "set the pattern again in the options");
  return RemoveInvalidNameChars(stored);
}

std::string DateText(std::chrono::year_month_day date) {
  return std::to_string(static_cast<unsigned>(date.month())) + "-" +
         std::to_string(static_cast<unsigned>(date.day())) + "-" +
         std::to_string(static_cast<int>(date.year()));
}

std::chrono::year_month_day LocalToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                     std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                     std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

std::string ExpandFileNamePattern(const std::string& sourceFile, const std::string& pattern,
                                  int32_t tempo) {
  return ExpandFileNamePattern(sourceFile, pattern, tempo, LocalToday());
}

std::string ExpandFileNamePattern(const std::string& sourceFile, const std::string& pattern,
                                  int32_t tempo, std::chrono::year_month_day today) {
  const std::string base = RemoveFileExt(FileNamePart(sourceFile));
  const std::string tempoText = (tempo >= 0 ? "+" : "") + std::to_string(tempo) + "%";
  std::string s = pattern.empty() ? DefaultFileNamePattern : pattern;
  s = ReplacePlaceholder(s, 'f', EscapePercent(base));
  s = ReplacePlaceholder(s, 't', EscapePercent(tempoText));
  s = ReplacePlaceholder(s, 'd', EscapePercent(DateText(today)));
  return UnescapePercent(s);
}

std::string MakeOutputFileName(const std::string& sourceFile, const std::string& folder,
                               const std::string& pattern, int32_t tempo, const std::string& ext) {
  const std::string dir = folder.ends_with('/') ? folder : folder + "/";
  const std::string name = ExpandFileNamePattern(sourceFile, pattern, tempo);
  std::string candidate = dir + name + "." + ext;
  for (int n = 1; PathTaken(candidate); ++n)
    candidate = dir + name + "(" + std::to_string(n) + ")." + ext;
  return candidate;
}

std::string TOutputNames::FreePath(TName& name) {
  const auto path = [&name] {
    return name.Folder + name.Name +
           (name.Number > 0 ? "(" + std::to_string(name.Number) + ")" : std::string()) + "." +
           name.Ext;
  };
  while (FHeld.contains(path()) || PathTaken(path())) ++name.Number;
  const std::string free = path();
  FHeld.emplace(free, name);
  return free;
}

std::string TOutputNames::Plan(const std::string& sourceFile, const std::string& folder,
                               const std::string& pattern, int32_t tempo, const std::string& ext) {
  TName name{folder.ends_with('/') ? folder : folder + "/",
             ExpandFileNamePattern(sourceFile, pattern, tempo), ext, 0};
  const std::lock_guard lock(FLock);
  return FreePath(name);
}

std::string TOutputNames::NextFree(const std::string& takenPath) {
  const std::lock_guard lock(FLock);
  const auto held = FHeld.find(takenPath);
  TName name;
  if (held != FHeld.end()) {
    name = held->second;
  } else {
    // Not one of ours: numbered after its own name.
    const size_t slash = takenPath.rfind('/');
    const size_t dot = takenPath.rfind('.');
    name.Folder = takenPath.substr(0, slash + 1);
    const size_t nameEnd = dot == std::string::npos || dot < slash + 1 ? takenPath.size() : dot;
    name.Name = takenPath.substr(slash + 1, nameEnd - slash - 1);
    name.Ext = nameEnd < takenPath.size() ? takenPath.substr(nameEnd + 1) : "";
  }
  ++name.Number;
  return FreePath(name);
}

bool CheckOutputFolder(const std::string& folder) {
  std::error_code error;
  if (fs::is_directory(folder, error)) return true;
  if (!AskYesNo("Output folder does not exists",
                "Folder \"" + folder + "\" does not exists, do you want to create automatically?"))
    return false;
  if (folder.empty()) {
    ShowErrorBox("Unable to create folder: no folder given");
    return false;
  }
  fs::create_directories(folder, error);
  if (error || !fs::is_directory(folder)) {
    ShowErrorBox("Unable to create folder \"" + folder +
                 "\": " + (error ? error.message() : std::string("not a folder")));
    return false;
  }
  return true;
}
