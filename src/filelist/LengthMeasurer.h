// Measures the files of a restored list one after the other on a thread of its own, in
// list order, so the window shows its rows at once and stays answerable while the lengths
// come in. Results are handed over in batches; the receiver moves them to its own thread.
//
// Threads: made, stopped and destroyed on one thread (the UI thread); the delivery runs on
// the measuring thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "filelist/MeasureAudioFile.h"

class TLengthMeasurer {
 public:
  // The files to measure in list order, their names in one block: a list of tens of
  // thousands of rows costs no allocation per name.
  class TJobs {
   public:
    // `row`: the receiver's key of the row; `path`: file-name bytes.
    void Add(int64_t row, std::string_view path);
    // Gives back the room kept for more names; for after the last Add.
    void Fit();
    bool Empty() const { return FRows.empty(); }
    size_t Size() const { return FRows.size(); }
    int64_t Row(size_t job) const { return FRows[job]; }
    std::string Path(size_t job) const;

   private:
    std::vector<int64_t> FRows;
    std::vector<size_t> FEnds;  // where each name ends in FNames
    std::string FNames;
  };
  enum class TOutcome {
    moMeasured,  // Length holds the file's length
    moNotFound,  // nothing at the name
    moFailed,    // there, but it does not open (Error says why)
  };
  struct TResult {
    int64_t Row = 0;
    TOutcome Outcome = TOutcome::moMeasured;
    TAudioFileLength Length;
    std::string Error;
  };
  // Called on the measuring thread with the next results in list order; `last` on the
  // final call, which comes also when the list ends empty or the measuring was stopped.
  using TDeliver = std::function<void(std::vector<TResult> results, bool last)>;
  using TMeasure = std::function<TAudioFileLength(const std::string& path)>;

  // Starts measuring `jobs` at once. `measure` stands in for MeasureAudioFile in tests.
  TLengthMeasurer(TJobs jobs, TDeliver deliver, TMeasure measure = MeasureAudioFile);
  // Stops: waits only for the file at hand.
  ~TLengthMeasurer();
  TLengthMeasurer(const TLengthMeasurer&) = delete;
  TLengthMeasurer& operator=(const TLengthMeasurer&) = delete;

  // No file is begun after this; the final delivery still comes.
  void Stop() { FStop = true; }

 private:
  void Run();

  TJobs FJobs;
  TDeliver FDeliver;
  TMeasure FMeasure;
  std::atomic<bool> FStop{false};
  std::thread FThread;  // last: it starts once everything it uses is there
};
