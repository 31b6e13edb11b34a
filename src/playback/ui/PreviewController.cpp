#include "playback/ui/PreviewController.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <optional>

#include "audio/Player.h"
#include "filelist/SourceList.h"
#include "playback/ui/WaveformView.h"
#include "util/FineTune.h"
#include "util/Messages.h"
#include "util/TimeText.h"
#include "util/ui/FileNameText.h"

namespace {

// The resolution of a section made with the mouse, and the least it is long when a key
// moves one of its ends towards the other: the hundredth its fields show.
constexpr int32_t SectionStepMs = 10;
// A refused field's background.
const QColor RefusedBase(255, 200, 200);
const QColor RefusedText(0, 0, 0);

int32_t SecondsToMs(double seconds) {
  return static_cast<int32_t>(std::lround(std::clamp(seconds, 0.0, INT32_MAX / 1000.0) * 1000));
}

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

// Any left press on the position slider, on the thumb or beside it, holds the refresh
// until the release seeks; other buttons do neither. Its seeking keys do the same.
class TPositionEvents : public QObject {
 public:
  explicit TPositionEvents(TPreviewController& preview) : FPreview(preview) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
          if (event->type() == QEvent::MouseButtonPress)
            FPreview.trackbarPositionMouseDown();
          else
            FPreview.trackbarPositionMouseUp();
        }
        break;
      case QEvent::KeyPress:
        FPreview.trackbarPositionKeyDown(static_cast<QKeyEvent*>(event)->key());
        break;
      case QEvent::KeyRelease:
        if (!static_cast<QKeyEvent*>(event)->isAutoRepeat())
          FPreview.trackbarPositionKeyUp(static_cast<QKeyEvent*>(event)->key());
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  TPreviewController& FPreview;
};

// Connects `signal` of `sender` to `handler` while `context` lives; a sender not given is
// not there.
template <typename Sender, typename Signal, typename Handler>
void Wire(Sender* sender, Signal signal, const QObject* context, Handler handler) {
  if (sender) QObject::connect(sender, signal, context, handler);
}

// Enter on the list, as the list's key press passes it on.
class TListKeys : public QObject {
 public:
  TListKeys(std::function<void(char)> keyPress, QObject* parent)
      : QObject(parent), FKeyPress(std::move(keyPress)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const QString text = static_cast<QKeyEvent*>(event)->text();
      if (text.size() == 1 && text[0].unicode() < 128)
        FKeyPress(static_cast<char>(text[0].unicode()));
    }
    return false;
  }

 private:
  std::function<void(char)> FKeyPress;
};

}  // namespace

TPreviewController::TPreviewController(const TPreviewWidgets& widgets, TPlayer& player)
    : TPreviewWidgets(widgets), FPlayer(&player) {
  FPeaksComputer.OnChanged = [this](const std::string& path) {
    QMetaObject::invokeMethod(
        &FContext, [this, path] { PeaksArrived(path); }, Qt::QueuedConnection);
  };
  if (waveform) waveform->SetTimeStep(SectionStepMs / 1000.0);
  if (edtBegin) FBeginTip = edtBegin->toolTip();
  if (edtEnd) FEndTip = edtEnd->toolTip();
  // The fields show the section the preview starts with, in its format.
  SetSectionMs(0, 0);
  SourceList->AddObserver(this);
  if (lvSourceFile) {
    QObject::connect(lvSourceFile, &QAbstractItemView::doubleClicked, &FContext,
                     [this] { lvSourceFileDblClick(); });
    lvSourceFile->installEventFilter(
        new TListKeys([this](char key) { lvSourceFileKeyPress(key); }, &FContext));
  }
  Connect();
}

