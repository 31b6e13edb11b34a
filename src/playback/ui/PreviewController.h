// The preview of the main window: tempo and pitch, the transport, the position slider,
// section play and the repeat modes. It connects the widgets and menu commands it is
// given to its handlers, which carry their control's name and event, and drives them and
// the player; the source list it only reads and moves the focus in, to pick the row to
// play, and marks the playing row in; of the list's view it takes the double click and
// Enter. The waveform shows the file open, or while stopped the focused row's file, whose
// peaks it has computed in the background and keeps while the file is listed.
//
// Threads: UI thread only. The player's end-of-file and section-end events reach it as
// the window's queued messages WMPlayerEnd and WMSectionEnd, on the UI thread; the peaks'
// progress as a queued call, on the UI thread too.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "audio/Player.h"
#include "filelist/SourceList.h"
#include "playback/PeaksComputer.h"
#include "playback/PlayState.h"

class QAbstractItemView;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QStatusBar;
class QString;
class QTimer;
class QToolButton;
class TPlayer;
class TWaveformView;
enum TSoundQuality : int;

// The widgets and menu commands the preview drives; the window makes them and lays them
// out. A command or control left null is not there (a test's fixture gives only some).
struct TPreviewWidgets {
  // Tempo and pitch.
  QLabel* lbTempo = nullptr;
  QSlider* trackbarTempo = nullptr;
  QToolButton* SpeedButton1 = nullptr;  // the tempo's reset
  QLabel* lbPitch = nullptr;
  QSlider* trackbarPitch = nullptr;
  QLabel* lbFineTune = nullptr;
  QSpinBox* seFineTune = nullptr;       // cents added to the pitch
  QToolButton* SpeedButton2 = nullptr;  // the pitch's reset, the fine tuning's too
  QAction* miDecrease1 = nullptr;
  QAction* miIncrease1 = nullptr;
  QAction* miReset1 = nullptr;
  // Transport.
  QToolButton* btnPlay = nullptr;
  QToolButton* btnPause = nullptr;
  QToolButton* btnStop = nullptr;
  QSlider* trackbarPosition = nullptr;
  QLabel* lbPlayTimeCurrent = nullptr;
  QLabel* lbSlash = nullptr;
  QLabel* lbPlayTimeTotal = nullptr;
  QTimer* Timer1 = nullptr;  // the position refresh
  QAction* miPlay1 = nullptr;
  QAction* miPause1 = nullptr;
  QAction* miStop1 = nullptr;
  QAction* miRewind1 = nullptr;
  QAction* miForward1 = nullptr;
  QAction* pmiPlay1 = nullptr;  // the list's popup menu
  // Section play and repeat.
  QPushButton* btnPlaySection = nullptr;
  QLabel* lbSectionBegin = nullptr;
  QLineEdit* edtBegin = nullptr;
  QToolButton* btnSetBegin = nullptr;
  QLabel* lbSectionEnd = nullptr;
  QLineEdit* edtEnd = nullptr;
  QToolButton* btnSetEnd = nullptr;
  QLabel* lbSectionLength = nullptr;  // the section's length
  QComboBox* cbRepeat = nullptr;
  // Menu commands on the section, enabled as the section controls are (those that take
  // the position only while a file is open).
  std::vector<QAction*> SectionActions;
  // The keys of practice (the Playback menu); the moves of the section's ends are the
  // window's to connect, to MoveSectionBegin and MoveSectionEnd.
  QAction* miPlayPause = nullptr;
  QAction* miPlaySection = nullptr;
  QAction* miSetBegin = nullptr;
  QAction* miSetEnd = nullptr;
  QAction* miTempoUp1 = nullptr;
  QAction* miTempoDown1 = nullptr;
  QAction* miPitchUp1 = nullptr;
  QAction* miPitchDown1 = nullptr;
  // The waveform, with the position and the section.
  TWaveformView* waveform = nullptr;
  // The waveform's zoom: in, out, to the section, the whole file.
  QAction* miZoomIn = nullptr;
  QAction* miZoomOut = nullptr;
  QAction* miZoomSection = nullptr;
  QAction* miZoomAll = nullptr;
  // The source list: the focused row is the one to play. It must outlive the controller
  // or tell it that it goes.
  TSourceList* SourceList = nullptr;
  // The list's view, whose double click and Enter play the focused row; none for none.
  QAbstractItemView* lvSourceFile = nullptr;
  // Where the preview says that the machine is too busy for the engine chosen; none to
  // say nothing.
  QStatusBar* StatusBar1 = nullptr;
};

class TPreviewController : private TPreviewWidgets, private TSourceListObserver {
 public:
  // Connects the widgets and commands given. `player` must outlive the controller; the
  // list and the position slider must be given, and the refresh timer to play.
  TPreviewController(const TPreviewWidgets& widgets, TPlayer& player);
  ~TPreviewController() override;
  TPreviewController(const TPreviewController&) = delete;
  TPreviewController& operator=(const TPreviewController&) = delete;

