/*
 * Chooses output paths that overwrite nothing that exists. TOutputNames also passes over the paths
 * it has already handed out in the run. Plan expands the pattern, and FreePath, under FLock,
 * raises the number until the path is free and then holds it in FHeld. NextFree continues
 * numbering from a held name, or from a path it splits itself.
 */
#include "conversion/FileNaming.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool PathTaken(const std::string& path) {
  std::error_code error;
  // symlink_status makes a dangling link count as taken. On a lookup error the status does not
  // exist, so the path counts as free.
  return fs::exists(fs::symlink_status(path, error));
}

}  // namespace

std::string RunNamePattern(const std::string& stored, const std::string& settingsFile) {
  // Control characters are refused before invalid characters are stripped.
  if (HasControlCharacters(stored))
    throw std::invalid_argument("the setting FileNamePattern in \"" + settingsFile + "\" is '" +
                                EscapeControlCharacters(stored) +
                                "', which holds control characters no file name may carry; "
                                "set the pattern again in the options");
  return RemoveInvalidNameChars(stored);
}

std::string MakeOutputFileName(const std::string& sourceFile, const std::string& folder,
                               const std::string& pattern, int32_t tempo, const std::string& ext) {
  const std::string dir = folder.ends_with('/') ? folder : folder + "/";
  const std::string name = ExpandFileNamePattern(sourceFile, pattern, tempo);
  std::string candidate = dir + name + "." + ext;
  // For example, with "Song.mp3" taken, "Song(1).mp3" is tried next, then "Song(2).mp3".
  for (int n = 1; PathTaken(candidate); ++n)
    candidate = dir + name + "(" + std::to_string(n) + ")." + ext;
  return candidate;
}

// The caller holds FLock. name.Number is changed in place, so the held entry records the number
// that was used.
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
  return Plan(sourceFile, folder, pattern, TempoOnly(tempo), ext);
}

std::string TOutputNames::Plan(const std::string& sourceFile, const std::string& folder,
                               const std::string& pattern, const TNameValues& values,
                               const std::string& ext) {
  TName name{folder.ends_with('/') ? folder : folder + "/",
             ExpandFileNamePattern(sourceFile, pattern, values), ext, 0};
  const std::lock_guard lock(FLock);
  return FreePath(name);
}

// For a held "Name(1)", numbering continues at 2. A path that is not held starts at 1.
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
    // For example, "/out/Song.mp3" gives Folder "/out/", Name "Song" and Ext "mp3". A dot before
    // the last slash is not taken as an extension, and a "(1)" already in the name is kept as part
    // of it.
    name.Name = takenPath.substr(slash + 1, nameEnd - slash - 1);
    name.Ext = nameEnd < takenPath.size() ? takenPath.substr(nameEnd + 1) : "";
  }
  ++name.Number;
  return FreePath(name);
}

bool OutputFolderExists(const std::string& folder) {
  std::error_code error;
  return fs::is_directory(folder, error);
}

std::string MakeOutputFolder(const std::string& folder) {
  if (folder.empty()) return "Unable to create folder: no folder given";
  std::error_code error;
  fs::create_directories(folder, error);
  // is_directory is checked as well; when there is no error code, the message says "not a folder".
  if (error || !fs::is_directory(folder))
    return "Unable to create folder \"" + folder +
           "\": " + (error ? error.message() : std::string("not a folder"));
  return {};
}
