#include "practice/PracticeStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>

// For now the practice lives in memory only, for the run.
struct TPracticeStore::TData {
  std::map<std::string, TFilePractice> Files;  // by identity
  int64_t NextId = 1;

  static std::string KeyOf(const TFileIdentity& file) {
    return std::to_string(file.Size) + ":" + file.Hash;
  }
  TFilePractice& Of(const TFileIdentity& file) { return Files[KeyOf(file)]; }
};

TPracticeStore::TPracticeStore(std::string path)
    : FPath(std::move(path)), FData(std::make_unique<TData>()) {}

TPracticeStore::~TPracticeStore() = default;

std::string TPracticeStore::DefaultPath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string folder;
  if (data && data[0] == '/')
    folder = data;
  else if (const char* home = std::getenv("HOME"))
    folder = std::string(home) + "/.local/share";
  return folder + "/lorvane/practice.sqlite";
}

std::optional<TFileIdentity> TPracticeStore::Identify(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string head(65536, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016zx", std::hash<std::string>{}(head));
  return TFileIdentity{static_cast<int64_t>(st.st_size), hex};
}

TFilePractice TPracticeStore::Load(const TFileIdentity& file, const std::string&) {
  return FData->Of(file);
}

bool TPracticeStore::SaveSection(const TFileIdentity& file, const std::string&, int32_t beginMs,
                                 int32_t endMs) {
  auto& practice = FData->Of(file);
  practice.SectionBeginMs = beginMs;
  practice.SectionEndMs = endMs;
  return true;
}

bool TPracticeStore::SaveLoop(const TFileIdentity& file, const std::string&, TPracticeLoop& loop) {
  auto& loops = FData->Of(file).Loops;
  auto it = std::find_if(loops.begin(), loops.end(),
                         [&](const TPracticeLoop& l) { return loop.Id != 0 && l.Id == loop.Id; });
  if (it != loops.end()) {
    *it = loop;
    return true;
  }
  loop.Id = FData->NextId++;
  loops.push_back(loop);
  return true;
}

bool TPracticeStore::DeleteLoop(const TFileIdentity& file, int64_t loopId) {
  auto& loops = FData->Of(file).Loops;
  return std::erase_if(loops, [&](const TPracticeLoop& l) { return l.Id == loopId; }) > 0;
}

bool TPracticeStore::SaveMarker(const TFileIdentity& file, const std::string&,
                                TPracticeMarker& marker) {
  auto& markers = FData->Of(file).Markers;
  std::erase_if(markers,
                [&](const TPracticeMarker& m) { return marker.Id != 0 && m.Id == marker.Id; });
  if (marker.Id == 0) marker.Id = FData->NextId++;
  markers.push_back(marker);
  std::stable_sort(markers.begin(), markers.end(),
                   [](const auto& a, const auto& b) { return a.Ms < b.Ms; });
  return true;
}

bool TPracticeStore::DeleteMarker(const TFileIdentity& file, int64_t markerId) {
  auto& markers = FData->Of(file).Markers;
  return std::erase_if(markers, [&](const TPracticeMarker& m) { return m.Id == markerId; }) > 0;
}

bool TPracticeStore::SaveBeatsPerMinute(const TFileIdentity& file, const std::string&, double bpm) {
  FData->Of(file).BeatsPerMinute = bpm;
  return true;
}

bool TPracticeStore::SaveMusicalKey(const TFileIdentity& file, const std::string&,
                                    const std::string& key) {
  FData->Of(file).MusicalKey = key;
  return true;
}
