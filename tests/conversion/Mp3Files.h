// The names of the MP3 files in a folder, sorted: what a run wrote there.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

inline std::vector<std::string> Mp3Files(const std::string& folder) {
  std::vector<std::string> names;
  if (!std::filesystem::is_directory(folder)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".mp3") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}
