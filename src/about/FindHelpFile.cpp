#include "about/FindHelpFile.h"

#include <filesystem>
#include <system_error>

#ifndef LORVANE_DATA_FROM_BIN
#define LORVANE_DATA_FROM_BIN "../share/lorvane"
#endif

namespace fs = std::filesystem;

std::string FindHelpFile(const std::string& programFolder) {
  const fs::path folder(programFolder);
  const fs::path beside = folder / HelpFileName;
  std::error_code error;
  if (fs::is_regular_file(beside, error)) return beside.string();
  // The install lays the data folder out relative to the program's folder, so a prefix
  // chosen at install time (or a moved tree) keeps working.
  const fs::path installed = (folder / LORVANE_DATA_FROM_BIN / HelpFileName).lexically_normal();
  if (fs::is_regular_file(installed, error)) return installed.string();
  return beside.string();
}