void TPreviewController::Connect() {
  const QObject* c = &FContext;
  // Tempo and pitch.
  Wire(trackbarTempo, &QSlider::valueChanged, c, [this] { trackbarTempoChange(); });
  Wire(trackbarPitch, &QSlider::valueChanged, c, [this] { trackbarPitchChange(); });
  Wire(seFineTune, &QSpinBox::valueChanged, c, [this] { seFineTuneChange(); });
  Wire(SpeedButton1, &QToolButton::clicked, c, [this] { SpeedButton1Click(); });
  Wire(SpeedButton2, &QToolButton::clicked, c, [this] { SpeedButton2Click(); });
  Wire(miDecrease1, &QAction::triggered, c, [this] { miDecrease1Click(); });
  Wire(miIncrease1, &QAction::triggered, c, [this] { miIncrease1Click(); });
  Wire(miReset1, &QAction::triggered, c, [this] { miReset1Click(); });

  // Transport.
  Wire(btnPlay, &QToolButton::clicked, c, [this] { btnPlayClick(); });
  Wire(btnPause, &QToolButton::clicked, c, [this] { btnPlayClick(); });
  Wire(btnStop, &QToolButton::clicked, c, [this] { btnStopClick(); });
  Wire(miPlay1, &QAction::triggered, c, [this] { miPlay1Click(); });
  Wire(miPause1, &QAction::triggered, c, [this] { miPause1Click(); });
  Wire(miStop1, &QAction::triggered, c, [this] { miStop1Click(); });
  Wire(miRewind1, &QAction::triggered, c, [this] { miRewind1Click(); });
  Wire(miForward1, &QAction::triggered, c, [this] { miForward1Click(); });
  Wire(pmiPlay1, &QAction::triggered, c, [this] { pmiPlay1Click(); });
  Wire(Timer1, &QTimer::timeout, c, [this] { Timer1Timer(); });
  Wire(trackbarPosition, &QSlider::valueChanged, c, [this] { trackbarPositionChange(); });
  Wire(trackbarPosition, &QAbstractSlider::actionTriggered, c,
       [this] { trackbarPositionAction(); });
  FPositionEvents = std::make_unique<TPositionEvents>(*this);
  trackbarPosition->installEventFilter(FPositionEvents.get());

  // Section play.
  Wire(btnPlaySection, &QPushButton::clicked, c, [this] { btnPlaySectionClick(); });
  Wire(btnSetBegin, &QToolButton::clicked, c, [this] { btnSetBeginClick(); });
  Wire(btnSetEnd, &QToolButton::clicked, c, [this] { btnSetEndClick(); });
  Wire(edtBegin, &QLineEdit::textChanged, c, [this] { SectionTextChanged(edtBegin); });
  Wire(edtEnd, &QLineEdit::textChanged, c, [this] { SectionTextChanged(edtEnd); });
  // A time typed without its hundredths is shown with them once the field is left.
  for (auto [field, kept] : {std::pair{edtBegin, &FKeptBegin}, {edtEnd, &FKeptEnd}})
    Wire(field, &QLineEdit::editingFinished, c, [this, field, kept] {
      if (kept->Refused.isEmpty() && field->text() != kept->Text)
        SetSectionField(field, *kept, kept->Ms);
    });
  Wire(cbRepeat, &QComboBox::currentIndexChanged, c, [this] { cbRepeatChange(); });

  // The waveform.
  Wire(waveform, &TWaveformView::SeekRequested, c,
       [this](double seconds) { waveformSeekRequested(seconds); });
  Wire(waveform, &TWaveformView::SectionSelected, c,
       [this](double begin, double end) { waveformSectionSelected(begin, end); });
  Wire(waveform, &TWaveformView::PlaySectionRequested, c,
       [this] { waveformPlaySectionRequested(); });
  Wire(miZoomIn, &QAction::triggered, waveform, [this] { waveform->ZoomIn(); });
  Wire(miZoomOut, &QAction::triggered, waveform, [this] { waveform->ZoomOut(); });
  Wire(miZoomSection, &QAction::triggered, waveform, [this] { waveform->ZoomToSection(); });
  Wire(miZoomAll, &QAction::triggered, waveform, [this] { waveform->ZoomToWholeFile(); });

  // Keys of practice.
  Wire(miPlayPause, &QAction::triggered, c, [this] { btnPlayClick(); });
  Wire(miPlaySection, &QAction::triggered, c, [this] { PlaySelectedSection(); });
  Wire(miSetBegin, &QAction::triggered, c, [this] { btnSetBeginClick(); });
  Wire(miSetEnd, &QAction::triggered, c, [this] { btnSetEndClick(); });
  Wire(miTempoUp1, &QAction::triggered, c, [this] { StepTempo(1); });
  Wire(miTempoDown1, &QAction::triggered, c, [this] { StepTempo(-1); });
  Wire(miPitchUp1, &QAction::triggered, c, [this] { StepPitch(1); });
  Wire(miPitchDown1, &QAction::triggered, c, [this] { StepPitch(-1); });
}

TPreviewController::~TPreviewController() {
  if (SourceList) SourceList->RemoveObserver(this);
}

void TPreviewController::RowsRemoved(int, int) {
  ScheduleDropPeaks();
}

void TPreviewController::FocusChanged() {
  lvSourceFileCurrentChange();
}

void TPreviewController::SelectionChanged() {
  lvSourceFileSelectItem();
}

void TPreviewController::ListGone() {
  SourceList = nullptr;
}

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
  FPlayer->SetPitch(PlayerPitch());
}

void TPreviewController::seFineTuneChange() {
  FPlayer->SetPitch(PlayerPitch());
}

float TPreviewController::PlayerPitch() const {
  return PitchWithFineTune(trackbarPitch->value(), FineTune());
}

void TPreviewController::SpeedButton1Click() {
  trackbarTempo->setValue(0);
}

