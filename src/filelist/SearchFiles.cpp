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

}  // namespace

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

  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return IsPassedOver(ec);

  std::vector<std::string> subFolders;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return false;
    if (FAborted) return false;
    if (OnProgress) OnProgress(this);
    const std::string name = it->path().filename().string();
    std::error_code typeEc;
    if (it->is_directory(typeEc)) {
      if (FIncludeSubDirs) subFolders.push_back(folder + name + "/");
    } else if (MatchesMask(name)) {
      if (OnFindFile) OnFindFile(this, folder + name);
    }
  }
  if (ec) return false;

  for (const std::string& sub : subFolders) {
    if (FAborted || !SearchFolder(sub)) return false;
  }
  return true;
}
