/*
 * Keeps the practice of the chosen file (section, loops, markers) in memory and passes each change
 * on to TPracticeStore when the file could be identified. A change is always made in memory first;
 * when the store fails, it stays there and Stored puts the store's message, or a default one, into
 * FLastError. Ids below zero mark items the store has not taken: renaming one offers it to the
 * store as new (id 0), while deleting one only removes it from memory.
 */
#include "playback/PracticeSession.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  // Only spaces, tabs and line ends are removed, from both ends; blank text gives an empty string,
  // which both renames refuse.
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The next free "<prefix>N": one past the highest N a name of that form has, so that a
// name deleted is not given again to something else.
template <typename Items>
std::string NextName(const char* prefix, const Items& items) {
  const std::string start = std::string(prefix) + " ";
  long highest = 0;
  for (const auto& item : items) {
    // Needs the prefix, a space and at least one more character: "Loop 3" counts, "Loop" and
    // "Loops 3" do not.
    if (item.Name.size() <= start.size() || item.Name.compare(0, start.size(), start) != 0)
      continue;
    const std::string digits = item.Name.substr(start.size());
    // At most six digits, so strtol cannot overflow; "Loop 12a" and "Loop -1" are skipped. E.g.
    // loops named "Loop 1", "Loop 7" and "Intro" give "Loop 8"; no loops give "Loop 1".
    if (digits.size() > 6 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    highest = std::max(highest, std::strtol(digits.c_str(), nullptr, 10));
  }
  return start + std::to_string(highest + 1);
}

template <typename Items>
auto FindId(Items& items, int64_t id) {
  return std::find_if(items.begin(), items.end(), [id](const auto& item) { return item.Id == id; });
}

void SortMarkers(std::vector<TPracticeMarker>& markers) {
  // Stable, so markers at the same time keep the order they had.
  std::stable_sort(markers.begin(), markers.end(),
                   [](const TPracticeMarker& a, const TPracticeMarker& b) { return a.Ms < b.Ms; });
}

}  // namespace

TPracticeSession::TPracticeSession(TPracticeStore& store) : FStore(store) {}

bool TPracticeSession::Choose(const std::string& path) {
  // The same path again keeps practice and error as they are and returns false; true means the
  // practice was reset, and reloaded when the file could be identified.
  if (path == FPath) return false;
  FPath = path;
  FIdentity.reset();
  FPractice = {};
  FLastError.clear();
  if (path.empty()) return true;
  // A file that cannot be identified still gets a practice, held only in memory: FIdentity stays
  // empty and no change reaches the store.
  FIdentity = TPracticeStore::Identify(path);
  if (FIdentity) FPractice = FStore.Load(*FIdentity, path);
  return true;
}

bool TPracticeSession::Stored(bool ok) {
  if (ok)
    FLastError.clear();
  else
    FLastError =
        FStore.LastError().empty() ? "The practice could not be stored." : FStore.LastError();
  return ok;
}

bool TPracticeSession::SetSection(int32_t beginMs, int32_t endMs) {
  FLastError.clear();
  // Without a file nothing is kept; an unchanged section is not written again.
  if (!HasFile() || (FPractice.SectionBeginMs == beginMs && FPractice.SectionEndMs == endMs))
    return true;
  FPractice.SectionBeginMs = beginMs;
  FPractice.SectionEndMs = endMs;
  if (!FIdentity) return true;
  return Stored(FStore.SaveSection(*FIdentity, FPath, beginMs, endMs));
}

const TPracticeLoop* TPracticeSession::SaveLoop(int32_t beginMs, int32_t endMs,
                                                int32_t tempoPercent, int32_t pitchSemitones,
                                                int32_t fineTuneCents) {
  FLastError.clear();
  // An empty or reversed range is refused.
  if (!HasFile() || endMs <= beginMs) return nullptr;
  TPracticeLoop loop{.Name = NextName("Loop", FPractice.Loops),
                     .BeginMs = beginMs,
                     .EndMs = endMs,
                     .TempoPercent = tempoPercent,
                     .PitchSemitones = pitchSemitones,
                     .FineTuneCents = fineTuneCents};
  // A loop still without an id after SaveLoop, or one the store did not take, gets a local id; the
  // loop is kept in memory either way.
  if (!FIdentity || !Stored(FStore.SaveLoop(*FIdentity, FPath, loop)) || loop.Id == 0)
    loop.Id = LocalId();
  FPractice.Loops.push_back(loop);
  return &FPractice.Loops.back();
}

