#include "conversion/FindEncoder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool IsExecutableFile(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string ProgramFolder() {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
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
  size_t start = 0;
  while (start <= pathVariable.size()) {
    size_t end = pathVariable.find(':', start);
    if (end == std::string::npos) end = pathVariable.size();
    const std::string dir = pathVariable.substr(start, end - start);
    // An empty entry means the current folder, which we never search: a program must
    // not pick up whatever lies in the folder it was started from.
    if (!dir.empty() && dir.front() == '/') {
      const std::string candidate = dir + (dir.back() == '/' ? "" : "/") + EncoderFileName;
      if (IsExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  throw EEncoderNotFound(std::string("Mp3 encoder(") + EncoderFileName +
                         ") not found. It should be placed at:" + beside);
}
