#include "filelist/FolderScan.h"

#include <exception>
#include <utility>

TFolderScan::TFolderScan(std::string folder, std::vector<std::string> masks,
                         std::string collationLocale, TNotify notify, TMeasure measure)
    : FFolder(std::move(folder)),
      FMasks(std::move(masks)),
      FCollationLocale(std::move(collationLocale)),
      FNotify(std::move(notify)),
      FMeasure(std::move(measure)),
      FThread([this] { Run(); }) {}

TFolderScan::~TFolderScan() {
  Finish();
}

void TFolderScan::Stop() {
  {
    const std::lock_guard lock(FMutex);
    FStopped = true;
  }
  FRoom.notify_all();
  FSearch.Abort();
}

void TFolderScan::Finish() {
  Stop();
  if (FThread.joinable()) FThread.join();
}

std::vector<TFolderScan::TFound> TFolderScan::Take(bool& ended) {
  std::vector<TFound> taken;
  {
    const std::lock_guard lock(FMutex);
    taken.swap(FFound);
    FNotified = false;
    ended = FEnded;
  }
  FRoom.notify_all();
  return taken;
}

void TFolderScan::WaitForFound(std::chrono::milliseconds limit) {
  std::unique_lock lock(FMutex);
  FChanged.wait_for(lock, limit, [this] { return !FFound.empty() || FEnded; });
}

void TFolderScan::Run() {
  FSearch.SetRootDirectory(FFolder);
  FSearch.SetIncludeSubDirs(true);
  FSearch.SetFileMasks(FMasks);
  FSearch.SetCollationLocale(FCollationLocale);
  // A Stop that came before the search began is seen at its first entry.
  FSearch.OnProgress = [this](TSearchFiles* sender) {
    if (FStopped) sender->Abort();
  };
  FSearch.OnFindFile = [this](TSearchFiles*, const std::string& path) {
    TFound found{path, {}};
    try {
      found.Length = FMeasure(path);
    } catch (const std::exception&) {
      return;
    }
    Keep(std::move(found));
  };
  try {
    FSearch.Search();
  } catch (const std::exception&) {
    // Out of memory in a folder of millions of names, say: what was found stays, and the
    // receiver still learns that the scan has ended.
  }
  End();
}

// The file at hand is kept even when a Stop came while it was measured.
void TFolderScan::Keep(TFound found) {
  bool tell = false;
  {
    std::unique_lock lock(FMutex);
    FRoom.wait(lock, [this] { return FStopped || FFound.size() < MaxWaiting; });
    FFound.push_back(std::move(found));
    tell = !FNotified;
    FNotified = true;
  }
  FChanged.notify_all();
  if (tell && FNotify) FNotify();
}

void TFolderScan::End() {
  bool tell = false;
  {
    const std::lock_guard lock(FMutex);
    FEnded = true;
    tell = !FNotified;
    FNotified = true;
  }
  FChanged.notify_all();
  if (tell && FNotify) FNotify();
}
