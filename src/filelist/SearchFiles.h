// A recursive search for files by mask. A folder's own files are reported first, in name
// order; its sub folders are searched afterwards, in name order too, one after the other,
// depth first. Every folder is entered at most once per search, so directory links that
// point back up the tree never make it loop.
//
// Threads: one thread; the events run on the thread that called Search.
// CompareNamesNaturally: any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The order of names in a folder as people read them: numbers in names are compared as
// numbers ("track2" before "track10"), letters without regard to case. Negative, zero or
// positive like strcmp; zero only for equal names.
int CompareNamesNaturally(std::string_view a, std::string_view b);

class TSearchFiles {
 public:
  using TNotifyEvent = std::function<void(TSearchFiles* sender)>;
  using TFindFileEvent = std::function<void(TSearchFiles* sender, const std::string& name)>;

  void SetRootDirectory(const std::string& folder) { FRootDirectory = folder; }
  const std::string& RootDirectory() const { return FRootDirectory; }
  void SetIncludeSubDirs(bool include) { FIncludeSubDirs = include; }
  // Shell patterns ("*.mp3"), matched against file names without regard to case.
  void SetFileMasks(std::vector<std::string> masks) { FFileMasks = std::move(masks); }

  // Returns when the tree was searched, the search was aborted, or a folder could not be
  // listed for a reason other than its absence or a denied access (such folders are
  // passed over). False at once, without searching, while a search is running.
  bool Search();
  // Stops a running search before the next folder entry.
  void Abort() { FAborted = true; }
  bool IsSearching() const { return FSearching; }
  bool IsAborted() const { return FAborted; }

  // Raised for every folder entry examined.
  TNotifyEvent OnProgress;
  // Raised for every matching file: folder path with its trailing "/" plus the file name.
  TFindFileEvent OnFindFile;

 private:
  bool SearchFolder(const std::string& folder);
  bool MatchesMask(const std::string& name) const;

  std::string FRootDirectory;
  bool FIncludeSubDirs = true;
  std::vector<std::string> FFileMasks;
  bool FSearching = false;
  bool FAborted = false;
  std::set<std::pair<uint64_t, uint64_t>> FVisited;  // device and inode of entered folders
};
