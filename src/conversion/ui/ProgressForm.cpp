#include "conversion/ui/ProgressForm.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "conversion/ProgressEstimate.h"

TProgressForm::TProgressForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint) {
  setObjectName("ProgressForm");
  setWindowTitle("Converting");
  setModal(false);

  Label1 = new QLabel("Converting:", this);
  Label1->setObjectName("Label1");
  lbCurrentFile = new QLabel(this);
  lbCurrentFile->setObjectName("lbCurrentFile");
  // A long path is cut at the window's edge instead of widening the window.
  lbCurrentFile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  ProgressCurrentFile = new QProgressBar(this);
  ProgressCurrentFile->setObjectName("ProgressCurrentFile");
  ProgressTotal = new QProgressBar(this);
  ProgressTotal->setObjectName("ProgressTotal");
  for (QProgressBar* bar : {ProgressCurrentFile, ProgressTotal}) {
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
  }
  lbTime = new QLabel(this);
  lbTime->setObjectName("lbTime");
  Button1 = new QPushButton("Stop", this);
  Button1->setObjectName("Button1");
  Button1->setAutoDefault(false);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(500);

  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(Label1);
  fileRow->addWidget(lbCurrentFile, 1);
  auto* bottomRow = new QHBoxLayout;
  bottomRow->addWidget(lbTime, 1);
  bottomRow->addWidget(Button1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addLayout(fileRow);
  layout->addWidget(ProgressCurrentFile);
  layout->addWidget(ProgressTotal);
  layout->addLayout(bottomRow);
  setFixedSize(564, 134);

  connect(Timer1, &QTimer::timeout, this, &TProgressForm::Timer1Timer);
  connect(Button1, &QPushButton::clicked, this, &TProgressForm::Button1Click);
  StartRun(0);
}

void TProgressForm::StartRun(int64_t totalBytes) {
  FStartTime = std::chrono::system_clock::now();
  lbCurrentFile->clear();
  ProgressCurrentFile->setValue(0);
  ProgressTotal->setValue(0);
  FTotalBytes = totalBytes;
  FTotalDone = 0;
  FFileBytes = 0;
  FFileDone = 0;
  // Until the first tick, half a second after showing.
  lbTime->setText(QString::fromStdString(ProgressTimeText(0, 0)));
}

void TProgressForm::StartFile(const std::string& fileName, int64_t fileBytes) {
  lbCurrentFile->setText(QString::fromStdString(fileName));
  lbCurrentFile->setToolTip(lbCurrentFile->text());
  ProgressCurrentFile->setValue(0);
  FFileBytes = fileBytes;
  FFileDone = 0;
}

void TProgressForm::AddProgress(int64_t bytes) {
  FFileDone += bytes;
  FTotalDone += bytes;
}

void TProgressForm::UpdateDisplay() {
  UpdateDisplay(std::chrono::system_clock::now());
}

void TProgressForm::UpdateDisplay(std::chrono::system_clock::time_point now) {
  if (const auto position = ProgressPosition(FFileDone, FFileBytes))
    ProgressCurrentFile->setValue(*position);
  if (const auto position = ProgressPosition(FTotalDone, FTotalBytes))
    ProgressTotal->setValue(*position);
  const auto elapsed = static_cast<int32_t>(std::max<int64_t>(
      0, std::chrono::duration_cast<std::chrono::seconds>(now - FStartTime).count()));
  lbTime->setText(QString::fromStdString(
      ProgressTimeText(elapsed, EstimateRemainingSeconds(FTotalBytes, FTotalDone, elapsed))));
}

void TProgressForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Timer1->start();
}

void TProgressForm::hideEvent(QHideEvent* event) {
  Timer1->stop();
  QDialog::hideEvent(event);
}

void TProgressForm::closeEvent(QCloseEvent* event) {
  // Only the run closes this window (by hiding it).
  event->ignore();
}

void TProgressForm::Timer1Timer() {
  try {
    UpdateDisplay();
  } catch (...) {
    // A failed redraw is tried again at the next tick.
  }
}

void TProgressForm::Button1Click() {
  emit StopRequested();
}