// The fine tuning is part of the pitch: the reset takes it back to 0 too.
void TPreviewController::SpeedButton2Click() {
  trackbarPitch->setValue(0);
  if (seFineTune) seFineTune->setValue(0);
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

// A file opened by a click on the waveform is open at its position before it ever played:
// what counts is the look, not whether the player has started.
void TPreviewController::UpdatePosition() {
  LearnDecodedLength();
  ShowPosition(FileOpen() ? std::max(0.0, FPlayer->GetPosition()) : -1);
  if (trackbarPosition->maximum() > 0)
    lbPlayTimeTotal->setText(Text(SecondsToTimeText(trackbarPosition->maximum())));
  TellIfEngineFallsBehind();
}

void TPreviewController::ShowPosition(double seconds) {
  // The thumb in the user's hand, and what follows it, stay as they are.
  if (FDraggingPosition || FKeySeeking) return;
  trackbarPosition->setValue(seconds >= 0 ? static_cast<int>(seconds) : 0);
  if (seconds >= 0)
    lbPlayTimeCurrent->setText(Text(SecondsToTimeText(static_cast<int32_t>(seconds))));
  if (waveform) waveform->SetPosition(seconds);
}

bool TPreviewController::FileOpen() const {
  return FPlayState != psStopped && FPlayer->GetLength() >= 0;
}

double TPreviewController::DecodedSeconds() const {
  if (FPlayer->GetLength() < 0) return -1;
  const double played = FPlayer->GetDecodedLength();
  if (played >= 0) return played;
  const auto peaks = FOpenPath.empty() ? nullptr : FPeaksComputer.Find(FOpenPath);
  return peaks && peaks->IsComplete() && peaks->EndedEarly() ? peaks->Seconds() : -1;
}

double TPreviewController::FileSeconds() const {
  const double claimed = FPlayer->GetLength();
  const double decoded = DecodedSeconds();
  return decoded >= 0 ? std::min(decoded, claimed) : claimed;
}

bool TPreviewController::SeekPlayer(double seconds, bool wholeSeconds) {
  const double decoded = DecodedSeconds();
  if (decoded >= 0 && seconds > decoded) {
    SayPastEnd(decoded);
    return false;
  }
  // A file not yet known to be short may still be found so by the player, which then
  // refuses the seek: the refresh says so.
  FSoughtSeconds = seconds;
  if (wholeSeconds)
    FPlayer->Seek(static_cast<uint32_t>(seconds));
  else
    FPlayer->SeekMs(static_cast<uint32_t>(SecondsToMs(seconds)));
  // The refresh shows where the player went, also when paused at a section's end.
  Timer1->start();
  return true;
}

void TPreviewController::LearnDecodedLength() {
  if (FDecodedLengthShown) return;
  const double decoded = DecodedSeconds();
  if (decoded < 0) return;
  FDecodedLengthShown = true;
  MarkRowsShort(FOpenPath, decoded, FPlayer->GetLength());
  const auto length = static_cast<int>(decoded);
  if (length >= trackbarPosition->minimum()) trackbarPosition->setMaximum(length);
  ShowWaveform();
  if (FSoughtSeconds > decoded) SayPastEnd(decoded);
}

void TPreviewController::MarkRowsShort(const std::string& path, double seconds, double claimed) {
  if (!SourceList) return;
  TChangeBatch batch(*SourceList);
  for (int row = 0; row < SourceList->Count(); ++row)
    if (SourceList->Row(row).Path == path) SourceList->SetDecodedLength(row, seconds, claimed);
}

void TPreviewController::SayPastEnd(double decoded) {
  FSoughtSeconds = -1;
  // Shown from the event loop: the seek may come from inside a mouse or key handler.
  if (FPastEndQueued) return;
  FPastEndQueued = true;
  const std::string text = "Can't go past " + SecondsToTimeText(static_cast<int32_t>(decoded)) +
                           ": the rest of this file is missing or damaged.";
  QMetaObject::invokeMethod(
      &FContext,
      [this, text] {
        FPastEndQueued = false;
        ShowWarning("Damaged file", text);
      },
      Qt::QueuedConnection);
}

void TPreviewController::TellIfEngineFallsBehind() {
  if (FToldEngineFallsBehind || !StatusBar1 || FPlayer->GetHealth().HighEngineUnderruns == 0)
    return;
  FToldEngineFallsBehind = true;
  StatusBar1->showMessage(
      "The computer is too busy for the high sound quality: the preview stutters. The "
      "standard quality needs far less.");
}

void TPreviewController::OpenForPreview(int row, const std::string& path) {
  if (FPlayer->GetFileName() == path) return;
  FPlayingIndex = row;
  FPlayer->Open(path);
  FOpenPath = path;
  FDecodedLengthShown = false;
  FSoughtSeconds = -1;
  SourceList->SetPlaying(row);
  FPlayer->SetTempo(static_cast<float>(trackbarTempo->value()));
  FPlayer->SetPitch(PlayerPitch());
  const auto length = static_cast<int>(FileSeconds());
  if (length >= trackbarPosition->minimum()) trackbarPosition->setMaximum(length);
  trackbarPosition->setValue(0);
  UpdatePosition();
  UpdateSectionFormat();
  ShowWaveform();
  TellFileShown(path, true);
}

int TPreviewController::RowToPlay() {
  FDraggingPosition = false;
  FKeySeeking = false;
  if (!SourceList || SourceList->Empty()) return -1;
  const int row = SourceList->FocusSomeRow();
  if (row < 0) {
    ShowWarning("No file selected", "Please select a file from file list");
    return -1;
  }
  if (RecheckRow(*SourceList, row)) return row;
  // The focused row's file is not there: the next row that can play, as if it followed.
  const int count = SourceList->Count();
  for (int i = 1; i < count; ++i) {
    const int next = (row + i) % count;
    if (RecheckRow(*SourceList, next)) {
      FocusRow(next);
      return next;
    }
  }
  ShowMissing(row);
  return -1;
}

void TPreviewController::FocusRow(int row) {
  SourceList->SelectOnly(row);
}

void TPreviewController::ShowMissing(int row) {
  const TListRow& missing = SourceList->Row(row);
  QString reason = FileNameText(missing.Note);
  if (!reason.isEmpty()) reason[0] = reason[0].toUpper();
  ShowWarning("Cannot play the file", missing.Path + "\r\r" + reason.toStdString());
}

bool TPreviewController::ChosenRowPlayable() {
  const int row = SourceList ? SourceList->Focused() : -1;
  if (row < 0 || RecheckRow(*SourceList, row)) return true;
  ShowMissing(row);
  return false;
}

void TPreviewController::PlayChosenRow() {
  if (ChosenRowPlayable()) PlaySelected();
}

void TPreviewController::StartPreview(int row, TPlayState look,
                                      const std::function<void()>& start) {
  const std::string path = SourceList->Row(row).Path;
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
  if (const int row = RowToPlay(); row >= 0)
    StartPreview(row, psPlaying, [this] { FPlayer->Play(); });
}

void TPreviewController::PausePlay() {
  FDraggingPosition = false;
  FKeySeeking = false;
  FPlayer->Pause();
  if (FPlayer->IsActive()) SetPlayState(psPaused);
  trackbarPosition->setFocus();
}

void TPreviewController::StopPlay() {
  FDraggingPosition = false;
  FKeySeeking = false;
  FPlayer->Close();
  SetPlayState(psStopped);
}

void TPreviewController::btnPlayClick() {
  if (FPlayer->IsPlaying())
    PausePlay();
  else
    PlaySelected();
}

void TPreviewController::btnStopClick() {
  StopPlay();
}

void TPreviewController::miPlay1Click() {
  PlaySelected();
}

void TPreviewController::miPause1Click() {
  PausePlay();
}

void TPreviewController::miStop1Click() {
  StopPlay();
}

// The row the user right-clicked: one whose file is not there says so.
void TPreviewController::pmiPlay1Click() {
  PlayChosenRow();
}

void TPreviewController::Timer1Timer() {
  UpdatePosition();
}

// The slider shows where the player is, also when the target lies past the end.
void TPreviewController::StepPosition(int seconds) {
  if (!trackbarPosition->isEnabled()) return;
  const int target = std::max(0, trackbarPosition->value() + seconds);
  SeekPlayer(target, true);
  UpdatePosition();
}

void TPreviewController::miRewind1Click() {
  StepPosition(-trackbarPosition->pageStep());
}

void TPreviewController::miForward1Click() {
  StepPosition(trackbarPosition->pageStep());
}

void TPreviewController::lvSourceFileDblClick() {
  if (!SourceList || !SourceList->AnySelected()) return;
  // A row whose file is not there says so, and what plays goes on.
  if (!ChosenRowPlayable()) return;
  StopPlay();
  btnPlayClick();
}

void TPreviewController::lvSourceFileKeyPress(char key) {
  if (key != 13 || !SourceList || SourceList->Empty()) return;
  if (!ChosenRowPlayable()) return;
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
  SeekToSlider();
  Timer1->start();
}

// While the mouse or a key moves the thumb, the time and the waveform's line follow it;
// the player follows on the release.
void TPreviewController::trackbarPositionChange() {
  if (!FDraggingPosition && !FKeySeeking) return;
  lbPlayTimeCurrent->setText(Text(SecondsToTimeText(trackbarPosition->value())));
  if (waveform) waveform->SetPosition(trackbarPosition->value());
}

// A move with no press and no release to seek on (the wheel) seeks at once.
void TPreviewController::trackbarPositionAction() {
  if (FDraggingPosition || FKeySeeking || trackbarPosition->isSliderDown()) return;
  trackbarPosition->setValue(trackbarPosition->sliderPosition());
  SeekToSlider();
}

void TPreviewController::SeekToSlider() {
  if (trackbarPosition->value() >= 0) SeekPlayer(trackbarPosition->value(), true);
  UpdatePosition();
}

void TPreviewController::trackbarPositionKeyDown(int key) {
  if (!IsSeekingKey(key) || FDraggingPosition) return;
  Timer1->stop();
  FKeySeeking = true;
}

void TPreviewController::trackbarPositionKeyUp(int key) {
  if (!IsSeekingKey(key) || FDraggingPosition) return;
  FKeySeeking = false;
  SeekToSlider();
  Timer1->start();
}

// Qt timers stop only on their own thread, so the stop happens here, not in PlayerEnd.
void TPreviewController::WMPlayerEnd(uint32_t file) {
  if (file != FPlayer->GetFileNumber()) return;  // the end of a file no longer playing
  Timer1->stop();
  UpdatePosition();
  const TRepeatMode mode = GetRepeatMode();
  const int count = SourceList ? SourceList->Count() : 0;
  std::optional<int> next = NextRowAfterEnd(mode, FPlayingIndex, count);
  // Rows whose file is not there are passed over, each once at most.
  for (int passed = 0; next && !RecheckRow(*SourceList, *next); ++passed)
    next = mode == rmFile || passed >= count ? std::nullopt : NextRowAfterEnd(mode, *next, count);
  if (!next) {
    SetPlayState(psStopped);
    return;
  }
  FocusRow(*next);
  PlaySelected();
}

void TPreviewController::SetPlayState(TPlayState state) {
  FPlayState = state;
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
  if (stopped) {
    if (SourceList) SourceList->SetPlaying(-1);
    // The file given up may have left the list while it was open.
    ScheduleDropPeaks();
  }
  ShowWaveform();
}

void TPreviewController::ShowTimeLabels(bool visible) {
  lbPlayTimeCurrent->setVisible(visible);
  lbSlash->setVisible(visible);
  lbPlayTimeTotal->setVisible(visible);
}

void TPreviewController::EnableSectionControls(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{btnPlaySection, lbSectionBegin, edtBegin,
                                                          lbSectionEnd, edtEnd, cbRepeat})
    control->setEnabled(true);
  if (lbSectionLength) lbSectionLength->setEnabled(true);
  btnSetBegin->setEnabled(enabled);
  btnSetEnd->setEnabled(enabled);
  for (QAction* action : SectionActions)
    action->setEnabled(action == miSetBegin || action == miSetEnd ? enabled : true);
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
  if (waveform) t = waveform->SnapToMarker(t);
  const int32_t ms = SecondsToMs(t);
  // Begin after End is refused here, not found out when the section plays. An end of 0
  // is no end: the first key of a new section is never refused.
  if (field == edtBegin && FKeptEnd.Ms > 0 && ms >= FKeptEnd.Ms) {
    SayRefused("Begin not set: it would come after End (" +
               Text(MsToSectionText(FLongTimes, FKeptEnd.Ms)) + ").");
    return;
  }
  if (field == edtEnd && ms <= FKeptBegin.Ms) {
    SayRefused("End not set: it would come before Begin (" +
               Text(MsToSectionText(FLongTimes, FKeptBegin.Ms)) + ").");
    return;
  }
  SetSectionField(field, field == edtBegin ? FKeptBegin : FKeptEnd, ms);
}

