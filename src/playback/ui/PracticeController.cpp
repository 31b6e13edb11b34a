/*
 * Builds and runs the non-modal "Loop Options" window and the speed trainer. The constructor makes
 * the form, wires the tempo slider, the commands and Stop, then fills the controls from FOptions.
 * A control change flows through OptionsChanged into FOptions; ApplyOptions hands a TLoopOptions
 * to the preview, and SetPractice keeps the options in the settings store, which is saved when the
 * window finishes. FShowing marks fills made by code so their signals are not taken as the user's
 * changes, and FMovingTempo marks slider moves made by the trainer so TempoMoved does not end it.
 * A beat detection runs on FDetection and comes back by a queued call on FContext, where the
 * thread is joined.
 */
#include "playback/ui/PracticeController.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "audio/Player.h"
#include "playback/ui/PreviewController.h"
#include "settings/Configuration.h"

namespace {

using P = TPracticeSettings;

// A tempo change as the slider's label writes it.
QString PercentText(int32_t percent) {
  // 5 gives "+5 %", 0 gives "+0 %", and -10 gives "-10 %" because the number brings its own minus.
  return (percent >= 0 ? "+" : "") + QString::number(percent) + " %";
}

QString BeatText(double beatsPerMinute) {
  // One decimal below 100 BPM and none from 100 up: 92.46 gives "92.5", and 120.4 gives "120".
  return QString::number(beatsPerMinute, 'f', beatsPerMinute < 100 ? 1 : 0);
}

}  // namespace

TPracticeController::TPracticeController(const TPracticeWidgets& widgets, const TPlayer& player,
                                         TPreviewController& preview, TConfiguration& settings)
    : FWidgets(widgets), FPlayer(player), FPreview(preview), FSettings(settings) {
  // Started before any tap, so each tap time is counted from the same start on a clock that only
  // goes forward.
  FTapClock.start();
  // The form must exist first: the tap action is added to it below, and ShowOptions writes into
  // its controls.
  CreateForm();
  const QObject* c = &FContext;
  // Every move, the trainer's own included, passes through TempoMoved, which tells them apart by
  // FMovingTempo.
  QObject::connect(FWidgets.trackbarTempo, &QSlider::valueChanged, c, [this] { TempoMoved(); });
  if (FWidgets.miLoopOptions)
    QObject::connect(FWidgets.miLoopOptions, &QAction::triggered, c,
                     [this] { miLoopOptionsClick(); });
  if (FWidgets.btnLoopOptions)
    QObject::connect(FWidgets.btnLoopOptions, &QToolButton::clicked, c,
                     [this] { miLoopOptionsClick(); });
  if (FWidgets.miSpeedTrainer) {
    // Made checkable so that triggered carries the switch's new state as `on`.
    FWidgets.miSpeedTrainer->setCheckable(true);
    QObject::connect(FWidgets.miSpeedTrainer, &QAction::triggered, c,
                     [this](bool on) { SetTrainerOn(on); });
  }
  if (FWidgets.miTapTempo) {
    QObject::connect(FWidgets.miTapTempo, &QAction::triggered, c, [this] { miTapTempoClick(); });
    // The key taps also while the options' window has the keyboard.
    FForm->addAction(FWidgets.miTapTempo);
  }
  // Only the user's Stop: a stop on the way to another file is no word to end on.
  const auto stop = [this] { EndTrainer("Speed trainer off: playing stopped"); };
  // EndTrainer returns at once while the trainer is off, so Stop then shows no message.
  if (FWidgets.btnStop) QObject::connect(FWidgets.btnStop, &QToolButton::clicked, c, stop);
  if (FWidgets.miStop1) QObject::connect(FWidgets.miStop1, &QAction::triggered, c, stop);
  // This shows the options FOptions holds at construction; LoadSettings later shows the stored
  // ones.
  ShowOptions();
}

TPracticeController::~TPracticeController() {
  // The detection lambda captures `this`, so the thread is joined before the members it uses are
  // destroyed.
  if (FDetection.joinable()) FDetection.join();
}

