// A conversion run as the main window starts it from its commands: the checks before
// the run, the run's settings snapshot, the queue of workers that converts the sources
// with the progress window showing how far they have come, and the run's end. The main
// window hands over its rows and control values, so this needs none of its widgets.
//
// Threads: UI thread only. The files are converted by the queue's workers on threads of
// their own; the window's event loop goes on meanwhile (the main window disabled, the
// progress window usable). What the workers tell comes back to this thread as queued
// calls, and the progress window reads their counts through the queue's snapshot.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversion/ConversionQueue.h"
#include "conversion/OutputConfig.h"
#include "conversion/RunSettings.h"
#include "util/SectionText.h"

class QWidget;
class TConfiguration;
class TProgressForm;

// One row of the source list as the run sees it.
struct TSourceRow {
  std::string Path;
  int64_t ByteLength = 0;  // the row's audio bytes as measured; 0 when not known
  bool Selected = false;
  bool Missing = false;  // kept in the list for a file that was not found
};

// "Not found, not saved:" and the paths, one a line; empty for none. For the boxes that
// name sources left out of a run because their files are not there.
std::string NotFoundText(const std::vector<std::string>& paths);

// True when the chosen output folder `folder` exists; otherwise asks whether to make it
// (with every missing parent) and answers whether that worked. A failed creation is shown
// in the standard error box.
bool CheckOutputFolder(const std::string& folder);

class TConversionRunner : public QObject {
  Q_OBJECT

 public:
  // `mainWindow` is disabled during a run; `progressForm` shows it. Neither is owned.
  TConversionRunner(QWidget* mainWindow, TProgressForm* progressForm, QObject* parent = nullptr);
  // A run still going on is aborted (nothing more of it is published) and its workers
  // are awaited.
  ~TConversionRunner() override;
  TConversionRunner(const TConversionRunner&) = delete;
  TConversionRunner& operator=(const TConversionRunner&) = delete;

  // Starts converting every row, or the selected ones, as many files at once as the
  // setting says, and returns while they convert. Refusals show their box and return; an
  // error before any file starts (a setting that cannot be read, no encoder, an output
  // that cannot be made) leaves as an exception for the standard error box, with the
  // windows as they were. A file that fails ends the run: no further file starts, and
  // those already converting finish and are saved. The run's end comes later, on this
  // thread: the main window is enabled and the progress window closed; sources that were
  // damaged (converted only as far as they decode) are listed in one warning; then the box
  // of RunEndMessage: "Conversion completed", or what a stop or a failure left (saved,
  // cut short, not started), with a button that opens the folder of the outputs when
  // something was kept; then RunFinished. `notFound`: sources left out of the run because
  // their files are not there, named at its end.
  void ConvertFiles(bool allFiles, const std::vector<TSourceRow>& rows,
                    const TRunControls& controls, const TConfiguration& settings,
                    const std::vector<std::string>& notFound = {});

  // Starts saving only `section` of the file of `row`, as ConvertFiles saves a file, with
  // the change `controls` give (their own tempo, pitch and fine tuning: the window's, or a
  // saved loop's). The output has exactly the section's length at the tempo, and its name
  // carries the section's times after the pattern.
  void SaveSection(const TSourceRow& row, const TSectionMs& section, const TRunControls& controls,
                   const TConfiguration& settings);

  // Every running file ends after its current block, keeping what was encoded; no further
  // file starts.
  void RequestStop();
  // While a run goes on: stops it as Stop does and closes the main window once it has
  // ended, without the boxes of its end; true then. False when no run goes on.
  bool StopRunAndClose();
  // While a run goes on, for a termination signal (`signal`), which is no choice of the
  // user to keep shortened outputs: ends every running file at once without saving it
  // (its temporary file removed), starts no further one, leaves the note of what was not
  // saved beside the settings for the next start (InterruptedRunNote.h) and closes the main
  // window once the run has ended, without the boxes of its end; true then. Also when a
  // close had already stopped the run. False when no run goes on.
  bool AbortRunAndClose(int signal);
  // From the start until the end, before the boxes of the end.
  bool Running() const { return FRunning; }

  const TOutputConfig& OutputConfig() const { return FOutputConfig; }
  const std::string& EncoderPath() const { return FEncoderPath; }
  bool StopRequested() const { return FStopRequested; }

 signals:
  // A run has ended and the boxes of its end have been shown.
  void RunFinished();

 private:
  class TRunEvents;

  // Answers the number of files the run will convert; 0 when it must not start.
  size_t PrepareConversion(bool allFiles, const std::vector<TSourceRow>& rows,
                           const TRunControls& controls, const TConfiguration& settings);
  static void CollectFiles(std::vector<std::string>& list, const std::vector<TSourceRow>& rows,
                           bool allFiles);
  // Queued from the workers; `run` tells a late call of an earlier run from this one's.
  void FileChanged(uint64_t run);
  void FinishRun(uint64_t run);
  void EndRun(const TQueueOutcome& outcome);
  // Ends the queue (joining its workers) and what only it fed: the progress window's
  // source and the workers' events.
  void DropQueue();

  QPointer<QWidget> FMainWindow;
  QPointer<TProgressForm> FProgressForm;
  TOutputConfig FOutputConfig;
  std::string FEncoderPath;
  int FWorkers = 1;
  bool FStopRequested = false;
  bool FRunning = false;
  bool FCloseAfterRun = false;
  int FEndSignal = 0;       // the signal that aborted the run going on; 0 for none
  std::string FNoteFolder;  // the settings' folder, where the note of a run a signal ended goes
  uint64_t FRun = 0;
  std::vector<std::string> FNotFound;  // of the run going on
  std::optional<TSectionMs> FSection;  // of the run being started: only this part is saved
  // Only while a run goes on; the queue goes first, so no worker is left to tell anything.
  std::unique_ptr<TRunEvents> FEvents;
  std::unique_ptr<TConversionQueue> FQueue;
};