void TPreviewController::SayRefused(const QString& text) {
  if (StatusBar1) StatusBar1->showMessage(text, 8000);
}

void TPreviewController::btnSetBeginClick() {
  SetFieldFromPosition(edtBegin);
}

void TPreviewController::btnSetEndClick() {
  SetFieldFromPosition(edtEnd);
}

void TPreviewController::PlaySelectedSection() {
  const int row = RowToPlay();
  if (row < 0) return;
  // Another file's section is its own: the fields take it before they are read.
  if (const std::string path = SourceList->Row(row).Path;
      FPlayer->GetFileName() != path && path != FToldPath)
    TellFileShown(path, false);
  int32_t begin = 0, end = 0;
  if (!ReadSection(begin, end)) {
    const TKeptTime& refused = FKeptBegin.Refused.isEmpty() ? FKeptEnd : FKeptBegin;
    ShowWarning("Invalid time", refused.Refused.toStdString());
    return;
  }
  if (end <= begin) {
    ShowWarning("No selection", "Begin time should less than End time.");
    return;
  }
  StartPreview(row, psPlayingSection, [&] {
    // Repeated, the section loops in the player, its end flowing into its begin.
    if (GetRepeatMode() == rmSection)
      FPlayer->PlayLoop(static_cast<uint32_t>(begin), static_cast<uint32_t>(end), FLoopOptions);
    else
      FPlayer->PlaySection(static_cast<uint32_t>(begin), static_cast<uint32_t>(end));
  });
}

