// Computes the waveform peaks of the list's files in the background, and keeps them.
//
// Each file is decoded by a stream of its own (never the player's) on one thread of low
// priority, so the preview's output is never short of processor time because of it.
// Peaks arrive progressively from the start of the file: a view can draw what is there
// and redraw on OnChanged. The file asked for last is computed first; one that was being
// computed is put back and resumed later. A file that cannot be decoded gets empty peaks,
// complete and not decodable; nothing is ever thrown or shown for it.
//
// Threads: construction, Request, Find, Drop, Clear, MemoryBytes and destruction on one
// thread (the UI thread). OnChanged is called on the computing thread: a handler must
// only queue work for the UI (e.g. a queued call that repaints the view). The TPeaks
// handed out may be read from any thread, also after a Drop.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "playback/Peaks.h"

class TPeaksComputer {
 public:
  using TChangedEvent = std::function<void(const std::string& path)>;

  // The computing thread's nice value: by default the lowest priority there is.
  static constexpr int DefaultNiceness = 19;
  explicit TPeaksComputer(int niceness = DefaultNiceness);
  // Stops computing and waits for the thread; the TPeaks handed out stay readable.
  ~TPeaksComputer();
  TPeaksComputer(const TPeaksComputer&) = delete;
  TPeaksComputer& operator=(const TPeaksComputer&) = delete;

  // The peaks of `path`, from the cache, or new and empty with their computing queued
  // first. Asking again for a file whose peaks are not complete moves it to the front.
  std::shared_ptr<const TPeaks> Request(const std::string& path);
  // The cached peaks of `path`, or null; computes nothing.
  std::shared_ptr<const TPeaks> Find(const std::string& path) const;
  // Forgets the peaks of `path` (its row was removed) and stops computing them.
  void Drop(const std::string& path);
  // Forgets every file (the list was cleared).
  void Clear();
  // Bytes held by the cached peaks.
  size_t MemoryBytes() const;

  // Called on the computing thread when peaks of `path` arrived or it became complete:
  // first as soon as the first blocks are there, then at most every 50 ms, and once at
  // the end. Set it before the first Request.
  TChangedEvent OnChanged;

 private:
  struct TJob;
  void Run();
  void Compute(const std::shared_ptr<TJob>& job);
  bool Preempted(const std::shared_ptr<TJob>& job);

  mutable std::mutex FLock;
  std::condition_variable FWake;
  std::map<std::string, std::shared_ptr<TJob>> FCache;
  std::deque<std::shared_ptr<TJob>> FQueue;  // front first
  bool FQuit = false;
  const int FNiceness;
  std::thread FThread;  // started at the first Request
};
