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
#include "util/ui/ElidedLabel.h"
#include "util/ui/FileNameText.h"

namespace {

// The window's size with one file row.
constexpr int FormWidth = 564;
constexpr int FormHeight = 134;

}  // namespace

TProgressForm::TProgressForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint) {
  setObjectName("ProgressForm");
  setWindowTitle("Converting");
  setModal(false);

  Label1 = new QLabel("Converting:", this);
  Label1->setObjectName("Label1");
  // A long path gives way in its middle, so the file name stays in sight.
  lbCurrentFile = new TElidedLabel(this);
  lbCurrentFile->setObjectName("lbCurrentFile");
  ProgressCurrentFile = NewBar(this, "ProgressCurrentFile");
  ProgressTotal = NewBar(this, "ProgressTotal");
  lbTime = new QLabel(this);
  lbTime->setObjectName("lbTime");
  Button1 = new QPushButton("Stop", this);
  Button1->setObjectName("Button1");
  Button1->setAutoDefault(false);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(500);

  // Each file row is its path beside the caption's column, then its bar across the window.
  FFileGrid = new QGridLayout;
  FFileGrid->setContentsMargins(0, 0, 0, 0);
  FFileGrid->setColumnStretch(1, 1);
  FFileGrid->addWidget(Label1, 0, 0);
  FFileGrid->addWidget(lbCurrentFile, 0, 1);
  FFileGrid->addWidget(ProgressCurrentFile, 1, 0, 1, 2);
  FFiles.push_back({lbCurrentFile, ProgressCurrentFile});
  auto* bottomRow = new QHBoxLayout;
  bottomRow->addWidget(lbTime, 1);
  bottomRow->addWidget(Button1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addLayout(FFileGrid);
  layout->addWidget(ProgressTotal);
  layout->addLayout(bottomRow);
  setFixedSize(FormWidth, FormHeight);

  connect(Timer1, &QTimer::timeout, this, &TProgressForm::Timer1Timer);
  connect(Button1, &QPushButton::clicked, this, &TProgressForm::Button1Click);
  StartRun(0);
}

QProgressBar* TProgressForm::NewBar(QWidget* parent, const QString& name) {
  auto* bar = new QProgressBar(parent);
  bar->setObjectName(name);
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  return bar;
}

void TProgressForm::MakeFileRows(int rows) {
  rows = std::max(1, rows);
  while (static_cast<int>(FFiles.size()) > rows) {
    delete FFiles.back().Name;
    delete FFiles.back().Bar;
    FFiles.pop_back();
  }
  while (static_cast<int>(FFiles.size()) < rows) {
    // The second row's widgets are "lbCurrentFile2" and "ProgressCurrentFile2", and so on.
    const QString number = QString::number(FFiles.size() + 1);
    auto* name = new TElidedLabel(this);
    name->setObjectName("lbCurrentFile" + number);
    QProgressBar* bar = NewBar(this, "ProgressCurrentFile" + number);
    const int gridRow = 2 * static_cast<int>(FFiles.size());
    FFileGrid->addWidget(name, gridRow, 1);
    FFileGrid->addWidget(bar, gridRow + 1, 0, 1, 2);
    FFiles.push_back({name, bar});
  }
  // Sized anew by ShowFileRows.
  FShownRows = 0;
}

void TProgressForm::ShowFileRows(int rows) {
  rows = std::clamp(rows, 1, static_cast<int>(FFiles.size()));
  if (rows == FShownRows) return;
  FShownRows = rows;
  // A row without a file is not shown at all: an empty bar would look stuck.
  for (size_t i = 1; i < FFiles.size(); ++i) {
    const bool shown = static_cast<int>(i) < rows;
    if (!shown) ClearRow(FFiles[i]);
    FFiles[i].Name->setVisible(shown);
    FFiles[i].Bar->setVisible(shown);
  }
  // Every further row makes the window taller by the height of one.
  const int spacing = std::max(0, FFileGrid->verticalSpacing());
  const int rowHeight =
      lbCurrentFile->sizeHint().height() + ProgressCurrentFile->sizeHint().height() + 2 * spacing;
  setFixedSize(FormWidth, FormHeight + (rows - 1) * rowHeight);
}

void TProgressForm::ClearRow(TFileRow& row) {
  row.Name->SetFullText({});
  row.Bar->setValue(0);
  row.Busy = false;
}

void TProgressForm::StartRun(int64_t totalBytes, int workers,
                             std::chrono::steady_clock::time_point start) {
  FStartTime = start;
  MakeFileRows(workers);
  ShowFileRows(1);
  for (TFileRow& row : FFiles) ClearRow(row);
  ProgressTotal->setValue(0);
  // Which file the run has reached is known from its first snapshot on.
  ProgressTotal->setTextVisible(false);
  FTotalBytes = totalBytes;
  // Until the first tick, half a second after showing.
  lbTime->setText(QString::fromStdString(ProgressTimeText(0, 0)));
}

void TProgressForm::SetProgressSource(std::function<TQueueSnapshot()> source) {
  FSource = std::move(source);
}

void TProgressForm::UpdateDisplay() {
  if (FSource) UpdateDisplay(FSource(), std::chrono::steady_clock::now());
}

void TProgressForm::UpdateDisplay(const TQueueSnapshot& snapshot,
                                  std::chrono::steady_clock::time_point now) {
  // The files converting, in the list's order, whichever worker has each.
  std::vector<const TQueueSnapshot::TRunningFile*> running;
  for (const auto& file : snapshot.Running) running.push_back(&file);
  std::sort(running.begin(), running.end(),
            [](const auto* a, const auto* b) { return a->Index < b->Index; });
  if (running.size() > FFiles.size()) running.resize(FFiles.size());
  ShowFileRows(static_cast<int>(running.size()));
  for (size_t i = 0; i < FFiles.size(); ++i) {
    TFileRow& row = FFiles[i];
    if (i >= running.size()) {
      ClearRow(row);
      continue;
    }
    const TQueueSnapshot::TRunningFile& file = *running[i];
    // Another file in this row starts its bar from 0: its own count fills it below.
    if (!row.Busy || row.Index != file.Index) {
      row.Name->SetFullText(FileNameText(file.Source));
      row.Bar->setValue(0);
      row.Busy = true;
      row.Index = file.Index;
    }
    if (const auto position = ProgressPosition(file.DoneBytes, file.ExpectedBytes))
      row.Bar->setValue(*position);
  }
  if (snapshot.FilesToConvert > 0) {
    // Every file taken is either converting or has ended: the furthest the run has come.
    const size_t reached = std::clamp<size_t>(snapshot.FilesEnded + snapshot.Running.size(), 1,
                                              snapshot.FilesToConvert);
    ProgressTotal->setFormat(QString("File %1 of %2").arg(reached).arg(snapshot.FilesToConvert));
    ProgressTotal->setTextVisible(true);
  }
  if (const auto position = ProgressPosition(snapshot.DoneBytes, FTotalBytes))
    ProgressTotal->setValue(*position);
  const auto elapsed = static_cast<int32_t>(std::max<int64_t>(
      0, std::chrono::duration_cast<std::chrono::seconds>(now - FStartTime).count()));
  lbTime->setText(QString::fromStdString(ProgressTimeText(
      elapsed, EstimateRemainingSeconds(FTotalBytes, snapshot.DoneBytes, elapsed))));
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
