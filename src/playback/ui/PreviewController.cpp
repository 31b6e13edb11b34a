#include "playback/ui/PreviewController.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <exception>
#include <functional>

#include "audio/Player.h"
#include "filelist/ui/SourceList.h"
#include "playback/ui/SectionFields.h"
#include "util/Messages.h"
#include "util/TimeText.h"
#include "util/ui/FileNameText.h"

namespace {

bool IsSeekingKey(int key) {
  switch (key) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
      return true;
    default:
      return false;
  }
}

QString Text(const std::string& s) {
  return QString::fromStdString(s);
}

// A field is read in the format its text has: after Stop nothing is open to say whether
// the last file was an hour long, and the fields may still show its hours.
int32_t FieldSeconds(const QLineEdit* field) {
  const QString text = field->displayText();
  try {
    return TimeTextToMs(text.count(':') >= 2, text.toStdString()) / 1000;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

void SetEditMaskKeepText(QLineEdit* field, const QString& mask) {
  const bool wasBlocked = field->blockSignals(true);
  const QString old = field->displayText();
  field->clear();
  field->setInputMask(mask);
  field->blockSignals(wasBlocked);
  field->setText(old);
}

TPreviewController::TPreviewController(const TPreviewWidgets& widgets, TPlayer& player)
    : TPreviewWidgets(widgets), FPlayer(&player) {}

// Tempo and pitch.

void TPreviewController::trackbarTempoChange() {
  const int p = trackbarTempo->value();
  lbTempo->setText(Text(TempoLabelText(p)));
  FPlayer->SetTempo(static_cast<float>(p));
  UpdatePosition();
}

void TPreviewController::trackbarPitchChange() {
  const int p = trackbarPitch->value();
  lbPitch->setText(Text(PitchLabelText(p)));
  FPlayer->SetPitch(static_cast<float>(p));
}

void TPreviewController::SpeedButton1Click() {
  trackbarTempo->setValue(0);
}

void TPreviewController::SpeedButton2Click() {
  trackbarPitch->setValue(0);
}

void TPreviewController::miDecrease1Click() {
  trackbarTempo->setValue(trackbarTempo->value() - trackbarTempo->pageStep());
}

void TPreviewController::miIncrease1Click() {
  trackbarTempo->setValue(trackbarTempo->value() + trackbarTempo->pageStep());
}

void TPreviewController::miReset1Click() {
  trackbarTempo->setValue(0);
}

// Transport.

void TPreviewController::UpdatePosition() {
  const double p = FPlayer->GetPosition();
  if (p > 0) {
    trackbarPosition->setValue(FPlayer->IsActive() ? static_cast<int>(p) : 0);
    lbPlayTimeCurrent->setText(Text(SecondsToTimeText(static_cast<int32_t>(p))));
  } else {
    trackbarPosition->setValue(0);
  }
  if (trackbarPosition->maximum() > 0)
    lbPlayTimeTotal->setText(Text(SecondsToTimeText(trackbarPosition->maximum())));
}

namespace {

// Makes sure a row has the keyboard focus: with none focused, row 0 is selected (the
// selection stays) and the first selected row takes the focus.
QTreeWidgetItem* FocusedRowForPlay(QTreeWidget* list) {
  if (!list->currentItem()) {
    QTreeWidgetItem* first = list->topLevelItem(0);
    first->setSelected(true);
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    QTreeWidgetItem* top = first;
    for (QTreeWidgetItem* item : selected)
      if (list->indexOfTopLevelItem(item) < list->indexOfTopLevelItem(top)) top = item;
    list->setCurrentItem(top, 0, QItemSelectionModel::NoUpdate);
  }
  return list->currentItem();
}

}  // namespace

void TPreviewController::OpenForPreview(QTreeWidgetItem* row, const QString& path) {
  if (FPlayer->GetFileName() == FileNameBytes(path)) return;
  FPlayingIndex = lvSourceFile->indexOfTopLevelItem(row);
  FPlayer->Open(FileNameBytes(path));
  FPlayer->SetTempo(static_cast<float>(trackbarTempo->value()));
  FPlayer->SetPitch(static_cast<float>(trackbarPitch->value()));
  const auto length = static_cast<int>(FPlayer->GetLength());
  if (length >= trackbarPosition->minimum()) trackbarPosition->setMaximum(length);
  trackbarPosition->setValue(0);
  UpdatePosition();
  UpdateSectionMasks();
}

QTreeWidgetItem* TPreviewController::RowToPlay() {
  FDraggingPosition = false;
  if (lvSourceFile->topLevelItemCount() == 0) return nullptr;
  QTreeWidgetItem* row = FocusedRowForPlay(lvSourceFile);
  if (!row) ShowWarning("No file selected", "Please select a file from file list");
  return row;
}

void TPreviewController::StartPreview(QTreeWidgetItem* row, TPlayState look,
                                      const std::function<void()>& start) {
  const QString path = GetItemPath(row);
  SetPlayState(look);
  try {
    OpenForPreview(row, path);
    start();
    Timer1->start();
  } catch (const std::exception& e) {
    // Shown here rather than thrown on: an exception must not unwind through Qt's frames.
    SetPlayState(psStopped);
    ShowErrorBox(e.what());
    return;
  }
  trackbarPosition->setFocus();
}

void TPreviewController::PlaySelected() {
  if (QTreeWidgetItem* row = RowToPlay()) StartPreview(row, psPlaying, [this] { FPlayer->Play(); });
}

void TPreviewController::PausePlay() {
  FDraggingPosition = false;
  FPlayer->Pause();
  if (FPlayer->IsActive()) SetPlayState(psPaused);
  trackbarPosition->setFocus();
}

void TPreviewController::StopPlay() {
  FDraggingPosition = false;
  FPlayer->Close();
  SetPlayState(psStopped);
}

void TPreviewController::btnPlayClick() {
  if (FPlayer->IsPlaying())
    PausePlay();
  else
    PlaySelected();
}

void TPreviewController::StepPosition(int seconds) {
  if (!trackbarPosition->isEnabled()) return;
  const int target = std::max(0, trackbarPosition->value() + seconds);
  FPlayer->Seek(static_cast<uint32_t>(target));
  trackbarPosition->setValue(target);
}

void TPreviewController::miRewind1Click() {
  StepPosition(-trackbarPosition->pageStep());
}

void TPreviewController::miForward1Click() {
  StepPosition(trackbarPosition->pageStep());
}

void TPreviewController::lvSourceFileDblClick() {
  if (lvSourceFile->selectedItems().isEmpty()) return;
  StopPlay();
  btnPlayClick();
}

void TPreviewController::lvSourceFileKeyPress(char key) {
  if (key != 13 || lvSourceFile->topLevelItemCount() == 0) return;
  StopPlay();
  PlaySelected();
}

void TPreviewController::lvSourceFileSelectItem() {
  btnPlay->setEnabled(true);
}

void TPreviewController::trackbarPositionMouseDown() {
  FDraggingPosition = true;
  Timer1->stop();
}

void TPreviewController::trackbarPositionMouseUp() {
  FDraggingPosition = false;
  if (trackbarPosition->value() >= 0)
    FPlayer->Seek(static_cast<uint32_t>(trackbarPosition->value()));
  Timer1->start();
}

void TPreviewController::trackbarPositionChange() {
  if (FDraggingPosition)
    lbPlayTimeCurrent->setText(Text(SecondsToTimeText(trackbarPosition->value())));
}

void TPreviewController::trackbarPositionKeyDown(int key) {
  if (IsSeekingKey(key) && !FDraggingPosition) Timer1->stop();
}

void TPreviewController::trackbarPositionKeyUp(int key) {
  if (!IsSeekingKey(key) || FDraggingPosition) return;
  if (trackbarPosition->value() >= 0)
    FPlayer->Seek(static_cast<uint32_t>(trackbarPosition->value()));
  Timer1->start();
}

// Qt timers stop only on their own thread, so the stop happens here, not in PlayerEnd.
void TPreviewController::WMPlayerEnd(uint32_t file) {
  if (file != FPlayer->GetFileNumber()) return;  // the end of a file no longer playing
  Timer1->stop();
  UpdatePosition();
  const std::optional<int> next =
      NextRowAfterEnd(GetRepeatMode(), FPlayingIndex, lvSourceFile->topLevelItemCount());
  if (!next) {
    SetPlayState(psStopped);
    return;
  }
  QTreeWidgetItem* row = lvSourceFile->topLevelItem(*next);
  lvSourceFile->clearSelection();
  row->setSelected(true);
  lvSourceFile->setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
  PlaySelected();
}

void TPreviewController::SetPlayState(TPlayState state) {
  const bool stopped = state == psStopped;
  const bool playing = state == psPlaying || state == psPlayingSection;
  ShowTimeLabels(!stopped);
  btnPlay->setVisible(!playing);
  btnPause->setVisible(playing);
  btnStop->setEnabled(!stopped);
  trackbarPosition->setEnabled(!stopped);
  if (stopped) trackbarPosition->setValue(0);
  btnPlaySection->setText(state == psPlayingSection ? "Pause" : "Play Section");
  EnableSectionControls(!stopped);
}

void TPreviewController::ShowTimeLabels(bool visible) {
  lbPlayTimeCurrent->setVisible(visible);
  lbSlash->setVisible(visible);
  lbPlayTimeTotal->setVisible(visible);
}

void TPreviewController::EnableSectionControls(bool enabled) {
  for (QWidget* control :
       std::initializer_list<QWidget*>{btnPlaySection, lbSectionBegin, edtBegin, btnSetBegin,
                                       lbSectionEnd, edtEnd, btnSetEnd, cbRepeat})
    control->setEnabled(enabled);
}

TRepeatMode TPreviewController::GetRepeatMode() const {
  return RepeatModeOfIndex(cbRepeat->currentIndex());
}

// Section play.

void TPreviewController::btnPlaySectionClick() {
  if (FPlayer->IsPlayingSection())
    PausePlay();
  else
    PlaySelectedSection();
}

void TPreviewController::SetFieldFromPosition(QLineEdit* field) {
  double t;
  if (FPlayer->IsPlaying()) {
    t = FPlayer->GetPosition();
  } else {
    if (!trackbarPosition->isEnabled()) return;
    t = trackbarPosition->value();
  }
  if (t < 0) return;
  field->setText(Text(MsToTimeText(FPlayer->IsLong(), static_cast<int64_t>(t * 1000))));
}

void TPreviewController::btnSetBeginClick() {
  SetFieldFromPosition(edtBegin);
}

void TPreviewController::btnSetEndClick() {
  SetFieldFromPosition(edtEnd);
}

void TPreviewController::PlaySelectedSection() {
  QTreeWidgetItem* row = RowToPlay();
  if (!row) return;
  // Read in the format of the file open now, before another file is opened.
  int32_t begin = 0, end = 0;
  try {
    begin = TimeTextToMs(FPlayer->IsLong(), edtBegin->displayText().toStdString());
    end = TimeTextToMs(FPlayer->IsLong(), edtEnd->displayText().toStdString());
  } catch (const EConvertError& e) {
    ShowErrorBox(e.what());
    return;
  }
  if (end <= begin) {
    ShowWarning("No selection", "Begin time should less than End time.");
    return;
  }
  StartPreview(row, psPlayingSection, [&] {
    FPlayer->PlaySection(static_cast<uint32_t>(begin), static_cast<uint32_t>(end));
  });
}

void TPreviewController::WMSectionEnd(uint32_t section) {
  if (section != FPlayer->GetSectionNumber()) return;  // overtaken by a later command
  Timer1->stop();
  UpdatePosition();
  SetPlayState(psPaused);
  if (GetRepeatMode() == rmSection) PlaySelectedSection();
}

// Values kept between runs.

int32_t TPreviewController::Tempo() const {
  return trackbarTempo->value();
}
void TPreviewController::SetTempo(int32_t percent) {
  trackbarTempo->setValue(percent);
}
int32_t TPreviewController::Pitch() const {
  return trackbarPitch->value();
}
void TPreviewController::SetPitch(int32_t semitones) {
  trackbarPitch->setValue(semitones);
}
void TPreviewController::SetSoundQuality(TSoundQuality quality) {
  FPlayer->SetQuality(quality);
}
int TPreviewController::RepeatIndex() const {
  return cbRepeat->currentIndex();
}
void TPreviewController::SetRepeatIndex(int index) {
  cbRepeat->setCurrentIndex(index);
}
void TPreviewController::SetSectionSeconds(int32_t begin, int32_t end) {
  edtBegin->setText(Text(SecondsToTimeText(begin)));
  edtEnd->setText(Text(SecondsToTimeText(end)));
}

// Section fields.

void TPreviewController::UpdateSectionMasks() {
  const QString mask = FPlayer->IsLong() ? LongTimeMask : ShortTimeMask;
  SetEditMaskKeepText(edtBegin, mask);
  SetEditMaskKeepText(edtEnd, mask);
}

int32_t TPreviewController::GetSectionBeginSeconds() const {
  return FieldSeconds(edtBegin);
}

int32_t TPreviewController::GetSectionEndSeconds() const {
  return FieldSeconds(edtEnd);
}
