// The practice of the file shown: its own section in the section fields whenever it is
// chosen, its loops and markers in the "Loops" list and on the waveform, and the commands
// on them (save the section as a loop, choose, rename and delete one, the number keys, save
// one as a file of its own; drop a marker, go to the previous or next one). Every change goes to
// the store at once, through the session.
//
// It follows the preview: the preview tells which file is shown and when its section
// changes (TPreviewController::OnFileShown, OnSectionChange), and plays what is chosen.
//
// Threads: UI thread only.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "playback/PracticeSession.h"

class QAbstractButton;
class QAction;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;
class TPreviewController;
class TWaveformView;

// The widgets and commands the loops list drives; a command or control left null is not
// there.
struct TLoopsWidgets {
  QTreeWidget* lvLoops = nullptr;  // its columns are made here
  QAbstractButton* btnSaveLoop = nullptr;
  QAbstractButton* btnDeleteLoop = nullptr;
  QAction* miSaveLoop = nullptr;
  // Save the chosen loop as a file of its own; also on the list's context menu. Enabled
  // while a loop (not a marker) is the list's current row.
  QAction* miSaveLoopAs = nullptr;
  // The number keys: the first, second... loop of the list.
  std::vector<QAction*> LoopKeys;
  QAction* miAddMarker = nullptr;
  QAction* miPrevMarker = nullptr;
  QAction* miNextMarker = nullptr;
  TWaveformView* waveform = nullptr;
  // Where a change the store refused is told after the first time; none: only the box.
  QStatusBar* StatusBar1 = nullptr;
  // Saves `loop` of the file at `path` with the loop's own tempo, pitch and fine tuning;
  // the window hands it to the conversion. None: the command does nothing.
  std::function<void(const std::string& path, const TPracticeLoop& loop)> SaveLoopAs;
};

class TLoopsController : private TLoopsWidgets {
 public:
  // The columns of the list.
  enum { NameColumn, TimeColumn, LengthColumn, TempoColumn };

  // Takes the preview's OnFileShown and OnSectionChange. `preview` and `store` must outlive
  // the controller.
  TLoopsController(const TLoopsWidgets& widgets, TPreviewController& preview,
                   TPracticeStore& store);
  ~TLoopsController();
  TLoopsController(const TLoopsController&) = delete;
  TLoopsController& operator=(const TLoopsController&) = delete;

  // The section as a new loop, with the tempo, pitch and fine tuning; it becomes the
  // list's current row.
  void btnSaveLoopClick();
  // The loop of row `index` of the loops (0: the first): its section, tempo, pitch and fine
  // tuning are set and the section plays (over and over under "Repeat section").
  void ChooseLoop(int index);
  // Double click or Enter on a row: its loop plays, or the file goes to its marker.
  void lvLoopsActivate();
  // A name edited in place.
  void lvLoopsItemChange(QTreeWidgetItem* item);
  // The current row's loop or marker goes, once the user said yes.
  void DeleteChosen();
  // The current row's loop is saved as a file of its own (SaveLoopAs); a warning when the
  // current row is no loop.
  void miSaveLoopAsClick();
  // A marker at the position of the file open.
  void miAddMarkerClick();
  void miPrevMarkerClick();
  void miNextMarkerClick();

  const TPracticeSession& Session() const { return FSession; }

 private:
  enum TKind { kLoop, kMarker };

  void FileShown(const std::string& path, bool opened);
  void SectionChange();
  void RestoreSection();
  // The list, with `select` (a loop's or marker's id) the current row; 0: none.
  void FillList(TKind kind = kLoop, int64_t select = 0);
  void ShowInWaveform();
  void UpdateCommands();
  // The loop of the list's current row; none when there is none or it is a marker.
  const TPracticeLoop* ChosenLoop() const;
  void PlayLoop(const TPracticeLoop& loop);
  void GoToMarker(int32_t ms);
  // Says that the last change was not stored: a box the first time, the status bar then.
  void TellNotStored();

  TPreviewController& FPreview;
  TPracticeSession FSession;
  // The fields are being given a section of the store's: not a change to store.
  bool FSettingSection = false;
  bool FFilling = false;
  bool FToldNotStored = false;
  // Receives the widgets' signals and the list's keys.
  QObject FContext;
};
