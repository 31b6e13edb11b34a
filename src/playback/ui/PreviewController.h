// The preview of the main window: tempo and pitch, the transport, the position slider,
// section play and the repeat modes. It drives the widgets it is given and the player;
// the list it only reads and moves the focus in, to pick the row to play.
//
// Threads: UI thread only. The player's end-of-file and section-end events reach it as
// the window's queued messages WMPlayerEnd and WMSectionEnd, on the UI thread.
#pragma once

#include <cstdint>
#include <functional>

#include "playback/PlayState.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QString;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TPlayer;
enum TSoundQuality : int;

// The widgets the preview drives; the window makes them and lays them out.
struct TPreviewWidgets {
  // Tempo and pitch.
  QLabel* lbTempo = nullptr;
  QSlider* trackbarTempo = nullptr;
  QLabel* lbPitch = nullptr;
  QSlider* trackbarPitch = nullptr;
  // Transport.
  QToolButton* btnPlay = nullptr;
  QToolButton* btnPause = nullptr;
  QToolButton* btnStop = nullptr;
  QSlider* trackbarPosition = nullptr;
  QLabel* lbPlayTimeCurrent = nullptr;
  QLabel* lbSlash = nullptr;
  QLabel* lbPlayTimeTotal = nullptr;
  QTimer* Timer1 = nullptr;  // the position refresh
  // Section play and repeat.
  QPushButton* btnPlaySection = nullptr;
  QLabel* lbSectionBegin = nullptr;
  QLineEdit* edtBegin = nullptr;
  QToolButton* btnSetBegin = nullptr;
  QLabel* lbSectionEnd = nullptr;
  QLineEdit* edtEnd = nullptr;
  QToolButton* btnSetEnd = nullptr;
  QComboBox* cbRepeat = nullptr;
  // The source list: the focused row is the one to play.
  QTreeWidget* lvSourceFile = nullptr;
};

class TPreviewController : private TPreviewWidgets {
 public:
  // `player` must outlive the controller.
  TPreviewController(const TPreviewWidgets& widgets, TPlayer& player);
  TPreviewController(const TPreviewController&) = delete;
  TPreviewController& operator=(const TPreviewController&) = delete;

  // Tempo and pitch.
  void trackbarTempoChange();
  void trackbarPitchChange();
  void SpeedButton1Click();
  void SpeedButton2Click();
  void miDecrease1Click();
  void miIncrease1Click();
  void miReset1Click();
  // The engine that changes tempo and pitch, an option of the program: heard at once in
  // what is playing, and used for every file opened later.
  void SetSoundQuality(TSoundQuality quality);

  // Transport.
  void btnPlayClick();
  void PlaySelected();
  void PausePlay();
  void StopPlay();
  void miRewind1Click();
  void miForward1Click();
  void lvSourceFileDblClick();
  void lvSourceFileKeyPress(char key);
  void lvSourceFileSelectItem();
  void UpdatePosition();
  void trackbarPositionMouseDown();
  void trackbarPositionMouseUp();
  void trackbarPositionChange();
  void trackbarPositionKeyDown(int key);
  void trackbarPositionKeyUp(int key);
  // The player reached the end of its file: the next row by the repeat mode. `file`: the
  // player's file number the end belongs to; an end of another file is dropped.
  void WMPlayerEnd(uint32_t file);

  // Section play.
  void btnPlaySectionClick();
  void btnSetBeginClick();
  void btnSetEndClick();
  void PlaySelectedSection();
  // The player paused at the section's end: again under "Repeat section". `section`: the
  // player's section number the end belongs to; a stale one is dropped.
  void WMSectionEnd(uint32_t section);

  // The transport's look.
  void SetPlayState(TPlayState state);
  void ShowTimeLabels(bool visible);
  void EnableSectionControls(bool enabled);
  TRepeatMode GetRepeatMode() const;

  // Section fields.
  void UpdateSectionMasks();
  int32_t GetSectionBeginSeconds() const;
  int32_t GetSectionEndSeconds() const;

  // The values kept between runs of the program. Setting them acts as the user's change
  // of the control does.
  int32_t Tempo() const;
  void SetTempo(int32_t percent);
  int32_t Pitch() const;
  void SetPitch(int32_t semitones);
  int RepeatIndex() const;
  void SetRepeatIndex(int index);
  void SetSectionSeconds(int32_t begin, int32_t end);

 private:
  void OpenForPreview(QTreeWidgetItem* row, const QString& path);
  // The focused row to play (focusing row 0 when none is), or null to do nothing.
  QTreeWidgetItem* RowToPlay();
  // Opens the row's file if it is not the player's, then `start`s it in `look`.
  void StartPreview(QTreeWidgetItem* row, TPlayState look, const std::function<void()>& start);
  void StepPosition(int seconds);
  void SetFieldFromPosition(QLineEdit* field);

  TPlayer* FPlayer;
  bool FDraggingPosition = false;
  int FPlayingIndex = 0;
};
