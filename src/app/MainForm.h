// The main window: tool bar, tempo and pitch, the "Play" group, the source file list,
// the output panel, menus and status bar. It owns the preview player and the list.
//
// One class; its members are defined in the folder of the subsystem they serve
// (app/ the shell, filelist/ui/ the list and adding, playback/ui/ the transport, ...).
//
// Threads: UI thread only, except PlayerEnd and PlayerSectionEnd, which the player calls
// on its engine's thread and which only queue a call back to the UI thread.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

#include "audio/AudioLibrary.h"
#include "filelist/SearchFiles.h"
#include "playback/PlayState.h"

class QAction;
class QComboBox;
class QFrame;
class QGroupBox;
class QIcon;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QSlider;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

class TAboutBox;
class TDropTarget;
class TOptionsForm;
class TPlayer;
class TProgressForm;
class TResourceFactory;
class TWaitingDialog;

class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  // Where a row of lvSourceFile keeps its data, in column 0.
  static constexpr int ItemPathRole = Qt::UserRole;            // the full path (QString)
  static constexpr int ItemByteLengthRole = Qt::UserRole + 1;  // audio bytes (qint64)

  // Creating the window sets up the audio library and the player. `resources` must
  // outlive the window.
  explicit TMainForm(const TResourceFactory& resources, QWidget* parent = nullptr);
  ~TMainForm() override;

  // The windows made after this one, which it shows and uses. Called once, right after
  // they are made.
  void SetForms(TProgressForm* progressForm, TWaitingDialog* waitingDialog, TAboutBox* aboutBox,
                TOptionsForm* optionsForm);

  // The source file list.
  void AddListItem(const QString& path, const QString& durationText, int64_t byteLength);
  void RenumberItems(int fromIndex);
  void RemoveSelected();
  void ClearList();
  // Empty for no row or a row without a path.
  static QString GetItemPath(const QTreeWidgetItem* item);
  // The audio length measured when the row was added; 0 for no row.
  static int64_t GetItemByteLength(const QTreeWidgetItem* item);
  // Batches bracket their changes so the list is redrawn once; brackets nest.
  void BeginListUpdate();
  void EndListUpdate();

  // Adding files.
  void AddFiles();
  void AddFolder();
  void AddPaths(const QStringList& paths);
  void ScanFolder(const QString& folder);
  // Opens and measures the file and appends a row. A file that fails is left out, with a
  // warning box unless `quiet`.
  void AddFile(const QString& path, bool quiet);

  // The transport's look.
  void SetPlayState(TPlayState state);
  void ShowTimeLabels(bool visible);
  void EnableSectionControls(bool enabled);
  TRepeatMode GetRepeatMode() const;

  // Preview: transport, sections, section fields (playback/ui).
  void UpdatePosition();
  void PlaySelected();
  void PausePlay();
  void StopPlay();
  void PlaySelectedSection();
  void UpdateSectionMasks();
  int32_t GetSectionBeginSeconds() const;
  int32_t GetSectionEndSeconds() const;
  // (more preview declarations go here)
  // The preview player, for reading its state.
  const TPlayer& Player() const { return *FPlayer; }
  void OpenForPreview(QTreeWidgetItem* row, const QString& path);
  // The focused row to play (focusing row 0 when none is), or null to do nothing.
  QTreeWidgetItem* RowToPlay();
  // Opens the row's file if it is not the player's, then `start`s it in `look`.
  void StartPreview(QTreeWidgetItem* row, TPlayState look, const std::function<void()>& start);
  void StepPosition(int seconds);
  void SetFieldFromPosition(QLineEdit* field);

  // Conversion (conversion/ui).
  // Saves every row, or the selected ones, as MP3 with the sliders' change applied;
  // refusals and errors end in their message box.
  void ConvertFiles(bool allFiles);
  // The run going on ends after its current block and starts no further file.
  void RequestStop();
  // (conversion declarations go here)

  // Settings restore and store (settings/ui).
  void SaveSettings();
  // (settings declarations go here)

 public slots:
  // Shell.
  void miExitClick();
  void miAboutClick();
  void miOnlineManual1Click();
  void btnOptionsClick();

  // Source file list.
  void btnRemoveClick();
  void btnClearClick();
  void btnAddFileClick();
  void miAddFileClick();
  void btnAddFolderClick();
  void AddFolder1Click();
  void DropTarget1DragDrop(const QStringList& paths);
  void lvSourceFileInfoTip(const QTreeWidgetItem* item, QString& infoTip);

  // Tempo and pitch.
  void trackbarTempoChange();
  void trackbarPitchChange();
  void SpeedButton1Click();
  void SpeedButton2Click();
  void miDecrease1Click();
  void miIncrease1Click();
  void miReset1Click();

  // Transport.
  void btnPlayClick();
  void btnStopClick();
  void miPlay1Click();
  void miPause1Click();
  void miStop1Click();
  void miRewind1Click();
  void miForward1Click();
  void pmiPlay1Click();
  void lvSourceFileDblClick();
  void lvSourceFileKeyPress(char key);
  void lvSourceFileSelectItem();
  void Timer1Timer();
  void trackbarPositionMouseDown();
  void trackbarPositionMouseUp();
  void trackbarPositionChange();
  void trackbarPositionKeyDown(int key);
  void trackbarPositionKeyUp(int key);
  void WMPlayerEnd();

  // Section play.
  void btnPlaySectionClick();
  void btnSetBeginClick();
  void btnSetEndClick();
  void WMSectionEnd();

  // Conversion and output folder.
  void btnConvertClick();
  void Convert1Click();
  void pmiConvertall1Click();
  void pmiConvertselectedfiles1Click();
  void radioOutAsSourceClick();
  void btnChooseOutFolderClick();
  void btnOpenOutFolderClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
  void InitAudio();
  void FormClose();
  void LoadSettings();
  // The stored sound quality, to the preview.
  void ApplySoundQuality();

  // Preview state (playback/ui).
  bool FDraggingPosition = false;
  int FPlayingIndex = 0;
  // (more preview state goes here)

  // Conversion state (conversion/ui).
  // The run's settings snapshot, encoder path and stop flag live in the runner, a child
  // of this window made at the first run.
  class TConversionRunner* FConversionRunner = nullptr;
  class TConversionRunner& ConversionRunner();
  // (conversion state goes here)

  void CreateControls();
  void CreateMenus();
  QToolButton* CreateToolButton(const char* name, const QString& caption, const QString& hint,
                                const QIcon& icon);

  // Called by the player on its engine's thread.
  void PlayerEnd(TPlayer* sender);
  void PlayerSectionEnd(TPlayer* sender);

  void SearchFiles1FindFile(const std::string& name);
  void SearchFiles1Progress();
  // Runs the scanner over `folder` and its sub folders.
  void RunSearch(const QString& folder);
  void SelectFirstRowIfNoneFocused();

  const TResourceFactory& FResources;
  std::unique_ptr<TPlayer> FPlayer;
  TMidiFont FMidiFont;
  TSearchFiles SearchFiles1;
  bool FStopAdding = false;
  int FListUpdateCount = 0;

  TProgressForm* FProgressForm = nullptr;
  TWaitingDialog* FWaitingDialog = nullptr;
  TAboutBox* FAboutBox = nullptr;
  TOptionsForm* FOptionsForm = nullptr;

  // Tool bar.
  QToolBar* ToolBar3 = nullptr;
  QToolButton* btnAddFile = nullptr;
  QToolButton* btnAddFolder = nullptr;
  QToolButton* btnRemove = nullptr;
  QToolButton* btnClear = nullptr;

  // Tempo and pitch.
  QGroupBox* gBoxTempo = nullptr;
  QLabel* lbTempo = nullptr;
  QSlider* trackbarTempo = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  QGroupBox* gBoxPitch = nullptr;
  QLabel* lbPitch = nullptr;
  QSlider* trackbarPitch = nullptr;
  QToolButton* SpeedButton2 = nullptr;

  // "Play" group.
  QGroupBox* gBoxPlayback = nullptr;
  QToolButton* btnPlay = nullptr;
  QToolButton* btnStop = nullptr;
  QToolButton* btnPause = nullptr;
  QSlider* trackbarPosition = nullptr;
  QPushButton* btnPlaySection = nullptr;
  QLabel* lbSectionBegin = nullptr;
  QLineEdit* edtBegin = nullptr;
  QToolButton* btnSetBegin = nullptr;
  QLabel* lbSectionEnd = nullptr;
  QLineEdit* edtEnd = nullptr;
  QToolButton* btnSetEnd = nullptr;
  QComboBox* cbRepeat = nullptr;
  QLabel* lbPlayTimeCurrent = nullptr;
  QLabel* lbSlash = nullptr;
  QLabel* lbPlayTimeTotal = nullptr;

  // File list.
  QTreeWidget* lvSourceFile = nullptr;
  TDropTarget* DropTarget1 = nullptr;
  QMenu* PopupMenu1 = nullptr;

  // Bottom panel.
  QFrame* Panel1 = nullptr;
  QToolButton* btnConvert = nullptr;
  QRadioButton* radioOutAsSource = nullptr;
  QRadioButton* radioToNew = nullptr;
  QLineEdit* edtOutFolder = nullptr;
  QPushButton* btnChooseOutFolder = nullptr;
  QPushButton* btnOpenOutFolder = nullptr;
  QToolButton* btnOptions = nullptr;

  QStatusBar* StatusBar1 = nullptr;
  QTimer* Timer1 = nullptr;

  // Menu items the handlers reach.
  QAction* miAddFile = nullptr;
  QAction* AddFolder1 = nullptr;
  QAction* N3 = nullptr;
  QAction* ClearC1 = nullptr;
  QAction* Convert1 = nullptr;
  QAction* miExit = nullptr;
  QAction* miDecrease1 = nullptr;
  QAction* miIncrease1 = nullptr;
  QAction* miReset1 = nullptr;
  QAction* miPlay1 = nullptr;
  QAction* miPause1 = nullptr;
  QAction* miStop1 = nullptr;
  QAction* miRewind1 = nullptr;
  QAction* miForward1 = nullptr;
  QAction* miOnlineManual1 = nullptr;
  QAction* miAbout = nullptr;
  QAction* pmiPlay1 = nullptr;
  QAction* pmiRemove1 = nullptr;
  QAction* pmiClear1 = nullptr;
  QAction* pmiConvertselectedfiles1 = nullptr;
  QAction* pmiConvertall1 = nullptr;
};

// One begin-update/end-update bracket of the main window's list, closed also when an
// error escapes the batch.
class TListUpdate {
 public:
  explicit TListUpdate(TMainForm& form) : FForm(form) { FForm.BeginListUpdate(); }
  ~TListUpdate() { FForm.EndListUpdate(); }
  TListUpdate(const TListUpdate&) = delete;
  TListUpdate& operator=(const TListUpdate&) = delete;

 private:
  TMainForm& FForm;
};