void TPracticeController::CreateForm() {
  // Parented to the main window; every control below is a child of the form and is deleted with
  // it.
  FForm = std::make_unique<QDialog>(FWidgets.Window);
  FForm->setObjectName("PracticeForm");
  FForm->setWindowTitle("Loop Options");
  FForm->setModal(false);

  const auto spin = [this](const char* name, int low, int high, const QString& suffix) {
    auto* box = new QSpinBox(FForm.get());
    box->setObjectName(name);
    box->setRange(low, high);
    box->setSuffix(suffix);
    return box;
  };
  seLoopGap = new QDoubleSpinBox(FForm.get());
  seLoopGap->setObjectName("seLoopGap");
  // The field is in seconds, so the stored maximum in milliseconds is divided by 1000.
  seLoopGap->setRange(0, P::MaxLoopGapMs / 1000.0);
  seLoopGap->setDecimals(1);
  seLoopGap->setSingleStep(0.5);
  seLoopGap->setSuffix(" s");
  // At its minimum of 0 the field shows "None" instead of "0.0 s".
  seLoopGap->setSpecialValueText("None");
  seLoopGap->setToolTip("Silence between the end of the section and its begin");
  seCountIn = spin("seCountIn", 0, P::MaxCountIn, " clicks");
  seCountIn->setSpecialValueText("Off");
  seCountIn->setToolTip("Clicks at the beat before a pass, at the tempo of the slider");
  chkCountInEveryPass = new QCheckBox("Before every pass", FForm.get());
  chkCountInEveryPass->setObjectName("chkCountInEveryPass");
  chkCountInEveryPass->setToolTip("Else before the first pass only");

  seBeat = new QDoubleSpinBox(FForm.get());
  seBeat->setObjectName("seBeat");
  seBeat->setRange(0, 400);
  seBeat->setDecimals(1);
  seBeat->setSuffix(" BPM");
  seBeat->setSpecialValueText("Not known");
  seBeat->setToolTip("The beat of the music at its own tempo (+0 %)");
  btnTapTempo = new QPushButton("&Tap", FForm.get());
  btnTapTempo->setObjectName("btnTapTempo");
  btnTapTempo->setToolTip("Tap the beat you hear, four times or more (key T)");
  // Without this, Enter in a spin box of the dialog could press Tap or Detect as the default
  // button.
  btnTapTempo->setAutoDefault(false);
  btnDetectBeat = new QPushButton("&Detect", FForm.get());
  btnDetectBeat->setObjectName("btnDetectBeat");
  btnDetectBeat->setToolTip("Find the beat in the file");
  btnDetectBeat->setAutoDefault(false);
  // With no DetectBeat function there is nothing to run, so the button is hidden.
  btnDetectBeat->setVisible(static_cast<bool>(FWidgets.DetectBeat));
  lbBeatHeard = new QLabel(FForm.get());
  lbBeatHeard->setObjectName("lbBeatHeard");

  chkTrainerOn = new QCheckBox("Speed trainer &on", FForm.get());
  chkTrainerOn->setObjectName("chkTrainerOn");
  chkTrainerOn->setToolTip(
      "Raises the tempo of a repeated section by itself; moving the tempo by hand ends it");
  // Start and target use the same range as the tempo slider's percent values.
  seTrainerStart = spin("seTrainerStart", P::MinTempo, P::MaxTempo, " %");
  seTrainerStep = spin("seTrainerStep", P::MinTrainerStep, P::MaxTrainerStep, " %");
  seTrainerEvery = spin("seTrainerEvery", P::MinTrainerEvery, P::MaxTrainerEvery, " passes");
  seTrainerTarget = spin("seTrainerTarget", P::MinTempo, P::MaxTempo, " %");
  lbTrainerPass = new QLabel(FForm.get());
  lbTrainerPass->setObjectName("lbTrainerPass");
  btnClose = new QPushButton("Close", FForm.get());
  btnClose->setObjectName("btnClose");

  auto* loop = new QGroupBox("Between passes", FForm.get());
  loop->setObjectName("gBoxLoop");
  auto* loopForm = new QFormLayout(loop);
  loopForm->addRow("&Pause:", seLoopGap);
  loopForm->addRow("&Count-in:", seCountIn);
  loopForm->addRow("", chkCountInEveryPass);
  auto* beatRow = new QHBoxLayout;
  beatRow->addWidget(seBeat, 1);
  beatRow->addWidget(btnTapTempo);
  beatRow->addWidget(btnDetectBeat);
  loopForm->addRow("&Beat:", beatRow);
  loopForm->addRow("", lbBeatHeard);

  auto* trainer = new QGroupBox("Speed trainer", FForm.get());
  trainer->setObjectName("gBoxTrainer");
  auto* trainerForm = new QFormLayout(trainer);
  trainerForm->addRow("", chkTrainerOn);
  trainerForm->addRow("&Start at:", seTrainerStart);
  trainerForm->addRow("&Raise by:", seTrainerStep);
  trainerForm->addRow("&Every:", seTrainerEvery);
  trainerForm->addRow("&Up to:", seTrainerTarget);
  trainerForm->addRow("", lbTrainerPass);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnClose);
  auto* all = new QVBoxLayout(FForm.get());
  all->addWidget(loop);
  all->addWidget(trainer);
  all->addLayout(buttons);

  const QObject* c = &FContext;
  const auto changed = [this] { OptionsChanged(); };
  QObject::connect(seLoopGap, &QDoubleSpinBox::valueChanged, c, changed);
  QObject::connect(seCountIn, &QSpinBox::valueChanged, c, changed);
  QObject::connect(chkCountInEveryPass, &QCheckBox::toggled, c, changed);
  // The beat is not part of FOptions: Beat() reads it back from seBeat. A typed beat is reported
  // through OnBeatChanged, but a beat written by SetBeat is not, because it sets FShowing.
  QObject::connect(seBeat, &QDoubleSpinBox::valueChanged, c, [this] {
    if (FShowing) return;
    ApplyOptions();
    if (OnBeatChanged) OnBeatChanged(Beat());
  });
  for (QSpinBox* box : {seTrainerStart, seTrainerStep, seTrainerEvery, seTrainerTarget})
    QObject::connect(box, &QSpinBox::valueChanged, c, changed);
  // ShowTrainerSwitch checks this box under FShowing, which keeps that from calling SetTrainerOn
  // again.
  QObject::connect(chkTrainerOn, &QCheckBox::toggled, c, [this](bool on) {
    if (!FShowing) SetTrainerOn(on);
  });
  QObject::connect(btnTapTempo, &QPushButton::clicked, c, [this] { miTapTempoClick(); });
  QObject::connect(btnDetectBeat, &QPushButton::clicked, c, [this] { btnDetectBeatClick(); });
  // accept() ends the dialog and emits finished, which triggers the Save below.
  QObject::connect(btnClose, &QPushButton::clicked, FForm.get(), &QDialog::accept);
  // Kept in the store as they change; written to the file when the window closes, as the
  // options dialog writes its own.
  QObject::connect(FForm.get(), &QDialog::finished, c, [this] { FSettings.Save(); });
}

