// A conversion run with N workers, without any window.
//
// The workers take the sources one after another, each running the whole conversion of
// one file at a time (decoding, tempo and pitch, the encoder process, tags, publishing) on
// a thread of its own. With more than one worker the longest sources start first, so the
// run does not end with one long file converting alone while the other cores idle; one
// worker takes them in list order. Every name is decided in list order before any file
// starts, so a run
// gives the same names, and the same bytes, whatever N is and in whatever order its files
// end. A stop ends every running file (their shortened outputs are tagged and published)
// and starts no further one; an abort ends them publishing nothing. With EndOnFailure a
// failing file ends the run: no further file starts, but the files already converting
// finish whole and are published; nobody asked for them to be cut short. Before its first
// file into a folder, a run removes the temporary files that conversions cut off earlier
// left there (RemoveStaleTemporaries) and counts them.
//
// Threads: Plan, Start, Wait and WaitFor and the destructor on the owner's thread (one
// thread; it never converts anything itself, so a window's thread stays free). The
// stop and abort requests, Snapshot and the queries marked so, from any thread. The
// events are called on the worker threads, never on the owner's: a window must hand them
// to its own thread (a queued call), or leave them and read Snapshot from a timer.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "conversion/ConversionRun.h"
#include "conversion/FileConverter.h"
#include "conversion/FileNaming.h"
#include "conversion/OutputConfig.h"
#include "util/Workers.h"

// Descriptors one converting file may hold at once: source, output and its folder, the
// encoder's input and messages while it starts, the tag copy's own opens, with room.
inline constexpr int DescriptorsPerFile = 8;
// How many files may convert at once, at most `wanted` and at least 1, without running
// out of descriptors under the process's open-file limit (RLIMIT_NOFILE), counting those
// already open. Any thread.
int WorkersWithinFileLimit(int wanted);

// The order in which `files` sources start, as list indexes: with more than one worker
// the longest first by `byteLengths` (by list index; missing or 0 counts as unknown and
// comes after the known ones), list order among equals; with one, list order. Any thread.
std::vector<size_t> StartOrder(const std::vector<int64_t>& byteLengths, size_t files, int workers);

// A file of the run that could not be converted.
struct TQueueFailure {
  size_t Index = 0;  // its place in the list
  std::string Source;
  std::string Message;       // a whole message that names the source
  std::exception_ptr Error;  // what the conversion threw (EAudioError, EConversionError...)
};

// What became of a run.
struct TQueueOutcome {
  // Every file that came to an end without an error, in list order: converted, stopped
  // (shortened and published) or aborted (nothing published; Aborted set).
  std::vector<TConvertResult> Results;
  // In the order they happened; with EndOnFailure the first is what ended the run.
  std::vector<TQueueFailure> Failures;
  // The sources that were never started because the run ended early, in list order
  // (refused ones are not among them: they were reported before the start).
  std::vector<std::string> NotStarted;
  bool Stopped = false;  // a stop ended the run early
  bool Aborted = false;
  // Temporary files of earlier conversions, cut off, that the run removed from the
  // folders it wrote into.
  int StaleTemporariesRemoved = 0;
};

// What a run's workers are doing at one moment.
struct TQueueSnapshot {
  struct TRunningFile {
    int Worker = 0;
    size_t Index = 0;
    std::string Source;
    int64_t DoneBytes = 0;
    int64_t ExpectedBytes = 0;
  };
  std::vector<TRunningFile> Running;  // by worker; idle workers are left out
  int64_t DoneBytes = 0;              // of the whole run, files that ended included
  size_t FilesEnded = 0;
  size_t FilesToConvert = 0;
};

