// A folder scan on a thread of its own: it walks the folder and its sub folders (the
// order and the rules of TSearchFiles), opens every matching file once to measure it and
// keeps what it found until the receiver takes it. Files that do not open are left out
// without a word. The receiver is told when found files wait and when the scan has
// ended; it takes them on its own thread, in the order they were found.
//
// The files waiting are bounded (MaxWaiting): a receiver that falls behind holds the
// scan, so a huge tree never piles up in memory, and the scan is never further ahead of
// what the receiver has taken than that.
//
// Threads: made, taken from, stopped and destroyed on one thread (the UI thread); Stop
// from any thread. The notification runs on the scanning thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "filelist/MeasureAudioFile.h"
#include "filelist/SearchFiles.h"

class TFolderScan {
 public:
  struct TFound {
    std::string Path;  // file-name bytes
    TAudioFileLength Length;
  };
  // Called on the scanning thread when found files begin to wait, and when the scan has
  // ended; not again until the receiver has taken them (Take).
  using TNotify = std::function<void()>;
  using TMeasure = std::function<TAudioFileLength(const std::string& path)>;

  // Files found but not taken; when so many wait, the scan waits for the receiver.
  static constexpr size_t MaxWaiting = 256;

  // Starts scanning `folder` at once for files matching `masks` (shell patterns, without
  // regard to case), ordering each folder's names by the collation of `collationLocale`
  // ("de_DE"; empty for the user's). `measure` stands in for MeasureAudioFile in tests.
  TFolderScan(std::string folder, std::vector<std::string> masks, std::string collationLocale,
              TNotify notify, TMeasure measure = MeasureAudioFile);
  // Stops and waits for the scanning thread: only for the file at hand.
  ~TFolderScan();
  TFolderScan(const TFolderScan&) = delete;
  TFolderScan& operator=(const TFolderScan&) = delete;

  // No further folder entry is looked at; the file at hand is still measured and kept.
  void Stop();
  // Stops and waits until the scanning thread has ended; Take then gives the rest.
  void Finish();
  // The files found since the last call, in the order found. `ended` is true once the
  // scan has ended and nothing more will come.
  std::vector<TFound> Take(bool& ended);
  // Returns when found files wait, the scan has ended, or `limit` has passed.
  void WaitForFound(std::chrono::milliseconds limit);

 private:
  void Run();
  void Keep(TFound found);
  void End();

  std::string FFolder;
  std::vector<std::string> FMasks;
  std::string FCollationLocale;
  TNotify FNotify;
  TMeasure FMeasure;
  TSearchFiles FSearch;  // used by the scanning thread only, but for Abort

  std::mutex FMutex;
  std::condition_variable FRoom;     // the receiver took found files, or Stop came
  std::condition_variable FChanged;  // found files wait, or the scan ended
  std::vector<TFound> FFound;        // guarded by FMutex, as are the two below
  bool FEnded = false;
  bool FNotified = false;             // the receiver was told and has not taken since
  std::atomic<bool> FStopped{false};  // set under FMutex, so no waiter misses it

  std::thread FThread;  // last: it starts once everything it uses is there
};
