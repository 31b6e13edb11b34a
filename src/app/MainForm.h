// The main window: tool bar, tempo and pitch, the "Play" group, the source file list,
// the output panel, menus and status bar. It builds the widgets, owns the preview player
// and one controller per subsystem, each given the widgets and menu commands it connects
// and drives; the handlers of a subsystem are its controller's. The window keeps the
// shell's: the menus Exit, About and Online Manual, the Options button, closing.
//
// Threads: UI thread only, except PlayerEnd, PlayerSectionEnd and PlayerLoopPass, which the
// player calls on its engine's thread and which only queue a call to the preview or the
// practice controller on the UI thread.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/AudioLibrary.h"
#include "audio/Player.h"
#include "filelist/SourceList.h"
#include "playback/ui/ListenController.h"
#include "settings/KeyBindings.h"

class QAction;
class QComboBox;
class QFrame;
class QGroupBox;
class QIcon;
class QLabel;
class QLayout;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QSplitter;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeView;
class QTreeWidget;

class TAboutBox;
class TConversionController;
class TDropTarget;
class TFileListController;
class TLoopsController;
class TOptionsForm;
class TPlayer;
class TPracticeController;
class TPracticeStore;
class TPreviewController;
class TProgressForm;
class TResourceFactory;
class TWaitingDialog;
class TWaveformView;
struct TWindowGeometry;

