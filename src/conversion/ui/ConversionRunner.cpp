#include "conversion/ui/ConversionRunner.h"

#include <QFileInfo>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>

#include "conversion/ConversionRun.h"
#include "conversion/FileNaming.h"
#include "conversion/FindEncoder.h"
#include "conversion/InterruptedRunNote.h"
#include "conversion/OutputEncoder.h"
#include "conversion/RunSummary.h"
#include "conversion/ui/ProgressForm.h"
#include "settings/Configuration.h"
#include "util/Messages.h"
#include "util/ui/FileNameText.h"
#include "util/ui/OpenUrl.h"

// Hands what the workers tell to the UI thread. Called on the worker threads; it only
// posts, so a worker never waits for the window.
class TConversionRunner::TRunEvents : public TConversionQueueEvents {
 public:
  TRunEvents(TConversionRunner* runner, uint64_t run) : FRunner(runner), FRun(run) {}

  // A file's progress is not posted: the progress window reads the counts at its ticks.
  void FileStarted(int, size_t, const std::string&, int64_t) override { PostFileChanged(); }
  void FileEnded(int, size_t, const TConvertResult&) override { PostFileChanged(); }
  void FileFailed(int, size_t, const TQueueFailure&) override { PostFileChanged(); }
  void RunEnded() override {
    QMetaObject::invokeMethod(
        FRunner, [runner = FRunner, run = FRun] { runner->FinishRun(run); }, Qt::QueuedConnection);
  }

 private:
  void PostFileChanged() {
    QMetaObject::invokeMethod(
        FRunner, [runner = FRunner, run = FRun] { runner->FileChanged(run); },
        Qt::QueuedConnection);
  }

  // Outlives every worker: the runner ends the queue before anything of itself goes.
  TConversionRunner* const FRunner;
  const uint64_t FRun;
};

std::string NotFoundText(const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  std::string text = "Not found, not saved:";
  for (const std::string& path : paths) text += "\n" + path;
  return text;
}

bool CheckOutputFolder(const std::string& folder) {
  if (OutputFolderExists(folder)) return true;
  if (!AskYesNo("Output folder does not exists",
                "Folder \"" + folder + "\" does not exists, do you want to create automatically?"))
    return false;
  const std::string problem = MakeOutputFolder(folder);
  if (problem.empty()) return true;
  ShowErrorBox(problem);
  return false;
}

TConversionRunner::TConversionRunner(QWidget* mainWindow, TProgressForm* progressForm,
                                     QObject* parent)
    : QObject(parent), FMainWindow(mainWindow), FProgressForm(progressForm) {
  if (FProgressForm)
    connect(FProgressForm, &TProgressForm::StopRequested, this, &TConversionRunner::RequestStop);
}

TConversionRunner::~TConversionRunner() {
  DropQueue();
}

void TConversionRunner::DropQueue() {
  if (FProgressForm) FProgressForm->SetProgressSource({});
  FQueue.reset();
  FEvents.reset();
}

void TConversionRunner::RequestStop() {
  FStopRequested = true;
  if (FQueue) FQueue->RequestStop();
}

bool TConversionRunner::StopRunAndClose() {
  if (!FRunning) return false;
  FCloseAfterRun = true;
  RequestStop();
  return true;
}

bool TConversionRunner::AbortRunAndClose(int signal) {
  if (!FRunning) return false;
  FCloseAfterRun = true;
  if (FEndSignal == 0) FEndSignal = signal;
  if (FQueue) FQueue->RequestAbort();
  return true;
}

size_t TConversionRunner::PrepareConversion(bool allFiles, const std::vector<TSourceRow>& rows,
                                            const TRunControls& controls,
                                            const TConfiguration& settings) {
  FStopRequested = false;
  if (rows.empty()) {
    ShowWarning("No file in list", "No file in list");
    return 0;
  }
  int64_t total = 0;
  size_t files = 0;
  for (const TSourceRow& row : rows) {
    if (!allFiles && !row.Selected) continue;
    ++files;
    total += std::max<int64_t>(row.ByteLength, 0);
  }
  if (files == 0) return 0;

  const TRunConfiguration run = RunConfiguration(&settings, controls);
  FOutputConfig = run.Output;
  FOutputConfig.Section = FSection;
  if (!FOutputConfig.OutputAsSource && !CheckOutputFolder(FOutputConfig.OutputFolder)) return 0;
  // Only MP3 needs the encoder program: another format runs without it.
  FEncoderPath = NeedsEncoderProgram(FOutputConfig.Format) ? FindEncoder() : std::string();
  FWorkers = WorkersWithinFileLimit(run.Workers);
  total = ExpectedBytes(total, FOutputConfig.TempoPercent);
  // A damaged stored option replaced by its default is said once, not at every run.
  std::string notes;
  for (const std::string& note : settings.TakeReadNotes())
    notes += (notes.empty() ? "" : "\n") + note;
  if (!notes.empty()) ShowWarning("Settings", notes + ".");

  if (FProgressForm) {
    // A row for each file converted at once; no more rows than files.
    FProgressForm->StartRun(total, static_cast<int>(std::min<size_t>(files, FWorkers)));
    FProgressForm->show();
  }
  return files;
}

void TConversionRunner::CollectFiles(std::vector<std::string>& list,
                                     const std::vector<TSourceRow>& rows, bool allFiles) {
  for (const TSourceRow& row : rows)
    if (allFiles || row.Selected) list.push_back(row.Path);
}