void TPreviewController::SetLoopOptions(const TLoopOptions& options) {
  FLoopOptions = options;
  FPlayer->SetLoopOptions(options);
}

void TPreviewController::LoopFollowsSection() {
  if (!FPlayer->IsLooping() || !SourceList) return;
  const int row = SourceList->Focused();
  if (row < 0 || row >= SourceList->Count() || SourceList->Row(row).Path != FOpenPath) return;
  int32_t begin = 0, end = 0;
  if (ReadSection(begin, end) && begin < end)
    FPlayer->SetLoopSection(static_cast<uint32_t>(begin), static_cast<uint32_t>(end));
}

void TPreviewController::cbRepeatChange() {
  if (GetRepeatMode() != rmSection) FPlayer->FinishLoop();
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
int32_t TPreviewController::FineTune() const {
  return seFineTune ? seFineTune->value() : 0;
}
void TPreviewController::SetFineTune(int32_t cents) {
  if (seFineTune) seFineTune->setValue(cents);
}
int TPreviewController::RepeatIndex() const {
  return cbRepeat->currentIndex();
}
void TPreviewController::SetRepeatIndex(int index) {
  cbRepeat->setCurrentIndex(index);
}
void TPreviewController::SetSectionSeconds(int32_t begin, int32_t end) {
  const auto ms = [](int32_t seconds) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{seconds} * 1000, 0, INT32_MAX));
  };
  SetSectionMs(ms(begin), ms(end));
}