class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  // Creating the window sets up the audio library and the player, which plays through
  // `output` (none: the process's sound output, AudioInit). `resources` must outlive the
  // window, and so must the target `output` gives.
  explicit TMainForm(const TResourceFactory& resources, TPlayer::TOutputSource output = {},
                     QWidget* parent = nullptr);
  ~TMainForm() override;

  // The windows made after this one, which it shows and uses. Called once, right after
  // they are made.
  void SetForms(TProgressForm* progressForm, TWaitingDialog* waitingDialog, TAboutBox* aboutBox,
                TOptionsForm* optionsForm);

  // The subsystems' controllers, for the windows and tests that drive them directly.
  TFileListController& FileList() const { return *FFileList; }
  // The rows of the source file list.
  TSourceList& SourceList() { return FSourceList; }
  const TSourceList& SourceList() const { return FSourceList; }
  TPreviewController& Preview() const { return *FPreview; }
  TPracticeController& Practice() const { return *FPractice; }
  TConversionController& Conversion() const { return *FConversion; }
  // The practice of the file shown: its section, loops and markers.
  TLoopsController& Loops() const { return *FLoops; }
  // The preview player, for reading its state.
  const TPlayer& Player() const { return *FPlayer; }

  // Stores the window's state and the list in the settings store.
  void SaveSettings();
  // The program is to end for a termination signal (`signal`): closes the window as
  // any close does, but a conversion run going on is aborted first, keeping nothing of
  // the files it was converting, and the next start says which files were not saved.
  void EndBySignal(int signal);

 public slots:
  // Shell.
  void miExitClick();
  void miAboutClick();
  void miOnlineManual1Click();
  void btnOptionsClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate(TPlayer::TOutputSource output);
  void InitAudio();
  void FormClose();
  void LoadSettings();
  // The stored sound quality, to the preview.
  void ApplySoundQuality();
  // The keys stored for the Playback menu's commands, to those commands.
  void ApplyKeys();
  // The window's place and the sizes of its parts, as they are to be stored.
  TWindowGeometry WindowGeometry() const;
  // Puts the window where `geometry` says, brought onto a screen that is there now.
  void ApplyWindowGeometry(const TWindowGeometry& geometry);
  void KeepFrameOnScreen();

  void CreateControls();
  void CreateToolBar();
  QLayout* CreateTempoAndPitch();
  void CreatePlayGroup();
  void CreateSourceList();
  void CreateBottomPanel();
  // The loops list beside the waveform.
  QWidget* CreateLoopsPanel();
  void CreateMenus();
  void CreateControllers();
  QToolButton* CreateToolButton(const char* name, const QString& caption, const QString& hint,
                                const QIcon& icon);

  // Called by the player on its engine's thread.
  void PlayerEnd(TPlayer* sender, uint32_t file);
  void PlayerSectionEnd(TPlayer* sender, uint32_t section);
  void PlayerLoopPass(TPlayer* sender, uint32_t section, uint32_t pass);

  const TResourceFactory& FResources;
  std::unique_ptr<TPlayer> FPlayer;
  TMidiFont FMidiFont;
  // Before the controllers, which watch it; its view, which goes after it, is told.
  TSourceList FSourceList;
  std::unique_ptr<TFileListController> FFileList;
  std::unique_ptr<TPreviewController> FPreview;
  std::unique_ptr<TPracticeController> FPractice;
  // Each file's practice, kept between runs; before the controller that uses it.
  std::unique_ptr<TPracticeStore> FPracticeStore;
  std::unique_ptr<TLoopsController> FLoops;
  std::unique_ptr<TConversionController> FConversion;
  std::unique_ptr<TListenController> FListen;

  TProgressForm* FProgressForm = nullptr;
  TWaitingDialog* FWaitingDialog = nullptr;
  TAboutBox* FAboutBox = nullptr;
  TOptionsForm* FOptionsForm = nullptr;
  // The commands whose keys the user may change, with their defaults, and the fixed keys.
  std::vector<TKeyAction> FKeyActions;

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
  QLabel* lbFineTune = nullptr;
  QSpinBox* seFineTune = nullptr;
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
  QLabel* lbSectionLength = nullptr;
  QLineEdit* edtEnd = nullptr;
  QToolButton* btnSetEnd = nullptr;
  QComboBox* cbRepeat = nullptr;
  QToolButton* btnLoopOptions = nullptr;
  TListenWidgets FListenWidgets;  // "Listen:", its mode and band, beside the repeat mode
  QLabel* lbPlayTimeCurrent = nullptr;
  QLabel* lbSlash = nullptr;
  QLabel* lbPlayTimeTotal = nullptr;
  TWaveformView* waveform = nullptr;
  // The file's loops and markers, beside the waveform.
  QTreeWidget* lvLoops = nullptr;
  QToolButton* btnSaveLoop = nullptr;
  QToolButton* btnDeleteLoop = nullptr;
  // Between the "Play" group and the list: the user gives the waveform its height.
  QSplitter* Splitter1 = nullptr;
  // The waveform's height to store while the window has never been shown, and so never
  // laid out: the one it was given.
  int32_t FWaveformHeight = 0;
  bool FShown = false;

  // File list.
  QTreeView* lvSourceFile = nullptr;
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

  // Menu items, given to the controllers.
  QAction* miAddFile = nullptr;
  QAction* AddFolder1 = nullptr;
  QAction* N3 = nullptr;
  QAction* ClearC1 = nullptr;
  QAction* Convert1 = nullptr;
  QAction* miSaveSection = nullptr;
  QAction* miSaveLoopAs = nullptr;
  QAction* miExit = nullptr;
  QAction* miDecrease1 = nullptr;
  QAction* miIncrease1 = nullptr;
  QAction* miReset1 = nullptr;
  QAction* miPlay1 = nullptr;
  QAction* miPause1 = nullptr;
  QAction* miStop1 = nullptr;
  QAction* miRewind1 = nullptr;
  QAction* miForward1 = nullptr;
  QAction* miPlayPause = nullptr;
  QAction* miPlaySection = nullptr;
  QAction* miSetBegin = nullptr;
  QAction* miSetEnd = nullptr;
  QAction* miZoomIn = nullptr;
  QAction* miZoomOut = nullptr;
  QAction* miZoomSection = nullptr;
  QAction* miZoomAll = nullptr;
  std::vector<QAction*> FSectionMoves;  // the items of the Move Begin and Move End menus
  QAction* miTempoUp1 = nullptr;
  QAction* miTempoDown1 = nullptr;
  QAction* miPitchUp1 = nullptr;
  QAction* miPitchDown1 = nullptr;
  QAction* miLoopOptions = nullptr;
  QAction* miSpeedTrainer = nullptr;
  QAction* miTapTempo = nullptr;
  QAction* miSaveLoop = nullptr;
  std::vector<QAction*> FLoopKeys;  // miLoop1...miLoop9
  QAction* miAddMarker = nullptr;
  QAction* miPrevMarker = nullptr;
  QAction* miNextMarker = nullptr;
  QAction* miOnlineManual1 = nullptr;
  QAction* miAbout = nullptr;
  QAction* pmiPlay1 = nullptr;
  QAction* pmiRemove1 = nullptr;
  QAction* pmiClear1 = nullptr;
  QAction* pmiConvertselectedfiles1 = nullptr;
  QAction* pmiConvertall1 = nullptr;
};