// Nothing is written here: a file whose user never changed these options stays without
// them.
void TPracticeController::LoadSettings() {
  // FOptions is replaced as a whole by the stored values.
  FOptions = FSettings.GetPractice();
  // ShowOptions fills the controls without calling OptionsChanged; ApplyOptions then passes the
  // options to the preview once.
  ShowOptions();
  ApplyOptions();
  // The slider move is made as the trainer's own, so it does not switch the trainer off again.
  if (FOptions.TrainerOn) StartTrainer();
}

void TPracticeController::ShowOptions() {
  // Each setValue emits valueChanged at once; FShowing makes OptionsChanged return for each of
  // them.
  FShowing = true;
  seLoopGap->setValue(FOptions.LoopGapMs / 1000.0);
  seCountIn->setValue(FOptions.CountIn);
  chkCountInEveryPass->setChecked(FOptions.CountInEveryPass);
  seTrainerStart->setValue(FOptions.TrainerStart);
  seTrainerStep->setValue(FOptions.TrainerStep);
  seTrainerEvery->setValue(FOptions.TrainerEvery);
  seTrainerTarget->setValue(FOptions.TrainerTarget);
  FShowing = false;
  // Called after FShowing is cleared: ShowTrainerSwitch saves and restores the flag itself.
  ShowTrainerSwitch();
  ShowBeatHeard();
}

