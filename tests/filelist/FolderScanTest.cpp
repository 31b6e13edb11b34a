#include "filelist/FolderScan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "filelist/SupportedFiles.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace fs = std::filesystem;

namespace {

// Stands in for opening a file: names with "corrupt" in them do not open, the others
// measure as long as their path. Counts every file it is asked about.
struct TFakeMeasure {
  std::atomic<int> Calls{0};
  std::mutex Mutex;
  std::vector<std::string> Asked;

  TFolderScan::TMeasure Function() {
    return [this](const std::string& path) {
      ++Calls;
      {
        const std::lock_guard lock(Mutex);
        Asked.push_back(path);
      }
      if (path.find("corrupt") != std::string::npos) throw std::runtime_error("no audio");
      return TAudioFileLength{static_cast<int64_t>(path.size()), 1};
    };
  }
};

// Takes from the scan, as the list would, until it has ended; every batch no larger
// than the scan may keep waiting.
std::vector<std::string> TakeAll(TFolderScan& scan) {
  std::vector<std::string> paths;
  bool ended = false;
  while (!ended) {
    scan.WaitForFound(std::chrono::milliseconds(50));
    const std::vector<TFolderScan::TFound> found = scan.Take(ended);
    EXPECT_LE(found.size(), TFolderScan::MaxWaiting);
    for (const TFolderScan::TFound& f : found) {
      EXPECT_EQ(f.Length.Bytes, static_cast<int64_t>(f.Path.size()));
      paths.push_back(f.Path);
    }
  }
  return paths;
}

std::string Numbered(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "t%04d.wav", i);
  return name;
}

// A hostile tree: special files under audio names, a link back up, a link to nowhere, an
// unreadable folder, a corrupt file and a file of another type beside the real ones.
TEST(FolderScan, TakesRegularAudioFilesInNameOrderAndPassesOverEverythingElse) {
  TTempDir dir;
  for (const char* f : {"b.mp3", "A.wav", "notes.txt", "corrupt.mp3", "Sub/c.FLAC",
                        "Sub/Deeper/d.ogg", "Locked/hidden.mp3"})
    WriteFile(dir / f, "");
  ASSERT_EQ(mkfifo((dir / "fifo.mp3").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", dir.Path() / "device.wav");
  fs::create_symlink("gone.wav", dir.Path() / "dangling.wav");
  fs::create_symlink("b.mp3", dir.Path() / "link.wav");  // a link to a regular file is one
  fs::create_directory_symlink("../..", dir.Path() / "Sub/Deeper/up");
  fs::permissions(dir.Path() / "Locked", fs::perms::none);
  const bool root = geteuid() == 0;  // root reads every folder anyway

  TFakeMeasure measure;
  std::atomic<int> notified{0};
  std::vector<std::string> paths;
  {
    TFolderScan scan(
        dir.Path().string(), ScanFileMasks(), "en_US", [&] { ++notified; }, measure.Function());
    paths = TakeAll(scan);
  }
  fs::permissions(dir.Path() / "Locked", fs::perms::owner_all);

  const std::string r = dir.Path().string() + "/";
  std::vector<std::string> expected{r + "A.wav", r + "b.mp3", r + "link.wav"};
  if (root) expected.push_back(r + "Locked/hidden.mp3");
  expected.insert(expected.end(), {r + "Sub/c.FLAC", r + "Sub/Deeper/d.ogg"});
  EXPECT_EQ(paths, expected);
  // The special files were never opened; the corrupt one was, and is left out silently.
  std::vector<std::string> asked = measure.Asked;
  std::sort(asked.begin(), asked.end());
  std::vector<std::string> opened = expected;
  opened.push_back(r + "corrupt.mp3");
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(asked, opened);
  EXPECT_GE(notified.load(), 1);

  // A folder that is not there ends the scan at once with nothing found.
  TFolderScan none((dir.Path() / "NoSuchFolder").string(), ScanFileMasks(), "", {},
                   measure.Function());
  EXPECT_TRUE(TakeAll(none).empty());
}

// A receiver that takes nothing holds the scan once MaxWaiting files wait; taking lets it
// go on, and a scan held so is still stopped and ended by its destruction.
TEST(FolderScan, FilesWaitingAreBoundedAndAHeldScanStillEnds) {
  TTempDir dir;
  const int count = static_cast<int>(TFolderScan::MaxWaiting) * 2 + 10;
  for (int i = 0; i < count; ++i) WriteFile(dir / Numbered(i), "");

  TFakeMeasure measure;
  {
    TFolderScan scan(dir.Path().string(), ScanFileMasks(), "en_US", {}, measure.Function());
    // The file after the last one with room is measured, then the scan waits for room.
    ASSERT_TRUE(WaitFor([&] { return measure.Calls == int(TFolderScan::MaxWaiting) + 1; },
                        std::chrono::milliseconds(60000)));
    bool ended = true;
    const std::vector<TFolderScan::TFound> first = scan.Take(ended);
    EXPECT_FALSE(ended);
    ASSERT_EQ(first.size(), TFolderScan::MaxWaiting);
    EXPECT_EQ(first.front().Path, dir.Path().string() + "/" + Numbered(0));
    std::vector<std::string> rest = TakeAll(scan);
    ASSERT_EQ(rest.size(), static_cast<size_t>(count) - TFolderScan::MaxWaiting);
    for (size_t i = 0; i < rest.size(); ++i)
      EXPECT_EQ(rest[i], dir.Path().string() + "/" + Numbered(int(TFolderScan::MaxWaiting + i)));
  }

  TFakeMeasure held;
  {
    TFolderScan scan(dir.Path().string(), ScanFileMasks(), "en_US", {}, held.Function());
    ASSERT_TRUE(WaitFor([&] { return held.Calls == int(TFolderScan::MaxWaiting) + 1; },
                        std::chrono::milliseconds(60000)));
  }
  // Destroyed while it waited for room: it ended with the file at hand.
  EXPECT_EQ(held.Calls, int(TFolderScan::MaxWaiting) + 1);
}

// Stop while a file is being measured: that file is still kept, nothing after it is looked
// at, and the receiver learns that the scan has ended.
TEST(FolderScan, StopKeepsTheFileAtHandAndEndsTheScan) {
  TTempDir dir;
  for (int i = 0; i < 20; ++i) WriteFile(dir / Numbered(i), "");
  std::mutex mutex;
  std::condition_variable changed;
  int measuring = -1;
  bool release = false;
  std::atomic<int> calls{0};
  const auto measure = [&](const std::string& path) {
    const int index = calls++;
    if (index == 2) {
      std::unique_lock lock(mutex);
      measuring = index;
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
    }
    return TAudioFileLength{static_cast<int64_t>(path.size()), 1};
  };
  std::atomic<int> notified{0};
  TFolderScan scan(
      dir.Path().string(), ScanFileMasks(), "en_US", [&] { ++notified; }, measure);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return measuring == 2; }));
  }
  scan.Stop();
  {
    const std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  scan.Finish();
  bool ended = false;
  const std::vector<TFolderScan::TFound> found = scan.Take(ended);
  EXPECT_TRUE(ended);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[2].Path, dir.Path().string() + "/" + Numbered(2));
  EXPECT_EQ(calls, 3);
  EXPECT_GE(notified.load(), 1);
}

}  // namespace
