// The progress window of a conversion run: the current file, a bar for the file and one
// for the whole run, the time so far and the time still needed, and Stop. Made once and
// reused by every run; its own 500 ms timer redraws it while it is shown, the pipeline
// only counts. UI thread only.
#pragma once

#include <QDialog>
#include <chrono>
#include <cstdint>

#include "conversion/FileConverter.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class TProgressForm : public QDialog, public TConversionProgress {
  Q_OBJECT

 public:
  explicit TProgressForm(QWidget* parent = nullptr);

  // Resets everything for a run expected to give `totalBytes`; the clock starts now.
  void StartRun(int64_t totalBytes);
  void StartFile(const std::string& fileName, int64_t fileBytes) override;
  void AddProgress(int64_t bytes) override;

  // Recomputes the bars and the time text, as at `now`.
  void UpdateDisplay();
  void UpdateDisplay(std::chrono::system_clock::time_point now);

  // The expected amount of the whole run, as given to StartRun.
  int64_t TotalBytes() const { return FTotalBytes; }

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
  QLabel* Label1;
  QLabel* lbCurrentFile;
  QProgressBar* ProgressCurrentFile;
  QProgressBar* ProgressTotal;
  QLabel* lbTime;
  QPushButton* Button1;
  QTimer* Timer1;

  int64_t FTotalBytes = 0;
  int64_t FTotalDone = 0;
  int64_t FFileBytes = 0;
  int64_t FFileDone = 0;
  std::chrono::system_clock::time_point FStartTime;
};
