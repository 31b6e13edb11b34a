#include "filelist/SearchFiles.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <QCollator>
#include <QLocale>
#include <QString>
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

int Sign(int v) {
  return (v > 0) - (v < 0);
}

QLocale CollationLocale(const std::string& localeName) {
  QLocale locale =
      localeName.empty() ? QLocale().collation() : QLocale(QString::fromStdString(localeName));
  // "C" compares code points, numbers digit by digit and capitals before every small
  // letter; English follows the common order of Unicode.
  if (locale.language() == QLocale::C) locale = QLocale(QLocale::English);
  return locale;
}

}  // namespace

TNaturalOrder::TNaturalOrder() : TNaturalOrder(std::string()) {}

TNaturalOrder::TNaturalOrder(const std::string& localeName)
    : FCollator(std::make_unique<QCollator>(CollationLocale(localeName))) {
  FCollator->setNumericMode(true);
  FCollator->setCaseSensitivity(Qt::CaseInsensitive);
}

TNaturalOrder::~TNaturalOrder() = default;

int TNaturalOrder::Compare(std::string_view a, std::string_view b) const {
  const int collated =
      FCollator->compare(QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())),
                         QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())));
  if (collated != 0) return Sign(collated);
  // Alike but for case, leading zeros or bytes that are no UTF-8: the bytes still give
  // every name its one place.
  return Sign(a.compare(b));
}

QCollatorSortKey TNaturalOrder::SortKey(std::string_view name) const {
  return FCollator->sortKey(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

int TNaturalOrder::Compare(const QCollatorSortKey& a, std::string_view nameA,
                           const QCollatorSortKey& b, std::string_view nameB) {
  const int collated = a.compare(b);
  if (collated != 0) return Sign(collated);
  return Sign(nameA.compare(nameB));
}

bool TSearchFiles::Search() {
  if (FSearching) return false;
  TSearchingFlag searching(FSearching);
  FAborted = false;
  FVisited.clear();
  std::string root = FRootDirectory;
  if (root.empty() || root.back() != '/') root += '/';
  const TNaturalOrder order(FCollationLocale);
  SearchFolder(root, order);
  FVisited.clear();
  return true;
}

bool TSearchFiles::MatchesMask(const std::string& name) const {
  return std::any_of(FFileMasks.begin(), FFileMasks.end(), [&](const std::string& mask) {
    return fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
  });
}

// `folder` ends with "/". Returns false when the whole search must end.
bool TSearchFiles::SearchFolder(const std::string& folder, const TNaturalOrder& order) {
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) return true;
  if (!FVisited.emplace(static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino))
           .second)
    return true;

  enum class TKind { kFolder, kFile, kOther };
  struct TEntry {
    std::string Name;
    TKind Kind;
  };
  std::vector<TEntry> entries;
  {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return IsPassedOver(ec);
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) return false;
      if (FAborted) return false;
      // Links are followed; one that leads nowhere is neither folder nor file.
      std::error_code typeEc;
      const TKind kind = it->is_directory(typeEc)      ? TKind::kFolder
                         : it->is_regular_file(typeEc) ? TKind::kFile
                                                       : TKind::kOther;
      entries.push_back({it->path().filename().string(), kind});
    }
    if (ec) return false;
  }
  // The file system lists a folder in no useful order; people expect the names sorted.
  // The names are collated once each, into keys, with a look at Abort between: collating
  // both names at every comparison of the sort costs many times that in a huge folder,
  // with no way to abort in between.
  std::vector<QCollatorSortKey> keys;
  keys.reserve(entries.size());
  for (const TEntry& entry : entries) {
    if (FAborted) return false;
    keys.push_back(order.SortKey(entry.Name));
  }
  std::vector<size_t> sorted(entries.size());
  for (size_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
  std::sort(sorted.begin(), sorted.end(), [&](size_t a, size_t b) {
    return TNaturalOrder::Compare(keys[a], entries[a].Name, keys[b], entries[b].Name) < 0;
  });
  keys.clear();
  keys.shrink_to_fit();

  std::vector<std::string> subFolders;
  for (const size_t index : sorted) {
    const TEntry& entry = entries[index];
    if (FAborted) return false;
    if (OnProgress) OnProgress(this);
    if (entry.Kind == TKind::kFolder) {
      if (FIncludeSubDirs) subFolders.push_back(folder + entry.Name + "/");
    } else if (entry.Kind == TKind::kFile && MatchesMask(entry.Name)) {
      if (OnFindFile) OnFindFile(this, folder + entry.Name);
    }
  }

  for (const std::string& sub : subFolders) {
    if (FAborted || !SearchFolder(sub, order)) return false;
  }
  return true;
}