void TPracticeController::OptionsChanged() {
  if (FShowing) return;
  // Seconds to rounded milliseconds: 1.5 s gives 1500 and 0.5 s gives 500.
  FOptions.LoopGapMs = static_cast<int32_t>(std::lround(seLoopGap->value() * 1000));
  FOptions.CountIn = seCountIn->value();
  FOptions.CountInEveryPass = chkCountInEveryPass->isChecked();
  FOptions.TrainerStart = seTrainerStart->value();
  FOptions.TrainerStep = seTrainerStep->value();
  FOptions.TrainerEvery = seTrainerEvery->value();
  FOptions.TrainerTarget = seTrainerTarget->value();
  ApplyOptions();
  FSettings.SetPractice(FOptions);
  // Before its first pass the trainer's loop is still to start: at the new start.
  if (FOptions.TrainerOn && FTrainerPass == 0) StartTrainer();
}

void TPracticeController::ApplyOptions() {
  TLoopOptions loop;
  loop.GapMs = static_cast<uint32_t>(FOptions.LoopGapMs);
  loop.CountInClicks = FOptions.CountIn;
  loop.CountInEveryPass = FOptions.CountInEveryPass;
  loop.BeatsPerMinute = Beat();
  FPreview.SetLoopOptions(loop);
  // The every-pass choice only matters when there are clicks, so it is disabled at a count-in of
  // 0.
  chkCountInEveryPass->setEnabled(FOptions.CountIn > 0);
  ShowBeatHeard();
}

void TPracticeController::ShowBeatHeard() {
  const double beat = Beat();
  const int32_t tempo = FWidgets.trackbarTempo->value();
  // A beat of 0 is unknown, and clicks need it; the label explains this only when a count-in is
  // set.
  if (beat <= 0)
    lbBeatHeard->setText(FOptions.CountIn > 0 ? "No clicks until the beat is known" : "");
  else
    lbBeatHeard->setText(BeatText(BeatAtTempo(beat, tempo)) + " BPM heard at " +
                         PercentText(tempo));
}

void TPracticeController::ShowTrainerSwitch() {
  // The flag is saved rather than cleared because callers may already hold it set. setChecked
  // emits toggled, and the box's handler must not take that as the user's switch.
  const bool was = FShowing;
  FShowing = true;
  chkTrainerOn->setChecked(FOptions.TrainerOn);
  FShowing = was;
  // QAction::setChecked emits toggled, not triggered, so the action's own handler does not run.
  if (FWidgets.miSpeedTrainer) FWidgets.miSpeedTrainer->setChecked(FOptions.TrainerOn);
  if (!FOptions.TrainerOn) lbTrainerPass->clear();
}

void TPracticeController::SetTrainerOn(bool on) {
  FOptions.TrainerOn = on;
  // Switching either way starts over from no pass.
  FTrainerPass = 0;
  ShowTrainerSwitch();
  // Kept in the store at once; it reaches the file at the store's next Save.
  FSettings.SetPractice(FOptions);
  if (on) StartTrainer();
}

void TPracticeController::StartTrainer() {
  MoveTempo(FOptions.TrainerStart);
  lbTrainerPass->setText("Starts at " + PercentText(FOptions.TrainerStart));
}

void TPracticeController::EndTrainer(const QString& why) {
  // Only a running trainer is ended and explained, so repeated stops or hand moves stay silent.
  if (!FOptions.TrainerOn) return;
  SetTrainerOn(false);
  if (FWidgets.StatusBar1) FWidgets.StatusBar1->showMessage(why, 5000);
}

void TPracticeController::MoveTempo(int32_t percent) {
  // valueChanged reaches TempoMoved synchronously inside setValue, so the flag is still set there.
  // Setting the value it already has emits nothing.
  FMovingTempo = true;
  FWidgets.trackbarTempo->setValue(percent);
  FMovingTempo = false;
}