void TPreviewController::SetSectionMs(int32_t beginMs, int32_t endMs) {
  SetSectionField(edtBegin, FKeptBegin, beginMs);
  SetSectionField(edtEnd, FKeptEnd, endMs);
}

// Section fields.

bool TPreviewController::LongTimes() const {
  const int64_t ms = ShownMs();
  return ms > 0 ? ms >= 3600 * 1000 : FLongTimes;
}

int64_t TPreviewController::ShownMs() const {
  if (FileOpen()) return FPlayer->GetLength() > 0 ? SecondsToMs(FileSeconds()) : 0;
  const int row = SourceList ? SourceList->Focused() : -1;
  if (row >= 0 && SourceList->Row(row).Seconds > 0)
    return int64_t{SourceList->Row(row).Seconds} * 1000;
  return waveform && waveform->Duration() > 0 ? SecondsToMs(waveform->Duration()) : 0;
}

void TPreviewController::UpdateSectionFormat() {
  const bool longTimes = LongTimes();
  if (longTimes == FLongTimes) return;
  FLongTimes = longTimes;
  // The same times in the other format; a refused text stays as the user typed it.
  FReformatting = true;
  for (auto [field, kept] : {std::pair{edtBegin, &FKeptBegin}, {edtEnd, &FKeptEnd}})
    if (kept->Refused.isEmpty()) SetSectionField(field, *kept, kept->Ms);
  FReformatting = false;
}

int32_t TPreviewController::GetSectionBeginSeconds() const {
  return FKeptBegin.Ms / 1000;
}

int32_t TPreviewController::GetSectionEndSeconds() const {
  return FKeptEnd.Ms / 1000;
}

bool TPreviewController::ReadSection(int32_t& begin, int32_t& end) const {
  if (!FKeptBegin.Refused.isEmpty() || !FKeptEnd.Refused.isEmpty()) return false;
  begin = FKeptBegin.Ms;
  end = FKeptEnd.Ms;
  return true;
}

void TPreviewController::SetSectionField(QLineEdit* field, TKeptTime& kept, int32_t ms) {
  // A time of an hour or more keeps its hours, also while no file says the format.
  kept = {Text(MsToSectionText(FLongTimes || ms >= 3600 * 1000, ms)), std::max(ms, 0), {}};
  if (!field) return;
  FSettingField = true;
  field->setText(kept.Text);
  FSettingField = false;
  ShowRefusal(field, kept);
  // The other field may have been refused only for coming after (or before) the time
  // this one had: it is read again.
  QLineEdit* other = field == edtBegin ? edtEnd : edtBegin;
  if (!(field == edtBegin ? FKeptEnd : FKeptBegin).Refused.isEmpty())
    SectionTextChanged(other);
  else
    ShowSectionInWaveform();
  if (OnSectionChange && !FReformatting) OnSectionChange();
}

void TPreviewController::SectionTextChanged(QLineEdit* changed) {
  if (FSettingField || !edtBegin || !edtEnd) return;
  struct TEnd {
    QLineEdit* Field;
    TKeptTime* Kept;
    std::optional<int64_t> Typed;
  } ends[] = {{edtBegin, &FKeptBegin, {}}, {edtEnd, &FKeptEnd, {}}};
  TEnd& begin = ends[0];
  TEnd& end = ends[1];
  for (TEnd& e : ends) {
    // The text the preview wrote stands for its time to the millisecond.
    const bool written = !e.Kept->Text.isEmpty() && e.Field->text() == e.Kept->Text;
    e.Typed = written ? std::optional<int64_t>(e.Kept->Ms)
                      : SectionTextToMs(e.Field->text().toStdString());
    e.Kept->Refused = e.Typed ? QString() : Text(SectionTextHint(FLongTimes));
  }
  // Begin after End (an End of 0 is none yet): the field just changed is refused, and
  // then the other too if it only fits the time refused.
  const auto outOfOrder = [](int64_t b, int64_t e) { return e > 0 && b >= e; };
  const auto refuseOrder = [&](TEnd& e) {
    e.Typed.reset();
    e.Kept->Refused = &e == &begin ? "Begin must come before End (" +
                                         Text(MsToSectionText(FLongTimes, end.Kept->Ms)) + ")"
                                   : "End must come after Begin (" +
                                         Text(MsToSectionText(FLongTimes, begin.Kept->Ms)) + ")";
  };
  if (begin.Typed && end.Typed && outOfOrder(*begin.Typed, *end.Typed))
    refuseOrder(changed == edtBegin ? begin : end);
  for (TEnd* e : {&begin, &end}) {
    TEnd& other = e == &begin ? end : begin;
    if (!e->Typed || other.Typed) continue;
    const int64_t b = e == &begin ? *e->Typed : begin.Kept->Ms;
    const int64_t f = e == &end ? *e->Typed : end.Kept->Ms;
    if (outOfOrder(b, f)) refuseOrder(*e);
  }
  for (TEnd& e : ends) {
    if (e.Typed) e.Kept->Ms = static_cast<int32_t>(*e.Typed);
    if (e.Typed && e.Field->text() != e.Kept->Text) e.Kept->Text.clear();
    ShowRefusal(e.Field, *e.Kept);
  }
  // The tip shows on hovering only: the status bar says it at once.
  const TKeptTime& kept = changed == edtBegin ? FKeptBegin : FKeptEnd;
  if (!kept.Refused.isEmpty()) SayRefused(kept.Refused);
  ShowSectionInWaveform();
  if (OnSectionChange && !FReformatting) OnSectionChange();
}