// What a run tells while it goes on. Every function is called on the worker thread that
// converts the file (RunEnded on the last worker to end), with no lock of the queue held,
// so it may call the queue's any-thread functions; it must return soon and must not
// throw. Counts are bytes of processed audio, as TConversionProgress counts them.
class TConversionQueueEvents {
 public:
  virtual ~TConversionQueueEvents() = default;
  // `worker` (0..N-1) starts the source at `index` of the list.
  virtual void FileStarted(int worker, size_t index, const std::string& source,
                           int64_t expectedBytes) {
    (void)worker, (void)index, (void)source, (void)expectedBytes;
  }
  // `bytes` more of that file have been encoded.
  virtual void FileProgress(int worker, size_t index, int64_t bytes) {
    (void)worker, (void)index, (void)bytes;
  }
  // The file came to an end without an error (converted, stopped or aborted).
  virtual void FileEnded(int worker, size_t index, const TConvertResult& result) {
    (void)worker, (void)index, (void)result;
  }
  virtual void FileFailed(int worker, size_t index, const TQueueFailure& failure) {
    (void)worker, (void)index, (void)failure;
  }
  // Every worker has ended; Wait returns at once from now on.
  virtual void RunEnded() {}
};

class TConversionQueue {
 public:
  struct TOptions {
    int Workers = 1;  // at least 1
    // true: after a failure no further file starts (those converting finish); false: a
    // failed file is reported and the others go on.
    bool EndOnFailure = true;
  };

  // `events` may be null; it is not owned and must outlive the run. Workers are lowered to
  // what WorkersWithinFileLimit allows.
  TConversionQueue(const TOutputConfig& config, std::string encoderPath, TOptions options,
                   TConversionQueueEvents* events = nullptr);
  // Aborts a run still going on and waits for its workers.
  ~TConversionQueue();
  TConversionQueue(const TConversionQueue&) = delete;
  TConversionQueue& operator=(const TConversionQueue&) = delete;

  // Names the outputs of all sources in list order and checks each target (see
  // PlanOutputs). `byteLengths`, by list index, are the sources' lengths in PCM bytes
  // (the amount of work each is): with more than one worker the longest start first, the
  // unknown (0, or none given) after the known ones, in list order among equals. Once,
  // before Start.
  const std::vector<TPlannedOutput>& Plan(const std::vector<std::string>& sources,
                                          const std::vector<int64_t>& byteLengths = {});
  // Starts the workers on the planned sources that were not refused; returns at once.
  // Once, after Plan.
  void Start();
  // Waits until every worker has ended and returns what became of the run.
  TQueueOutcome Wait();
  // Waits at most `limit`; true when every worker has ended. Also wakes when a file ends.
  bool WaitFor(std::chrono::milliseconds limit);

  // Any thread. Ends every running file after its current block, keeping and publishing
  // what was encoded, and starts no further file.
  void RequestStop();
  // Any thread. Ends every running file as soon as it can, publishing nothing of it, and
  // starts no further file.
  void RequestAbort();
  // Any thread.
  bool StopRequested() const { return FStopping; }
  bool Finished() const;
  TQueueSnapshot Snapshot() const;

  int Workers() const { return FOptions.Workers; }
  const TOutputConfig& Config() const { return FConfig; }

 private:
  struct TWorker;
  void WorkerLoop(TWorker& worker);
  bool TakeNext(TWorker& worker, size_t& index);
  void StopAll(bool abort);
  // Cleans the folder of `output` when no worker of the run has done so yet.
  void RemoveStaleTemporariesOnce(const std::string& output);

  TOutputConfig FConfig;
  std::string FEncoderPath;
  TOptions FOptions;
  TConversionQueueEvents* FEvents;
  TOutputNames FNames;
  std::vector<TPlannedOutput> FPlan;
  std::vector<size_t> FStartOrder;  // list indexes in the order the files start
  std::vector<std::unique_ptr<TWorker>> FWorkers;

  mutable std::mutex FLock;  // guards what follows, and the workers' current files
  std::condition_variable FChanged;
  size_t FNext = 0;  // into FStartOrder
  size_t FToConvert = 0;
  size_t FEnded = 0;
  int FRunningWorkers = 0;
  bool FStarted = false;
  std::atomic<bool> FStopping = false;
  std::atomic<bool> FAborting = false;
  bool FFailureEnds = false;  // a failure with EndOnFailure: no further file starts
  std::vector<std::unique_ptr<TConvertResult>> FResults;  // by list index
  std::vector<bool> FTaken;                               // by list index
  std::vector<TQueueFailure> FFailures;
  std::atomic<int64_t> FDoneBytes = 0;
  std::set<std::string> FCleanedFolders;
  std::atomic<int> FStaleRemoved = 0;
  TWriteFailures FWriteFailures;  // shared by the workers' converters
};