void TPracticeController::TempoMoved() {
  ShowBeatHeard();
  if (!FMovingTempo) EndTrainer("Speed trainer off: the tempo was moved by hand");
}

void TPracticeController::WMLoopPass(uint32_t number, uint32_t pass) {
  // A pass from a section the player no longer plays, or any pass while the trainer is off,
  // changes nothing.
  if (number != FPlayer.GetSectionNumber() || !FOptions.TrainerOn) return;
  FTrainerPass = pass;
  const int32_t tempo = SpeedTrainerTempo(FOptions.TrainerStart, FOptions.TrainerStep,
                                          FOptions.TrainerEvery, FOptions.TrainerTarget, pass);
  MoveTempo(tempo);
  // The label says when the pass's tempo has reached the target, e.g. "Pass 3 at +10 % (the
  // target)".
  lbTrainerPass->setText("Pass " + QString::number(pass) + " at " + PercentText(tempo) +
                         (tempo == FOptions.TrainerTarget ? " (the target)" : ""));
}

void TPracticeController::miTapTempoClick() {
  // Nanoseconds since the clock started, turned into seconds.
  TapTempoAt(static_cast<double>(FTapClock.nsecsElapsed()) / 1e9);
}

void TPracticeController::TapTempoAt(double seconds) {
  const double heard = FTaps.Tap(seconds);
  // A result of 0 or less means there is no beat to report yet, and nothing changes.
  if (heard <= 0) return;
  // The taps follow the music as it sounds, at the slider's tempo.
  SetBeat(OwnBeat(heard, FWidgets.trackbarTempo->value()));
  if (OnBeatChanged) OnBeatChanged(Beat());
}

void TPracticeController::SetBeat(double beatsPerMinute) {
  // FShowing keeps seBeat's handler from calling ApplyOptions and OnBeatChanged; ApplyOptions is
  // called once below instead.
  FShowing = true;
  seBeat->setValue(beatsPerMinute);
  FShowing = false;
  ApplyOptions();
}

double TPracticeController::Beat() const {
  return seBeat->value();
}

void TPracticeController::btnDetectBeatClick() {
  // Only one detection at a time: the thread stays joinable until DetectionDone joins it.
  if (!FWidgets.DetectBeat || FDetection.joinable()) return;
  const std::string fileName = FWidgets.CurrentFile ? FWidgets.CurrentFile() : std::string();
  if (fileName.empty()) {
    lbBeatHeard->setText("Choose a file first");
    return;
  }
  btnDetectBeat->setEnabled(false);
  lbBeatHeard->setText("Listening for the beat…");
  // The thread takes copies of the file name and the function, so it never reads FWidgets.
  FDetection = std::thread([this, fileName, detect = FWidgets.DetectBeat] {
    double found = 0;
    try {
      // An exception leaves `found` at 0, which is then reported as "No beat found".
      found = detect(fileName);
    } catch (const std::exception&) {
    }
    // Queued to FContext, so DetectionDone and every widget change run on the UI thread.
    QMetaObject::invokeMethod(
        &FContext, [this, found, fileName] { DetectionDone(found, fileName); },
        Qt::QueuedConnection);
  });
}

void TPracticeController::DetectionDone(double beatsPerMinute, const std::string& fileName) {
  // The thread's last step was posting this call, so the join waits at most for it to return.
  if (FDetection.joinable()) FDetection.join();
  btnDetectBeat->setEnabled(true);
  // A file chosen since has a beat of its own.
  const std::string current = FWidgets.CurrentFile ? FWidgets.CurrentFile() : std::string();
  // The user chose another file while the detection ran, so its result is dropped and the label
  // shows that file's beat.
  if (current != fileName) {
    ShowBeatHeard();
    return;
  }
  if (beatsPerMinute <= 0) {
    lbBeatHeard->setText("No beat found: type it or tap it");
    return;
  }
  SetBeat(beatsPerMinute);
  if (OnBeatChanged) OnBeatChanged(Beat());
}

void TPracticeController::miLoopOptionsClick() {
  // raise and activateWindow bring forward a window that is already open behind others.
  FForm->show();
  FForm->raise();
  FForm->activateWindow();
}