  // Tempo and pitch.
  void trackbarTempoChange();
  void trackbarPitchChange();
  void seFineTuneChange();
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
  void btnStopClick();
  void miPlay1Click();
  void miPause1Click();
  void miStop1Click();
  void pmiPlay1Click();
  void Timer1Timer();
  // Plays the focused row; one whose file is not there is passed over for the next that
  // can play.
  void PlaySelected();
  // Plays the row the user chose (the focused one); one whose file is not there says so
  // and nothing changes.
  void PlayChosenRow();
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
  // The slider moved itself at the user's hand (a key, the mouse, the wheel).
  void trackbarPositionAction();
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
  // How "Repeat section" loops: the gap and the count-in, given to the player at once, for
  // the loop playing (from its next pass on) and the ones started later.
  void SetLoopOptions(const TLoopOptions& options);
  // The repeat mode changed: a loop playing when the repeat is turned off ends at the
  // section's end.
  void cbRepeatChange();

  // The waveform. While stopped it shows the focused row's file, and a click or a drag
  // opens that file, paused at the click or at the section's begin.
  void waveformSeekRequested(double seconds);
  void waveformSectionSelected(double begin, double end);
  // Plays the section of the file shown.
  void waveformPlaySectionRequested();
  // The focus moved to another row (or none).
  void lvSourceFileCurrentChange();
  // The text of edtBegin or edtEnd changed: a valid time that keeps Begin before End is
  // the section's end from now on; any other text is refused where it stands (the field
  // red, its tip saying what it takes) and the section stays as it was.
  void edtSectionChange();

  // Keys of practice: one end of the section moved by `ms` (negative: earlier), within
  // the file shown and never past the other end, also while stopped; the tempo and the
  // pitch by a step.
  void MoveSectionBegin(int32_t ms);
  void MoveSectionEnd(int32_t ms);
  void StepTempo(int percent);
  void StepPitch(int semitones);

  // The peaks kept for the waveform.
  const TPeaksComputer& PeaksComputer() const { return FPeaksComputer; }

  // The transport's look.
  void SetPlayState(TPlayState state);
  void ShowTimeLabels(bool visible);
  // The section's fields, its play, its moves and the repeat mode work while stopped too;
  // `enabled` (a file open) is for the two that take the position, Set Begin and Set End.
  void EnableSectionControls(bool enabled);
  TRepeatMode GetRepeatMode() const;

  // Section fields: shown as "mm:ss.cc", or "h:mm:ss.cc" while the file shown is an hour
  // long or more; a change of file converts what they show, never re-reads it.
  void UpdateSectionFormat();
  // The section in whole seconds (for the settings file), as the fields last held it valid.
  int32_t GetSectionBeginSeconds() const;
  int32_t GetSectionEndSeconds() const;

  // The values kept between runs of the program. Setting them acts as the user's change
  // of the control does.
  int32_t Tempo() const;
  void SetTempo(int32_t percent);
  int32_t Pitch() const;
  void SetPitch(int32_t semitones);
  int32_t FineTune() const;
  void SetFineTune(int32_t cents);
  int RepeatIndex() const;
  void SetRepeatIndex(int index);
  void SetSectionSeconds(int32_t begin, int32_t end);
  // The section to the millisecond, as the fields hold it; false while either field holds
  // text it refused.
  bool SectionMs(int32_t& beginMs, int32_t& endMs) const { return ReadSection(beginMs, endMs); }
  void SetSectionMs(int32_t beginMs, int32_t endMs);
  // How "Repeat section" plays the section over and over.
  const TLoopOptions& LoopOptions() const { return FLoopOptions; }

  // The position in the file open (a file opened by the waveform and not played yet
  // included); negative when none is open.
  double OpenFilePosition() const;

  // The file whose section the fields hold: the file open, or the focused row's while
  // stopped (empty: none). Told when it changes, before a section is read to be played in
  // another file, each time the waveform is given the file anew, and with `opened` each
  // time a file is opened, once the fields have its format.
  std::function<void(const std::string& path, bool opened)> OnFileShown;
  // The section in the fields changed: typed, set, moved, dragged or set by SetSectionMs;
  // not when the fields only take another file's format.
  std::function<void()> OnSectionChange;

 private:
  void Connect();
  // What the list tells.
  void RowsRemoved(int first, int last) override;
  void FocusChanged() override;
  void SelectionChanged() override;
  void ListGone() override;