bool TPracticeSession::RenameLoop(int64_t id, const std::string& name) {
  FLastError.clear();
  const std::string trimmed = Trimmed(name);
  auto it = FindId(FPractice.Loops, id);
  if (trimmed.empty() || it == FPractice.Loops.end()) return false;
  if (it->Name == trimmed) return true;
  it->Name = trimmed;
  if (!FIdentity) return true;
  // One the store did not take before is offered to it as a new one.
  TPracticeLoop loop = *it;
  if (loop.Id < 0) loop.Id = 0;
  if (!Stored(FStore.SaveLoop(*FIdentity, FPath, loop))) return false;
  // Keeps the id the store gave a loop it took for the first time.
  it->Id = loop.Id != 0 ? loop.Id : it->Id;
  return true;
}

bool TPracticeSession::DeleteLoop(int64_t id) {
  FLastError.clear();
  auto it = FindId(FPractice.Loops, id);
  if (it == FPractice.Loops.end()) return false;
  FPractice.Loops.erase(it);
  // A local id was never in the store, so only the copy in memory goes.
  if (!FIdentity || id < 0) return true;
  return Stored(FStore.DeleteLoop(*FIdentity, id));
}

const TPracticeLoop* TPracticeSession::FindLoop(int64_t id) const {
  auto it = FindId(FPractice.Loops, id);
  return it == FPractice.Loops.end() ? nullptr : &*it;
}

const TPracticeMarker* TPracticeSession::AddMarker(int32_t ms) {
  FLastError.clear();
  if (!HasFile() || ms < 0) return nullptr;
  // A marker within MarkerNearMs of the time is returned instead of a second one being added, with
  // no store call.
  for (const TPracticeMarker& marker : FPractice.Markers)
    if (std::abs(marker.Ms - ms) <= MarkerNearMs) return &marker;
  TPracticeMarker marker{.Name = NextName("Marker", FPractice.Markers), .Ms = ms};
  if (!FIdentity || !Stored(FStore.SaveMarker(*FIdentity, FPath, marker)) || marker.Id == 0)
    marker.Id = LocalId();
  const int64_t id = marker.Id;
  FPractice.Markers.push_back(std::move(marker));
  // Markers are kept in time order, which PreviousMarker and NextMarker rely on; the new one is
  // looked up again by id because sorting may move it, and the pointer lasts only until the
  // markers change again.
  SortMarkers(FPractice.Markers);
  return FindMarker(id);
}

bool TPracticeSession::RenameMarker(int64_t id, const std::string& name) {
  FLastError.clear();
  const std::string trimmed = Trimmed(name);
  auto it = FindId(FPractice.Markers, id);
  if (trimmed.empty() || it == FPractice.Markers.end()) return false;
  if (it->Name == trimmed) return true;
  it->Name = trimmed;
  if (!FIdentity) return true;
  TPracticeMarker marker = *it;
  if (marker.Id < 0) marker.Id = 0;
  if (!Stored(FStore.SaveMarker(*FIdentity, FPath, marker))) return false;
  it->Id = marker.Id != 0 ? marker.Id : it->Id;
  return true;
}

bool TPracticeSession::DeleteMarker(int64_t id) {
  FLastError.clear();
  auto it = FindId(FPractice.Markers, id);
  if (it == FPractice.Markers.end()) return false;
  FPractice.Markers.erase(it);
  if (!FIdentity || id < 0) return true;
  return Stored(FStore.DeleteMarker(*FIdentity, id));
}

const TPracticeMarker* TPracticeSession::FindMarker(int64_t id) const {
  auto it = FindId(FPractice.Markers, id);
  return it == FPractice.Markers.end() ? nullptr : &*it;
}

std::optional<int32_t> TPracticeSession::PreviousMarker(int32_t ms) const {
  std::optional<int32_t> found;
  for (const TPracticeMarker& marker : FPractice.Markers)
    if (int64_t{marker.Ms} < int64_t{ms} - MarkerBackMs) found = marker.Ms;
  return found;
}

std::optional<int32_t> TPracticeSession::NextMarker(int32_t ms) const {
  for (const TPracticeMarker& marker : FPractice.Markers)
    if (int64_t{marker.Ms} > int64_t{ms} + MarkerNearMs / 5) return marker.Ms;
  return std::nullopt;
}

std::string PracticeTimeText(int32_t ms) {
  // Rounds to hundredths; negative times show as zero. E.g. 3723456 ms gives 372346 hundredths,
  // 3723 s, "1:02:03.46"; 61005 ms gives 6101, "01:01.01".
  const int64_t hundredths = (std::max<int64_t>(ms, 0) + 5) / 10;
  const int64_t seconds = hundredths / 100;
  char text[32];
  // Hours appear only from one hour on, unpadded; below that, minutes get two digits.
  if (seconds >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%02lld",
                  static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                  static_cast<long long>(seconds % 60), static_cast<long long>(hundredths % 100));
  else
    std::snprintf(text, sizeof text, "%02lld:%02lld.%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60), static_cast<long long>(hundredths % 100));
  return text;
}
