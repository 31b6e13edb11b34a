// A recursive search for files by mask. A folder's own files are reported first, in the
// natural order of their names; its sub folders are searched afterwards, in that order
// too, one after the other, depth first. Every folder is entered at most once per search,
// so directory links that point back up the tree never make it loop. Only regular files
// (also through a link) are reported: a FIFO or a device named "x.mp3" is no audio file.
//
// Threads: one thread runs a search, and its events run on that thread; Abort may come
// from any thread. TNaturalOrder: one thread at a time per object.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QCollator;
class QCollatorSortKey;

// The order of names as people read them: numbers in names compare by their value
// ("track2" before "track10"), letters by the collation of a locale ("Ärger" beside
// "Arm" in German, after "Zzz" in Swedish), case only where nothing else tells two names
// apart. Names are UTF-8; where all of this finds two names alike, their bytes decide, so
// only equal names compare equal.
class TNaturalOrder {
 public:
  // The user's collation (LC_ALL, LC_COLLATE or LANG); where the user chose none ("C",
  // "POSIX"), the common order of Unicode.
  TNaturalOrder();
  // The collation of a locale by its name, such as "de_DE"; empty for the user's.
  explicit TNaturalOrder(const std::string& localeName);
  ~TNaturalOrder();
  TNaturalOrder(const TNaturalOrder&) = delete;
  TNaturalOrder& operator=(const TNaturalOrder&) = delete;

  // Negative, zero or positive like strcmp.
  int Compare(std::string_view a, std::string_view b) const;
  // What Compare looks at first, made once per name: keys compare as their names do, but
  // for the bytes that decide between names alike. Sorting many names by their keys
  // spares the collation of each name at every comparison.
  QCollatorSortKey SortKey(std::string_view name) const;
  static int Compare(const QCollatorSortKey& a, std::string_view nameA, const QCollatorSortKey& b,
                     std::string_view nameB);
  bool operator()(std::string_view a, std::string_view b) const { return Compare(a, b) < 0; }

 private:
  std::unique_ptr<QCollator> FCollator;
};

class TSearchFiles {
 public:
  using TNotifyEvent = std::function<void(TSearchFiles* sender)>;
  using TFindFileEvent = std::function<void(TSearchFiles* sender, const std::string& name)>;

  void SetRootDirectory(const std::string& folder) { FRootDirectory = folder; }
  const std::string& RootDirectory() const { return FRootDirectory; }
  void SetIncludeSubDirs(bool include) { FIncludeSubDirs = include; }
  // Shell patterns ("*.mp3"), matched against file names without regard to case.
  void SetFileMasks(std::vector<std::string> masks) { FFileMasks = std::move(masks); }
  // The locale whose collation orders the names of a folder, such as "de_DE"; empty (the
  // default) for the user's.
  void SetCollationLocale(std::string localeName) { FCollationLocale = std::move(localeName); }

  // Returns when the tree was searched, the search was aborted, or a folder could not be
  // listed for a reason other than its absence or a denied access (such folders are
  // passed over). False at once, without searching, while a search is running.
  bool Search();
  // Stops a running search before the next folder entry; any thread.
  void Abort() { FAborted = true; }
  bool IsSearching() const { return FSearching; }
  bool IsAborted() const { return FAborted; }

  // Raised for every folder entry examined.
  TNotifyEvent OnProgress;
  // Raised for every matching file: folder path with its trailing "/" plus the file name.
  TFindFileEvent OnFindFile;

 private:
  bool SearchFolder(const std::string& folder, const TNaturalOrder& order);
  bool MatchesMask(const std::string& name) const;

  std::string FRootDirectory;
  bool FIncludeSubDirs = true;
  std::vector<std::string> FFileMasks;
  std::string FCollationLocale;
  bool FSearching = false;
  std::atomic<bool> FAborted{false};
  std::set<std::pair<uint64_t, uint64_t>> FVisited;  // device and inode of entered folders
};