void TPreviewController::ShowRefusal(QLineEdit* field, const TKeptTime& kept) {
  if (!kept.Refused.isEmpty()) {
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, RefusedBase);
    palette.setColor(QPalette::Text, RefusedText);
    field->setPalette(palette);
    field->setToolTip(kept.Refused);
  } else {
    // The palette the field inherits, and the window's tip.
    field->setPalette(QPalette());
    field->setToolTip(field == edtBegin ? FBeginTip : FEndTip);
  }
}

void TPreviewController::ShowSectionLength() {
  if (!lbSectionLength) return;
  const int64_t length = int64_t{FKeptEnd.Ms} - FKeptBegin.Ms;
  lbSectionLength->setText(length > 0
                               ? "Length: " + Text(MsToSectionText(length >= 3600 * 1000, length))
                               : QString("No section"));
}

void TPreviewController::MoveSection(bool end, int32_t ms) {
  if (!edtBegin || !edtEnd || !edtBegin->isEnabled()) return;
  // From the section as it stands, also when a field refuses what was typed into it.
  const int32_t begin = FKeptBegin.Ms, finish = FKeptEnd.Ms;
  const int64_t shown = ShownMs();
  const int64_t last = shown > 0 ? shown : INT32_MAX;
  // A section there is stays one; Begin never passes an End there is (one of 0 is none).
  // Without a section, End moves on from Begin, and never to or before it.
  const bool section = begin < finish;
  if (!end) {
    int64_t to = std::clamp<int64_t>(int64_t{begin} + ms, 0, last);
    if (finish > 0) to = std::min<int64_t>(to, int64_t{finish} - SectionStepMs);
    if (to < 0 || to == begin) return;
    SetSectionField(edtBegin, FKeptBegin, static_cast<int32_t>(to));
  } else {
    const int64_t from = section ? finish : std::max(begin, finish);
    int64_t to = std::clamp<int64_t>(from + ms, 0, last);
    if (to <= begin) {
      if (!section) return;
      to = int64_t{begin} + SectionStepMs;
    }
    if (to > last || to == finish) return;
    SetSectionField(edtEnd, FKeptEnd, static_cast<int32_t>(to));
  }
}

void TPreviewController::MoveSectionBegin(int32_t ms) {
  MoveSection(false, ms);
}

void TPreviewController::MoveSectionEnd(int32_t ms) {
  MoveSection(true, ms);
}

void TPreviewController::StepTempo(int percent) {
  trackbarTempo->setValue(trackbarTempo->value() + percent);
}

void TPreviewController::StepPitch(int semitones) {
  trackbarPitch->setValue(trackbarPitch->value() + semitones);
}

void TPreviewController::edtSectionChange() {
  SectionTextChanged(edtBegin);
}

// The waveform.

void TPreviewController::ShowWaveform() {
  const bool open = FileOpen();
  // A row whose file is not there has no waveform: none is computed, or kept once it is back.
  const int focused = SourceList ? SourceList->Focused() : -1;
  const std::string path = open                                  ? FOpenPath
                           : focused < 0                         ? std::string()
                           : SourceList->Row(focused).Unusable() ? std::string()
                                                                 : SourceList->Row(focused).Path;
  if (path != FToldPath) TellFileShown(path, false);
  if (!waveform) return;
  double seconds = open ? FileSeconds() : 0;
  std::shared_ptr<const TPeaks> peaks;
  if (!path.empty()) {
    peaks = FPeaksComputer.Request(path);
    FPeaksAskedFor.insert(path);
  }
  if (seconds <= 0 && peaks) seconds = peaks->Seconds();
  if (path != FShownPath || seconds != waveform->Duration() || peaks != waveform->Peaks()) {
    // The same file measured anew keeps its zoom.
    const bool zoomed = path == FShownPath && waveform->IsZoomed();
    const double start = waveform->ViewStart(), span = waveform->ViewSeconds();
    waveform->SetFile(seconds, peaks);
    if (zoomed) waveform->ZoomTo(start, span);
    FShownPath = path;
    UpdateSectionFormat();
    ShowSectionInWaveform();
    // The file given to the waveform anew is drawn with its loops and markers again.
    TellFileShown(path, false);
  }
  ShowPosition(open ? std::max(0.0, FPlayer->GetPosition()) : -1);
}

