// What became of a conversion run, in the terms its end box speaks of, and the words of
// that box. Plain data and pure functions, no window; any thread.
#pragma once

#include <string>
#include <vector>

#include "conversion/ConversionQueue.h"
#include "util/Messages.h"

// An output kept after a stop ended its file early.
struct TCutShortFile {
  std::string Output;
  double SavedSeconds = 0;  // what it holds
  double FullSeconds = 0;   // what the whole source would have given
};

// A file that could not be converted.
struct TFailedFile {
  std::string Source;
  std::string Message;   // a whole message that names the source
  std::string OwnWords;  // what the error itself said, which may not name it
};

struct TRunSummary {
  bool Stopped = false;                 // the user stopped the run
  std::vector<std::string> Saved;       // outputs published whole, in list order
  std::vector<TCutShortFile> CutShort;  // in list order
  // In the order they happened; the first is what ended the run.
  std::vector<TFailedFile> Failed;
  std::vector<std::string> NotStarted;  // sources, in list order
  // Sources left out before the run because they were not found; nothing was saved of them.
  std::vector<std::string> NotFound;
  // Sources whose conversion an abort cut off; nothing of them was kept. In list order.
  std::vector<std::string> Aborted;
  // Temporary files left by conversions cut off earlier, removed by this run.
  int StaleTemporariesRemoved = 0;
};

// Sorts the queue's outcome into the summary's lists (NotFound stays empty: the queue
// never sees those sources). Aborted files are only among the aborted.
TRunSummary SummarizeRun(const TQueueOutcome& outcome);

// The folder the end box's "Open Folder" opens: that of the first output kept, whole or
// cut short; empty when nothing was kept.
std::string FirstKeptOutput(const TRunSummary& summary);

// The box that ends a run:
// - every file saved whole: "Done", "Conversion completed", as it always said;
// - stopped: "Stopped", "Conversion stopped." and the lists;
// - a failure: the standard error box with the failure's message naming its file and the
//   lists; a run of that one file only shows the error's own words, as it always did.
// The lists say what was saved whole, what was cut short (the length saved and the full
// length), which files failed besides the first, which were not started and which were not
// found; each shows a limited number of entries and counts the rest. An information box
// offers "Open Folder" when something was kept. Temporary files of earlier conversions
// that the run removed are counted last.
TMessage RunEndMessage(const TRunSummary& summary);

// "removed 2 temporary files left behind by conversions cut off earlier": a run's words
// for what it cleaned up, to follow the program's name or to begin a sentence.
std::string StaleTemporariesText(int count);

// What a run aborted because the program was ended by `signal` (SIGTERM, SIGINT or
// SIGHUP) left unsaved, for the note the next start shows: the files it was converting
// (their partial outputs removed), those not started, failed or not found, and what was
// saved before.
std::string InterruptedRunText(const TRunSummary& summary, int signal);
