#include "filelist/SearchFiles.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Missing folders and folders we may not read are passed over; anything else is a fault
// of the file system that ends the search.
bool IsPassedOver(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::permission_denied ||
         ec == std::errc::not_a_directory || ec == std::errc::operation_not_permitted;
}

class TSearchingFlag {
 public:
  explicit TSearchingFlag(bool& flag) : FFlag(flag) { FFlag = true; }
  ~TSearchingFlag() { FFlag = false; }
  TSearchingFlag(const TSearchingFlag&) = delete;
  TSearchingFlag& operator=(const TSearchingFlag&) = delete;

 private:
  bool& FFlag;
};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Letters compare as their small form, so "_" and the like sort before them.
unsigned char Folded(char c) {
  return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

int Sign(int v) {
  return (v > 0) - (v < 0);
}

}  // namespace

int CompareNamesNaturally(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      // Two numbers: without their leading zeros, the longer is the greater; of equal
      // length, the digits decide.
      while (i < a.size() && a[i] == '0') ++i;
      while (j < b.size() && b[j] == '0') ++j;
      const size_t numberA = i, numberB = j;
      while (i < a.size() && IsDigit(a[i])) ++i;
      while (j < b.size() && IsDigit(b[j])) ++j;
      const size_t lengthA = i - numberA, lengthB = j - numberB;
      if (lengthA != lengthB) return lengthA < lengthB ? -1 : 1;
      const int digits = a.substr(numberA, lengthA).compare(b.substr(numberB, lengthB));
      if (digits != 0) return Sign(digits);
      continue;
    }
    const unsigned char x = Folded(a[i]), y = Folded(b[j]);
    if (x != y) return x < y ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  // Alike but for case or leading zeros: the bytes still give every name its one place.
  return Sign(a.compare(b));
}

bool TSearchFiles::Search() {
  if (FSearching) return false;
  TSearchingFlag searching(FSearching);
  FAborted = false;
  FVisited.clear();
  std::string root = FRootDirectory;
  if (root.empty() || root.back() != '/') root += '/';
  SearchFolder(root);
  FVisited.clear();
  return true;
}

bool TSearchFiles::MatchesMask(const std::string& name) const {
  return std::any_of(FFileMasks.begin(), FFileMasks.end(), [&](const std::string& mask) {
    return fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
  });
}

// `folder` ends with "/". Returns false when the whole search must end.
bool TSearchFiles::SearchFolder(const std::string& folder) {
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) return true;
  if (!FVisited.emplace(static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino))
           .second)
    return true;

  struct TEntry {
    std::string Name;
    bool IsFolder;
  };
  std::vector<TEntry> entries;
  {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return IsPassedOver(ec);
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) return false;
      if (FAborted) return false;
      std::error_code typeEc;
      entries.push_back({it->path().filename().string(), it->is_directory(typeEc)});
    }
    if (ec) return false;
  }
  // The file system lists a folder in no useful order; people expect the names sorted.
  std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) {
    return CompareNamesNaturally(a.Name, b.Name) < 0;
  });

  std::vector<std::string> subFolders;
  for (const TEntry& entry : entries) {
    if (FAborted) return false;
    if (OnProgress) OnProgress(this);
    if (entry.IsFolder) {
      if (FIncludeSubDirs) subFolders.push_back(folder + entry.Name + "/");
    } else if (MatchesMask(entry.Name)) {
      if (OnFindFile) OnFindFile(this, folder + entry.Name);
    }
  }

  for (const std::string& sub : subFolders) {
    if (FAborted || !SearchFolder(sub)) return false;
  }
  return true;
}
