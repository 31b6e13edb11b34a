// The files of a run in a test: the sources it is given and the MP3 files it wrote.
#pragma once

#include <QString>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "filelist/ui/FileListController.h"
#include "support/Fixtures.h"

// Tones of `seconds` copied into `folder` under `names` and added to `list` in order. Runs
// stopped while a file converts use long ones, so the stop lands in its middle however
// busy the machine.
inline void AddTones(TFileListController& list, const std::string& folder,
                     const std::vector<std::string>& names, double seconds) {
  const std::string tone = ToneFixture("tone-" + std::to_string(seconds) + "s.wav", seconds);
  std::filesystem::create_directories(folder);
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    std::filesystem::copy_file(tone, path);
    list.AddFile(QString::fromStdString(path), false);
  }
}

// The names of the MP3 files in a folder, sorted: what a run wrote there.
inline std::vector<std::string> Mp3Files(const std::string& folder) {
  std::vector<std::string> names;
  if (!std::filesystem::is_directory(folder)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".mp3") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}
