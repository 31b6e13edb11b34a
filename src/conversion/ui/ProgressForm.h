// The progress window of a conversion run: for each file being converted its path and its
// own bar, in the list's order, a bar for the whole run that says which file of how many
// the run has reached, the time so far and the time still needed, and Stop. With one file
// at a time it has one file row, as it always had; a run of N files at once shows a row
// for each file converting, up to N, and none for a worker between files or done with
// them. Made once and reused by every run; its own 500 ms timer redraws it while it is
// shown, reading how far the run has come from the run's source (the workers only count,
// on their own threads). UI thread only.
#pragma once

#include <QDialog>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "conversion/ConversionQueue.h"

class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TElidedLabel;

class TProgressForm : public QDialog {
  Q_OBJECT

 public:
  explicit TProgressForm(QWidget* parent = nullptr);

  // Resets everything for a run of `workers` files at once expected to give `totalBytes`;
  // the clock starts at `start`. Elapsed time is read on the steady clock, so a change of
  // the system's time during a run does not show.
  void StartRun(int64_t totalBytes, int workers = 1,
                std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now());
  // Where the display reads how far the run has come; empty reads nothing. Any thread may
  // serve the snapshot (the run's own lock guards it).
  void SetProgressSource(std::function<TQueueSnapshot()> source);

  // Reads the source and recomputes the file rows, the bars and the time text.
  void UpdateDisplay();
  // Shows `snapshot` as at `now`.
  void UpdateDisplay(const TQueueSnapshot& snapshot, std::chrono::steady_clock::time_point now);

  // The expected amount of the whole run, as given to StartRun.
  int64_t TotalBytes() const { return FTotalBytes; }
  // The file rows shown: one for each file converting, at least one.
  int FileRows() const { return FShownRows; }

 signals:
  // Stop was clicked; the window stays open until the run hides it.
  void StopRequested();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 public slots:
  // Escape must not close the window while a run goes on.
  void reject() override {}

 private slots:
  void Timer1Timer();
  void Button1Click();

 private:
  // One file being converted: its path and its bar.
  struct TFileRow {
    TElidedLabel* Name = nullptr;
    QProgressBar* Bar = nullptr;
    bool Busy = false;
    size_t Index = 0;  // the file's place in the run's list
  };
  // Makes the rows a run of `rows` files at once may need.
  void MakeFileRows(int rows);
  // Shows the first `rows` rows (at least one), hides the others and fits the window.
  void ShowFileRows(int rows);
  // No file in the row: no name, an empty bar.
  static void ClearRow(TFileRow& row);
  static QProgressBar* NewBar(QWidget* parent, const QString& name);

  QGridLayout* FFileGrid;
  QLabel* Label1;
  TElidedLabel* lbCurrentFile;
  QProgressBar* ProgressCurrentFile;
  QProgressBar* ProgressTotal;
  QLabel* lbTime;
  QPushButton* Button1;
  QTimer* Timer1;

  std::vector<TFileRow> FFiles;  // the first is lbCurrentFile's
  int FShownRows = 1;
  std::function<TQueueSnapshot()> FSource;
  int64_t FTotalBytes = 0;
  std::chrono::steady_clock::time_point FStartTime;
};
