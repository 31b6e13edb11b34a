/*
 * Locates the MP3 encoder program. The argument-free FindEncoder reads the running program's
 * folder and the PATH variable and hands both to the two-argument form. That form tries the
 * program folder first, then the PATH search, and throws when neither finds it.
 */
#include "conversion/FindEncoder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "util/ProgramPath.h"

namespace fs = std::filesystem;

std::string ProgramFolder() {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  // When the link cannot be read, the current folder is used instead.
  if (error) return "./";
  return exe.parent_path().string() + "/";
}

std::string FindEncoder() {
  const char* path = std::getenv("PATH");
  return FindEncoder(ProgramFolder(), path ? path : "");
}

std::string FindEncoder(const std::string& programFolder, const std::string& pathVariable) {
  const std::string beside = programFolder + EncoderFileName;
  if (IsExecutableFile(beside)) return beside;
  if (std::string found = FindOnPath(EncoderFileName, pathVariable); !found.empty()) return found;
  throw EEncoderNotFound(std::string("Mp3 encoder(") + EncoderFileName +
                         ") not found. It should be placed at:" + beside);
}
