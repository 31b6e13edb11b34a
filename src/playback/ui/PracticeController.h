// The loop's options and the speed trainer. A small window of their own ("Loop Options",
// not modal, so that a beat can be tapped while the music plays) holds the pause between
// passes, the count-in and its beat (typed, tapped or detected from the file) and the
// trainer's plan and switch; the window's menu holds the switch too and the tap key. The
// options go to the preview (TPreviewController::SetLoopOptions) and into the settings
// store's [Practice] keys as they change.
//
// The trainer: switched on, it moves the tempo slider to its start; at each pass of a loop
// (WMLoopPass) it moves the slider to that pass's tempo, and stays at the target. The
// slider moved by anything else (the user's hand, a key, a command), or the user's Stop,
// switches it off.
//
// Threads: UI thread only. The player's passes reach it as the window's queued message
// WMLoopPass; a detection of the beat runs on a thread of its own and comes back by a
// queued call.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "playback/SpeedTrainer.h"
#include "settings/PracticeSettings.h"

class QAction;
class QCheckBox;
class QDialog;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QStatusBar;
class QToolButton;
class QWidget;
class TConfiguration;
class TPlayer;
class TPreviewController;

struct TPracticeWidgets {
  // Over which the options' window is shown.
  QWidget* Window = nullptr;
  // The tempo slider the trainer moves; must be given.
  QSlider* trackbarTempo = nullptr;
  // Commands given, or null: the options' window, the trainer's switch (checkable), a tap
  // of the beat; the user's Stop.
  QAction* miLoopOptions = nullptr;
  QAction* miSpeedTrainer = nullptr;
  QAction* miTapTempo = nullptr;
  QToolButton* btnLoopOptions = nullptr;
  QToolButton* btnStop = nullptr;
  QAction* miStop1 = nullptr;
  // Where the trainer says why it went off; none to say nothing.
  QStatusBar* StatusBar1 = nullptr;
  // The file whose beat "Detect" finds: the one playing, or the one chosen; empty: none.
  std::function<std::string()> CurrentFile = {};
  // The beat of the music in a file, at its own tempo, in beats per minute; 0 when none
  // is found. Called on a thread of its own; none: no detection (the button is hidden).
  std::function<double(const std::string& fileName)> DetectBeat = {};
};

class TPracticeController {
 public:
  // `player`, `preview` and `settings` must outlive the controller.
  TPracticeController(const TPracticeWidgets& widgets, const TPlayer& player,
                      TPreviewController& preview, TConfiguration& settings);
  ~TPracticeController();
  TPracticeController(const TPracticeController&) = delete;
  TPracticeController& operator=(const TPracticeController&) = delete;

  // Shows the stored [Practice] options and gives the preview the loop's. Called once the
  // tempo is restored: a trainer stored on moves the slider to its start. A change of an
  // option is kept in the store at once, for the store's next save.
  void LoadSettings();

  // A pass of the loop begins (`pass` 1 for the first); `number` is the player's section
  // number it belongs to: one of a loop no longer playing is dropped.
  void WMLoopPass(uint32_t number, uint32_t pass);

  // A tap of the beat now (the key or the button), and at `seconds` of a clock that goes
  // forward; the beat heard is the music's at the tempo of the slider.
  void miTapTempoClick();
  void TapTempoAt(double seconds);
  // The beat of the file's music (0: not known), shown and used for the count-in, as a
  // file's stored practice gives it; OnBeatChanged is not called.
  void SetBeat(double beatsPerMinute);
  double Beat() const;
  // The user changed the beat (typed, tapped or detected): for the file's stored practice.
  std::function<void(double beatsPerMinute)> OnBeatChanged;
  // Finds the beat of CurrentFile's file, on a thread of its own.
  void btnDetectBeatClick();

  bool TrainerOn() const { return FOptions.TrainerOn; }
  // Switched on, the slider goes to the trainer's start.
  void SetTrainerOn(bool on);
  const TPracticeSettings& Options() const { return FOptions; }

  void miLoopOptionsClick();
  QDialog& Form() const { return *FForm; }

 private:
  void CreateForm();
  void ShowOptions();
  // The controls' values, to the preview and the store.
  void OptionsChanged();
  void ApplyOptions();
  void ShowBeatHeard();
  void ShowTrainerSwitch();
  void TempoMoved();
  // Moves the tempo slider as the trainer, not as the user.
  void MoveTempo(int32_t percent);
  void EndTrainer(const QString& why);
  // The slider to the trainer's start.
  void StartTrainer();
  void DetectionDone(double beatsPerMinute, const std::string& fileName);

  TPracticeWidgets FWidgets;
  const TPlayer& FPlayer;
  TPreviewController& FPreview;
  TConfiguration& FSettings;
  TPracticeSettings FOptions;
  TTapTempo FTaps;
  QElapsedTimer FTapClock;    // goes forward whatever the wall clock does
  bool FMovingTempo = false;  // the trainer moves the slider
  bool FShowing = false;      // the controls are being filled, not changed by the user
  uint32_t FTrainerPass = 0;  // the last pass the trainer set the tempo of; 0: none yet

  std::unique_ptr<QDialog> FForm;
  QDoubleSpinBox* seLoopGap = nullptr;  // seconds
  QSpinBox* seCountIn = nullptr;
  QCheckBox* chkCountInEveryPass = nullptr;
  QDoubleSpinBox* seBeat = nullptr;
  QPushButton* btnTapTempo = nullptr;
  QPushButton* btnDetectBeat = nullptr;
  QLabel* lbBeatHeard = nullptr;
  QCheckBox* chkTrainerOn = nullptr;
  QSpinBox* seTrainerStart = nullptr;
  QSpinBox* seTrainerStep = nullptr;
  QSpinBox* seTrainerEvery = nullptr;
  QSpinBox* seTrainerTarget = nullptr;
  QLabel* lbTrainerPass = nullptr;
  QPushButton* btnClose = nullptr;

  // Receives the detection's result; the thread is joined before the controller goes.
  QObject FContext;
  std::thread FDetection;
};