void TPreviewController::TellFileShown(const std::string& path, bool opened) {
  FToldPath = path;
  if (OnFileShown) OnFileShown(path, opened);
}

double TPreviewController::OpenFilePosition() const {
  return FileOpen() ? std::max(0.0, FPlayer->GetPosition()) : -1;
}

void TPreviewController::ShowSectionInWaveform() {
  LoopFollowsSection();
  ShowSectionLength();
  // The section as it stands: a refused text changes nothing.
  if (waveform) waveform->SetSection(FKeptBegin.Ms / 1000.0, FKeptEnd.Ms / 1000.0);
}

void TPreviewController::PeaksArrived(const std::string& path) {
  // Decoded to its end and found short: every row of the file says so, and the file open
  // takes that length.
  const auto peaks = FPeaksComputer.Find(path);
  if (peaks && peaks->IsComplete() && peaks->EndedEarly()) {
    MarkRowsShort(path, peaks->Seconds(), peaks->ClaimedSeconds());
    if (FileOpen() && FOpenPath == path) UpdatePosition();
  }
  if (!waveform || FShownPath.empty() || FShownPath != path) return;
  // A file shown before its length was known has it now.
  if (waveform->Duration() <= 0) ShowWaveform();
  waveform->PeaksChanged();
}

bool TPreviewController::OpenFocusedPaused() {
  const int row = SourceList ? SourceList->Focused() : -1;
  if (row < 0 || !RecheckRow(*SourceList, row)) return false;
  FDraggingPosition = false;
  FKeySeeking = false;
  try {
    OpenForPreview(row, SourceList->Row(row).Path);
  } catch (const std::exception& e) {
    SetPlayState(psStopped);
    ShowErrorBox(e.what());
    return false;
  }
  SetPlayState(psPaused);
  Timer1->start();
  return true;
}

void TPreviewController::waveformSeekRequested(double seconds) {
  if (FPlayState == psStopped) {
    if (!OpenFocusedPaused()) return;
  } else if (!FileOpen()) {
    return;
  }
  SeekPlayer(seconds, false);
  UpdatePosition();
}

void TPreviewController::waveformSectionSelected(double begin, double end) {
  const bool opening = FPlayState == psStopped;
  if (opening && !OpenFocusedPaused()) return;
  SetSectionField(edtBegin, FKeptBegin, SecondsToMs(begin));
  SetSectionField(edtEnd, FKeptEnd, SecondsToMs(end));
  if (opening) {
    SeekPlayer(begin, false);
    UpdatePosition();
  }
}

void TPreviewController::waveformPlaySectionRequested() {
  // The section plays in the file shown, also when the focus went to another row since.
  if (!SourceList) return;
  const auto pathOf = [this](int row) {
    return row >= 0 && row < SourceList->Count() ? SourceList->Row(row).Path : std::string();
  };
  if (FPlayState != psStopped && pathOf(SourceList->Focused()) != FOpenPath) {
    int row = FPlayingIndex;
    for (int i = 0; pathOf(row) != FOpenPath; ++i) {
      if (i >= SourceList->Count()) return;  // its row is gone
      row = i;
    }
    SourceList->SetFocused(row);
  }
  PlaySelectedSection();
}

void TPreviewController::lvSourceFileCurrentChange() {
  // Choosing a row whose file was not there looks for it again.
  if (const int row = SourceList ? SourceList->Focused() : -1;
      row >= 0 && SourceList->Row(row).Unusable())
    RecheckRow(*SourceList, row);
  if (FPlayState == psStopped) ShowWaveform();
}

void TPreviewController::ScheduleDropPeaks() {
  if (FDropPending) return;
  FDropPending = true;
  QMetaObject::invokeMethod(
      &FContext,
      [this] {
        FDropPending = false;
        DropPeaksOfUnlistedFiles();
      },
      Qt::QueuedConnection);
}

void TPreviewController::DropPeaksOfUnlistedFiles() {
  std::set<std::string> keep;
  if (SourceList)
    for (const TListRow& row : SourceList->Rows()) keep.insert(row.Path);
  // A file still open keeps its waveform until it is given up.
  if (FPlayState != psStopped && !FOpenPath.empty()) keep.insert(FOpenPath);
  for (auto it = FPeaksAskedFor.begin(); it != FPeaksAskedFor.end();) {
    if (keep.count(*it)) {
      ++it;
    } else {
      FPeaksComputer.Drop(*it);
      it = FPeaksAskedFor.erase(it);
    }
  }
  // A list emptied at once moves no focus: the view lets go of the file here.
  if (FPlayState == psStopped) ShowWaveform();
}