  void OpenForPreview(int row, const std::string& path);
  // The focused row to play (focusing row 0 when none is), or the next that can play when
  // its file is not there; -1 to do nothing.
  int RowToPlay();
  // Makes `row` the only selected row and the focused one.
  void FocusRow(int row);
  // Whether the focused row, if any, can be played; says why when it cannot.
  bool ChosenRowPlayable();
  void ShowMissing(int row);
  // Opens the row's file if it is not the player's, then `start`s it in `look`.
  void StartPreview(int row, TPlayState look, const std::function<void()>& start);
  void StepPosition(int seconds);
  // One position in the slider, the current time and the waveform's line; negative: no
  // file open, the slider at 0, the time as it was and no line.
  void ShowPosition(double seconds);
  // A file open in the look (playing, paused, or opened by the waveform and not yet played).
  bool FileOpen() const;
  // The length of the open file, once its decoding (the waveform's or the player's) found
  // it shorter than it claims; -1 while it is not known to be.
  double DecodedSeconds() const;
  // The open file's length as far as known: the claim, or what decodes.
  double FileSeconds() const;
  // Every seek the user asks for. Past the end of a file known to be cut short, it is
  // refused with a word; false then.
  bool SeekPlayer(double seconds, bool wholeSeconds);
  void SeekToSlider();
  // Shows the open file's real length once it is known, in its rows, the slider, the
  // total time and the waveform.
  void LearnDecodedLength();
  void MarkRowsShort(const std::string& path, double seconds, double claimed);
  void SayPastEnd(double decoded);
  void SetFieldFromPosition(QLineEdit* field);
  // The pitch slider's semitones with the fine tuning added, as the player takes it.
  float PlayerPitch() const;

  // One end of the section: its time to the millisecond, the text its field was given
  // for it (to the hundredth; as long as the field shows that text, the end is `Ms`), and
  // why the field's text is refused, if it is.
  struct TKeptTime {
    QString Text;
    int32_t Ms = 0;
    QString Refused;
  };
  // The section as its fields last held it valid; false while either refuses its text.
  bool ReadSection(int32_t& begin, int32_t& end) const;
  // Gives one end a time, shown in the fields' format; its field's refusal goes.
  void SetSectionField(QLineEdit* field, TKeptTime& kept, int32_t ms);
  // Reads both fields again after the user changed `changed`'s text.
  void SectionTextChanged(QLineEdit* changed);
  // A field's look and tip: refused (red, the reason) or as the window made it.
  void ShowRefusal(QLineEdit* field, const TKeptTime& kept);
  void ShowSectionLength();
  // Whether the file shown (open, or the focused row's while stopped) is an hour or more;
  // as before while that is not known.
  bool LongTimes() const;
  // The length of the file shown, in ms; 0 while not known.
  int64_t ShownMs() const;
  void MoveSection(bool end, int32_t ms);
  // Set Begin or Set End refused: the key's end would pass the other.
  void SayRefused(const QString& text);

  // Opens the focused row's file paused, for the waveform's commands while stopped.
  bool OpenFocusedPaused();
  // Shows the file of the look in the waveform: the file open, or the focused row's.
  void ShowWaveform();
  void ShowSectionInWaveform();
  // The loop playing takes the section the fields hold from its next pass on, while they
  // are the section of its file.
  void LoopFollowsSection();
  void TellFileShown(const std::string& path, bool opened);
  void PeaksArrived(const std::string& path);
  // Forgets the peaks of files no longer listed, once the list has settled.
  void ScheduleDropPeaks();
  void DropPeaksOfUnlistedFiles();
  // Says once, in the status bar, that the high engine falls behind on this machine.
  void TellIfEngineFallsBehind();

  TPlayer* FPlayer;
  bool FDraggingPosition = false;
  bool FKeySeeking = false;  // a seeking key is down on the slider
  int FPlayingIndex = 0;
  TPlayState FPlayState = psStopped;
  std::string FOpenPath;             // the file opened for preview last, as file-name bytes
  bool FDecodedLengthShown = false;  // the open file's real length is shown
  double FSoughtSeconds = -1;        // the last seek asked in the open file, until refused
  bool FPastEndQueued = false;
  std::string FShownPath;  // the file the waveform shows
  std::string FToldPath;   // the file OnFileShown told last
  bool FReformatting = false;
  TKeptTime FKeptBegin, FKeptEnd;
  TLoopOptions FLoopOptions;
  bool FLongTimes = false;     // the format the fields show
  bool FSettingField = false;  // the preview writes a field: no change of the user's
  QString FBeginTip, FEndTip;  // the fields' tips as the window gave them
  bool FDropPending = false;
  bool FToldEngineFallsBehind = false;
  std::set<std::string> FPeaksAskedFor;
  // The position slider's presses, releases and keys, to their handlers.
  std::unique_ptr<QObject> FPositionEvents;
  // Receives the queued calls and the widgets' signals; goes after the computer, whose
  // thread queues them.
  QObject FContext;
  TPeaksComputer FPeaksComputer;
};