void TConversionRunner::ConvertFiles(bool allFiles, const std::vector<TSourceRow>& rows,
                                     const TRunControls& controls, const TConfiguration& settings,
                                     const std::vector<std::string>& notFound) {
  // The main window is disabled during a run, so no command starts a second one.
  if (FRunning) return;
  FCloseAfterRun = false;
  FEndSignal = 0;
  FNoteFolder = std::filesystem::path(settings.FileName()).parent_path().string();
  if (PrepareConversion(allFiles, rows, controls, settings) == 0) return;

  std::vector<std::string> sources;
  CollectFiles(sources, rows, allFiles);
  // What each file is to convert: the longest start first when several convert at once.
  std::vector<int64_t> lengths;
  for (const TSourceRow& row : rows)
    if (allFiles || row.Selected) lengths.push_back(row.ByteLength);
  FEvents = std::make_unique<TRunEvents>(this, ++FRun);
  FQueue = std::make_unique<TConversionQueue>(
      FOutputConfig, FEncoderPath, TConversionQueue::TOptions{FWorkers, /*EndOnFailure=*/true},
      FEvents.get());
  try {
    // Every output is named, in list order, and checked before any file starts.
    for (const TPlannedOutput& planned : FQueue->Plan(sources, lengths))
      if (!planned.Refusal.empty()) throw EConversionError(planned.Refusal);
    // A Stop that came before the start still counts.
    if (FStopRequested) FQueue->RequestStop();
    if (FProgressForm)
      FProgressForm->SetProgressSource([queue = FQueue.get()] { return queue->Snapshot(); });
    FQueue->Start();
  } catch (...) {
    DropQueue();
    if (FProgressForm) FProgressForm->hide();
    throw;
  }
  FRunning = true;
  FNotFound = notFound;
  if (FMainWindow) FMainWindow->setEnabled(false);
  // Disabling a window disables its child windows too; the progress window must stay
  // usable for its Stop button.
  if (FProgressForm) FProgressForm->setEnabled(true);
}

void TConversionRunner::SaveSection(const TSourceRow& row, const TSectionMs& section,
                                    const TRunControls& controls, const TConfiguration& settings) {
  TSourceRow only = row;
  // The row's length is the whole file's; the file's own bar shows the section's.
  only.ByteLength = 0;
  FSection = section;
  try {
    ConvertFiles(true, {only}, controls, settings);
  } catch (...) {
    FSection.reset();
    throw;
  }
  FSection.reset();
}

void TConversionRunner::FileChanged(uint64_t run) {
  // The file rows change at once, not only at the next tick.
  if (run == FRun && FRunning && FProgressForm) FProgressForm->UpdateDisplay();
}

void TConversionRunner::FinishRun(uint64_t run) {
  if (run != FRun || !FRunning || !FQueue) return;
  // Every worker has told its end, so this only joins their threads.
  const TQueueOutcome outcome = FQueue->Wait();
  DropQueue();
  FRunning = false;
  try {
    EndRun(outcome);
  } catch (const std::exception& e) {
    // A box that could not be shown; the run has ended all the same.
    std::cerr << "lorvane: " << e.what() << "\n";
  }
  emit RunFinished();
}

void TConversionRunner::EndRun(const TQueueOutcome& outcome) {
  if (FMainWindow) FMainWindow->setEnabled(true);
  if (FProgressForm) FProgressForm->hide();

  std::string damaged;
  for (const TConvertResult& result : outcome.Results)
    if (result.Damaged) damaged += "\n" + result.Source + ": " + DamageDescription(result);
  TRunSummary summary = SummarizeRun(outcome);
  summary.NotFound = FNotFound;
  const TMessage message = RunEndMessage(summary);

  if (FCloseAfterRun) {
    // The window closes at once; what the boxes would have said goes to the log.
    if (!damaged.empty())
      std::cerr << "lorvane: damaged sources, converted in part:" << damaged << "\n";
    if (FEndSignal != 0) {
      const std::string text = InterruptedRunText(summary, FEndSignal);
      std::cerr << "lorvane: " << text << "\n";
      // The user may not have seen the program end at all (a logout, a shutdown): the next
      // start tells what is missing.
      std::string problem;
      const bool unsaved = !summary.Aborted.empty() || !summary.NotStarted.empty() ||
                           !summary.Failed.empty() || !summary.NotFound.empty();
      if (unsaved && !AddInterruptedRunNote(FNoteFolder, text, problem))
        std::cerr << "lorvane: the note for the next start was not written: " << problem << "\n";
    } else {
      std::cerr << "lorvane: " << message.Text << "\n";
    }
    if (FMainWindow)
      QMetaObject::invokeMethod(
          FMainWindow,
          [window = FMainWindow] {
            if (window) window->close();
          },
          Qt::QueuedConnection);
    return;
  }
  if (!damaged.empty())
    ShowWarning(
        "Damaged files",
        "These sources are damaged; their outputs hold only what could be decoded:" + damaged);
  // The further button opens the folder of the first output kept; that of all of them
  // when they went to a chosen folder.
  if (ShowMessage(message) && !message.Action.empty())
    OpenUrl(QUrl::fromLocalFile(QFileInfo(FileNameText(FirstKeptOutput(summary))).absolutePath()));
}
