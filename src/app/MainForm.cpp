#include "app/MainForm.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "about/ResourceFactory.h"
#include "about/ui/AboutBox.h"
#include "about/ui/HelpFile.h"
#include "app/CommandKeys.h"
#include "audio/BeatDetect.h"
#include "audio/Player.h"
#include "conversion/InterruptedRunNote.h"
#include "conversion/RunSettings.h"
#include "conversion/ui/ConversionController.h"
#include "conversion/ui/ProgressForm.h"
#include "filelist/ui/DropTarget.h"
#include "filelist/ui/EmptyListHint.h"
#include "filelist/ui/FileListController.h"
#include "filelist/ui/PlayingMark.h"
#include "filelist/ui/SourceListModel.h"
#include "filelist/ui/WaitingDialog.h"
#include "playback/ui/LoopsController.h"
#include "playback/ui/PracticeController.h"
#include "playback/ui/PreviewController.h"
#include "playback/ui/WaveformView.h"
#include "practice/PracticeStore.h"
#include "settings/Configuration.h"
#include "settings/WindowState.h"
#include "settings/ui/OptionsForm.h"
#include "util/FineTune.h"
#include "util/Messages.h"
#include "util/ui/FileNameText.h"

namespace {

constexpr int MainFormWidth = 676;
constexpr int MainFormHeight = 481;
constexpr int MainFormMinHeight = 430;

// A hint shows as the tooltip and, while the pointer is over the control, in the status
// bar.
void SetHint(QWidget* control, const QString& hint) {
  control->setToolTip(hint);
  control->setStatusTip(hint);
}

// While a text field has the focus, the keys of practice are typing there (a space, a
// bracket, a cursor move): they go to the field, not to their command. The commands are
// those of the Playback menu with the keys they have now, the user's own included; a
// function key types nothing and stays its command's everywhere.
class TTypingKeys : public QObject {
 public:
  TTypingKeys(const QMenu* commands, QObject* parent) : QObject(parent), FCommands(commands) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ShortcutOverride || !IsTextField(watched)) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F35) return false;
    const QKeySequence pressed(QKeyCombination(
        key->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier), Qt::Key(key->key())));
    for (const QAction* action : MenuCommands(*FCommands))
      if (action->shortcut() == pressed) {
        event->accept();
        return true;
      }
    return false;
  }

 private:
  static bool IsTextField(const QObject* object) {
    return qobject_cast<const QLineEdit*>(object) ||
           qobject_cast<const QAbstractSpinBox*>(object) ||
           qobject_cast<const QTextEdit*>(object) || qobject_cast<const QPlainTextEdit*>(object);
  }

  const QMenu* FCommands;
};

// Shows a positive value with its sign, as the tempo and pitch labels do ("+20 cents").
class TSignedSpinBox : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;

 protected:
  QString textFromValue(int value) const override {
    const QString number = QSpinBox::textFromValue(value);
    return value >= 0 ? "+" + number : number;
  }
};

// The theme's icon of that name, or the style's picture where the theme has none.
QIcon ThemeIcon(const QWidget* window, const char* themeName, QStyle::StandardPixmap fallback) {
  return QIcon::fromTheme(themeName, window->style()->standardIcon(fallback));
}

QSlider* MakeSlider(QWidget* window, const char* name, int min, int max, int page) {
  auto* slider = new QSlider(Qt::Horizontal, window);
  slider->setObjectName(name);
  slider->setRange(min, max);
  slider->setSingleStep(1);
  slider->setPageStep(page);
  slider->setValue(0);
  return slider;
}

// The height a layout gives `control` when it has no more room to share out.
int PreferredHeight(const QWidget* control) {
  return control->sizeHint().expandedTo(control->minimumSize()).height();
}

// A column's width is stored under its caption, which stays the same when other columns
// come or go; the untitled first column holds the row numbers.
std::string ColumnName(const QTreeView* list, int column) {
  std::string name;
  for (const QChar c : list->model()->headerData(column, Qt::Horizontal).toString())
    if (c.isLetterOrNumber() && c.unicode() < 128) name += static_cast<char>(c.unicode());
  return name.empty() ? "Number" : name;
}

// Blue while the control can be used; disabled (with its window during a run, say) it
// keeps the style's grey, so that it does not look like a link that still works.
void SetBlueText(QWidget* control) {
  QPalette palette = control->palette();
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::WindowText, Qt::blue);
    palette.setColor(group, QPalette::ButtonText, Qt::blue);
  }
  control->setPalette(palette);
}

// The style's own disabled picture of a dark icon on a light button is hardly lighter
// than the enabled one; this one is faint, so a button that cannot be pressed looks it.
QIcon WithFaintDisabledLook(const QIcon& icon) {
  QIcon result;
  for (const int side : {16, 22, 24, 32, 48}) {
    const QPixmap normal = icon.pixmap(QSize(side, side));
    if (normal.isNull()) continue;
    QPixmap faint(normal.size());
    faint.setDevicePixelRatio(normal.devicePixelRatio());
    faint.fill(Qt::transparent);
    QPainter painter(&faint);
    painter.setOpacity(0.3);
    painter.drawPixmap(0, 0, normal);
    painter.end();
    result.addPixmap(normal, QIcon::Normal);
    result.addPixmap(normal, QIcon::Active);
    result.addPixmap(faint, QIcon::Disabled);
  }
  return result.isNull() ? icon : result;
}

}  // namespace

TMainForm::TMainForm(const TResourceFactory& resources, TPlayer::TOutputSource output,
                     QWidget* parent)
    : QMainWindow(parent), FResources(resources) {
  setObjectName("MainForm");
  setWindowTitle(ApplicationTitle);
  CreateControls();
  CreateMenus();
  setMinimumSize(MainFormWidth, MainFormMinHeight);
  resize(MainFormWidth, MainFormHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  FormCreate(std::move(output));
}

// A window destroyed without having been closed still lets go of the audio library, so a
// later main window (as in tests) starts from a clean state.
TMainForm::~TMainForm() {
  if (FFileList) FFileList->StopMeasuring();
  FPlayer.reset();
  AudioFree();
}

void TMainForm::SetForms(TProgressForm* progressForm, TWaitingDialog* waitingDialog,
                         TAboutBox* aboutBox, TOptionsForm* optionsForm) {
  FProgressForm = progressForm;
  FWaitingDialog = waitingDialog;
  FAboutBox = aboutBox;
  FOptionsForm = optionsForm;
  if (optionsForm) optionsForm->SetKeyActions(FKeyActions);
  FFileList->SetWaitingDialog(waitingDialog);
  FConversion->SetProgressForm(progressForm);
}

// The system-version layout tweak of older toolkits has no counterpart here: the layouts
// give every group its width.
void TMainForm::FormCreate(TPlayer::TOutputSource output) {
  InitAudio();
  FPlayer = output ? std::make_unique<TPlayer>(std::move(output)) : std::make_unique<TPlayer>();
  FPlayer->OnEnd = [this](TPlayer* sender, uint32_t file) { PlayerEnd(sender, file); };
  FPlayer->OnSectionEnd = [this](TPlayer* sender, uint32_t section) {
    PlayerSectionEnd(sender, section);
  };
  FPlayer->OnLoopPass = [this](TPlayer* sender, uint32_t section, uint32_t pass) {
    PlayerLoopPass(sender, section, pass);
  };
  // The settings store before the controllers, which are given it.
  if (!Configuration) Configuration = std::make_unique<TConfiguration>();
  FPracticeStore = std::make_unique<TPracticeStore>(TPracticeStore::DefaultPath());
  CreateControllers();
  // The keys the commands were made with are their defaults; the user's own come after.
  if (const QMenu* playback = findChild<QMenu*>("P1"))
    FKeyActions = CommandKeyActions(*this, *playback);
  FPreview->SetPlayState(psStopped);
  // A damaged settings file is reported once; the program starts all the same.
  try {
    LoadSettings();
  } catch (const std::exception& e) {
    ShowErrorBox(e.what());
  }
  ApplyKeys();
  // What a conversion cut off by a termination signal of the last session left unsaved.
  if (Configuration) {
    const std::string note = TakeInterruptedRunNote(
        std::filesystem::path(Configuration->FileName()).parent_path().string());
    if (!note.empty()) ShowWarning("Conversion not finished", note);
  }
  // A practice database set aside (damaged, or from a newer version) is told once.
  if (!FPracticeStore->SetAsideMessage().empty())
    ShowWarning("Practice", FPracticeStore->SetAsideMessage());
}

void TMainForm::InitAudio() {
  // Neither failure is reported here: a missing output shows when a file is previewed,
  // and without a SoundFont MIDI files simply play silent.
  AudioInit();
  const QString beside = QCoreApplication::applicationDirPath() + "/midi.sf2";
  std::string fontPath = QFile::encodeName(beside).toStdString();
  if (!MidiFontInit(fontPath)) fontPath = SystemMidiFontPath;
  if (MidiFontInit(fontPath)) {
    FMidiFont.Path = fontPath;
    FMidiFont.Preset = -1;
    FMidiFont.Bank = 0;
    MidiStreamSetFonts(FMidiFont);
  }
}

void TMainForm::showEvent(QShowEvent* event) {
  setWindowTitle(QString::fromStdString(FResources.Text(rsProductName)));
  const bool first = !FShown;
  FShown = true;
  QMainWindow::showEvent(event);
  if (first) KeepFrameOnScreen();
}

// The restore fitted the inside of the window to the screen; only once the window is
// shown is its frame known, which may still stick out past an edge.
void TMainForm::KeepFrameOnScreen() {
  const QScreen* screen = this->screen();
  if (!screen || isMaximized() || isFullScreen()) return;
  const QRect frame = frameGeometry();
  const QRect room = screen->availableGeometry();
  const TWindowRect fitted =
      FitOntoScreen({frame.left(), frame.top(), frame.width(), frame.height()},
                    {room.left(), room.top(), room.width(), room.height()});
  if (QRect(fitted.Left, fitted.Top, fitted.Width, fitted.Height) == frame) return;
  resize(size() - QSize(frame.width() - fitted.Width, frame.height() - fitted.Height));
  move(fitted.Left, fitted.Top);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // A conversion run is stopped as by its Stop button first; the window closes when it
  // has ended.
  if (FConversion->StopRunAndClose()) {
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}

void TMainForm::EndBySignal(int signal) {
  if (FConversion->AbortRunAndClose(signal)) return;
  close();
}

void TMainForm::FormClose() {
  // Rows still waiting for their length are stored all the same.
  SaveSettings();
  FFileList->StopMeasuring();
  AudioFree();
}

void TMainForm::miExitClick() {
  close();
}

void TMainForm::PlayerEnd(TPlayer*, uint32_t file) {
  QMetaObject::invokeMethod(
      this, [this, file] { FPreview->WMPlayerEnd(file); }, Qt::QueuedConnection);
}

void TMainForm::PlayerSectionEnd(TPlayer*, uint32_t section) {
  QMetaObject::invokeMethod(
      this, [this, section] { FPreview->WMSectionEnd(section); }, Qt::QueuedConnection);
}

void TMainForm::PlayerLoopPass(TPlayer*, uint32_t section, uint32_t pass) {
  QMetaObject::invokeMethod(
      this, [this, section, pass] { FPractice->WMLoopPass(section, pass); }, Qt::QueuedConnection);
}

void TMainForm::miAboutClick() {
  if (FAboutBox) FAboutBox->exec();
}

void TMainForm::btnOptionsClick() {
  if (!FOptionsForm) return;
  FOptionsForm->exec();
  // A new sound quality is heard in the preview at once, new keys work at once, and the
  // save commands name the format chosen.
  ApplySoundQuality();
  ApplyKeys();
  if (FConversion) FConversion->UpdateFormatCaptions();
}

void TMainForm::ApplyKeys() {
  const QMenu* playback = findChild<QMenu*>("P1");
  if (!Configuration || !playback) return;
  TKeyBindings keys(FKeyActions);
  keys.Read(*Configuration);
  ApplyCommandKeys(keys, *playback);
}

void TMainForm::ApplySoundQuality() {
  if (Configuration) FPreview->SetSoundQuality(SoundQuality(*Configuration));
}

QToolButton* TMainForm::CreateToolButton(const char* name, const QString& caption,
                                         const QString& hint, const QIcon& icon) {
  auto* button = new QToolButton(this);
  button->setObjectName(name);
  button->setText(caption);
  button->setIcon(icon);
  SetHint(button, hint);
  return button;
}

void TMainForm::CreateControls() {
  CreateToolBar();
  auto* central = new QWidget(this);
  central->setObjectName("ClientArea");
  auto* main = new QVBoxLayout(central);
  main->setContentsMargins(4, 4, 4, 4);
  main->setSpacing(4);
  setCentralWidget(central);
  main->addLayout(CreateTempoAndPitch());
  CreatePlayGroup();
  CreateSourceList();

  // The "Play" group keeps the height the user dragged it to (its waveform takes all of
  // it but the transport rows); a taller window gives the list the room.
  Splitter1 = new QSplitter(Qt::Vertical, this);
  Splitter1->setObjectName("Splitter1");
  Splitter1->setChildrenCollapsible(false);
  Splitter1->addWidget(gBoxPlayback);
  Splitter1->addWidget(lvSourceFile);
  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);
  main->addWidget(Splitter1, 1);

  CreateBottomPanel();
  main->addWidget(Panel1);

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  setStatusBar(StatusBar1);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(200);
  Timer1->start();
}

void TMainForm::CreateToolBar() {
  const auto icon = [this](const char* themeName, QStyle::StandardPixmap fallback) {
    return ThemeIcon(this, themeName, fallback);
  };
  ToolBar3 = new QToolBar("Tool bar", this);
  ToolBar3->setObjectName("ToolBar3");
  ToolBar3->setMovable(false);
  ToolBar3->setFloatable(false);
  ToolBar3->setIconSize(QSize(22, 22));
  ToolBar3->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  ToolBar3->toggleViewAction()->setVisible(false);
  btnAddFile = CreateToolButton("btnAddFile", "Add Files", "Add Files",
                                icon("list-add", QStyle::SP_FileIcon));
  btnAddFolder = CreateToolButton("btnAddFolder", "Add Folder", "Add Folder",
                                  icon("folder-new", QStyle::SP_DirIcon));
  btnRemove = CreateToolButton("btnRemove", "Remove", "Remove selected file",
                               icon("list-remove", QStyle::SP_DialogDiscardButton));
  btnClear = CreateToolButton("btnClear", "Clear", "Remove all files from list below",
                              icon("edit-clear", QStyle::SP_TrashIcon));
  for (QToolButton* button : {btnAddFile, btnAddFolder, btnRemove, btnClear}) {
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setMinimumSize(92, 28);
    ToolBar3->addWidget(button);
  }
  addToolBar(Qt::TopToolBarArea, ToolBar3);
}

// The two groups side by side.
QLayout* TMainForm::CreateTempoAndPitch() {
  auto makeResetButton = [this](const char* name) {
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(ThemeIcon(this, "edit-undo", QStyle::SP_DialogResetButton));
    SetHint(button, "Reset to 0%");
    return button;
  };
  gBoxTempo = new QGroupBox("Tempo(Speed)", this);
  gBoxTempo->setObjectName("gBoxTempo");
  lbTempo = new QLabel("+0%", this);
  lbTempo->setObjectName("lbTempo");
  SetBlueText(lbTempo);
  lbTempo->setMinimumWidth(lbTempo->fontMetrics().horizontalAdvance("-50%") + 4);
  trackbarTempo = MakeSlider(this, "trackbarTempo", -50, 50, 5);
  SpeedButton1 = makeResetButton("SpeedButton1");
  auto* tempoRow = new QHBoxLayout(gBoxTempo);
  tempoRow->setContentsMargins(6, 2, 6, 2);
  tempoRow->addWidget(lbTempo);
  tempoRow->addWidget(trackbarTempo, 1);
  tempoRow->addWidget(SpeedButton1);

  gBoxPitch = new QGroupBox("Pitch", this);
  gBoxPitch->setObjectName("gBoxPitch");
  lbPitch = new QLabel("+0 semitones", this);
  lbPitch->setObjectName("lbPitch");
  SetBlueText(lbPitch);
  lbPitch->setMinimumWidth(lbPitch->fontMetrics().horizontalAdvance("-10 semitones") + 4);
  trackbarPitch = MakeSlider(this, "trackbarPitch", -10, 10, 1);
  // Cents on top of the semitones, for recordings that are not at standard pitch.
  seFineTune = new TSignedSpinBox(this);
  seFineTune->setObjectName("seFineTune");
  seFineTune->setRange(-MaxFineTuneCents, MaxFineTuneCents);
  seFineTune->setValue(0);
  seFineTune->setSuffix(" cents");
  SetHint(seFineTune, "Fine tuning in cents (hundredths of a semitone)");
  lbFineTune = new QLabel("Fine", this);
  lbFineTune->setObjectName("lbFineTune");
  lbFineTune->setBuddy(seFineTune);
  SpeedButton2 = makeResetButton("SpeedButton2");
  auto* pitchRow = new QHBoxLayout(gBoxPitch);
  pitchRow->setContentsMargins(6, 2, 6, 2);
  pitchRow->addWidget(lbPitch);
  pitchRow->addWidget(trackbarPitch, 1);
  pitchRow->addWidget(lbFineTune);
  pitchRow->addWidget(seFineTune);
  pitchRow->addWidget(SpeedButton2);
  // The box takes part of its room from the slider, whose 21 steps need little, so that
  // the tempo's slider stays long.
  gBoxPitch->setFixedWidth(329 - 60 + lbFineTune->sizeHint().width() +
                           seFineTune->sizeHint().width() + 2 * pitchRow->spacing());

  auto* groups = new QHBoxLayout;
  groups->addWidget(gBoxTempo, 1);
  groups->addWidget(gBoxPitch);
  return groups;
}

void TMainForm::CreatePlayGroup() {
  const auto icon = [this](const char* themeName, QStyle::StandardPixmap fallback) {
    return ThemeIcon(this, themeName, fallback);
  };
  gBoxPlayback = new QGroupBox("Play", this);
  gBoxPlayback->setObjectName("gBoxPlayback");
  auto makePictureButton = [this](const char* name, const QIcon& picture, const QString& hint) {
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(WithFaintDisabledLook(picture));
    SetHint(button, hint);
    return button;
  };
  btnPlay = makePictureButton("btnPlay", icon("media-playback-start", QStyle::SP_MediaPlay),
                              "Play/Pause");
  btnPlay->setEnabled(false);
  btnPause = makePictureButton("btnPause", icon("media-playback-pause", QStyle::SP_MediaPause),
                               "Play/Pause");
  btnPause->hide();
  btnStop = makePictureButton("btnStop", icon("media-playback-stop", QStyle::SP_MediaStop), "Stop");
  btnStop->setEnabled(false);
  trackbarPosition = MakeSlider(this, "trackbarPosition", 0, 200, 5);
  trackbarPosition->setEnabled(false);
  lbPlayTimeCurrent = new QLabel("00:00", this);
  lbPlayTimeCurrent->setObjectName("lbPlayTimeCurrent");
  lbSlash = new QLabel("/", this);
  lbSlash->setObjectName("lbSlash");
  lbPlayTimeTotal = new QLabel("00:00", this);
  lbPlayTimeTotal->setObjectName("lbPlayTimeTotal");

  btnPlaySection = new QPushButton("Play Section", this);
  btnPlaySection->setObjectName("btnPlaySection");
  SetHint(btnPlaySection, "Play from Begin to End");
  // The arrow picture of both set buttons.
  const QIcon arrow = icon("go-down", QStyle::SP_ArrowDown);
  auto makeTimeEdit = [this](const char* name, const QString& hint) {
    auto* edit = new QLineEdit("00:00.00", this);
    edit->setObjectName(name);
    SetHint(edit, hint);
    // Room for the longest time whatever else the row holds: a squeezed field shows
    // ":04.00" for "01:04.00".
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance("0:00:00.00") + 16);
    return edit;
  };
  lbSectionBegin = new QLabel("Begin:", this);
  lbSectionBegin->setObjectName("lbSectionBegin");
  edtBegin = makeTimeEdit("edtBegin", "Begin time");
  lbSectionBegin->setBuddy(edtBegin);
  btnSetBegin = makePictureButton("btnSetBegin", arrow, "Set begin time");
  lbSectionEnd = new QLabel("End:", this);
  lbSectionEnd->setObjectName("lbSectionEnd");
  edtEnd = makeTimeEdit("edtEnd", "End time");
  lbSectionEnd->setBuddy(edtEnd);
  btnSetEnd = makePictureButton("btnSetEnd", arrow, "Set end time");
  lbSectionLength = new QLabel("No section", this);
  lbSectionLength->setObjectName("lbSectionLength");
  SetHint(lbSectionLength, "The section's length");
  cbRepeat = new QComboBox(this);
  cbRepeat->setObjectName("cbRepeat");
  cbRepeat->addItems({"No repeat", "Repeat section", "Repeat file", "Repeat all"});
  cbRepeat->setCurrentIndex(0);
  // The loop's pause, count-in and speed trainer, in a window of their own.
  btnLoopOptions = CreateToolButton("btnLoopOptions", "Loop…",
                                    "Loop options: pause, count-in, speed trainer", QIcon());
  btnLoopOptions->setAutoRaise(true);
  FListenWidgets = MakeListenWidgets(this);

  // The waveform of the file, across the group; the user gives it its height (Splitter1).
  waveform = new TWaveformView(this);
  waveform->setMinimumHeight(80);
  FWaveformHeight = PreferredHeight(waveform);
  waveform->setStatusTip("Click to go there, drag to mark a section, double-click it to play it");

  auto* transport = new QHBoxLayout;
  // btnPause takes btnPlay's place while playing: both share one cell, one is hidden.
  auto* playCell = new QGridLayout;
  playCell->setContentsMargins(0, 0, 0, 0);
  playCell->addWidget(btnPlay, 0, 0);
  playCell->addWidget(btnPause, 0, 0);
  transport->addLayout(playCell);
  transport->addWidget(btnStop);
  transport->addWidget(trackbarPosition, 1);
  transport->addWidget(lbPlayTimeCurrent);
  transport->addWidget(lbSlash);
  transport->addWidget(lbPlayTimeTotal);
  auto* section = new QHBoxLayout;
  section->addWidget(btnPlaySection);
  section->addSpacing(8);
  section->addWidget(lbSectionBegin);
  section->addWidget(edtBegin);
  section->addWidget(btnSetBegin);
  section->addSpacing(8);
  section->addWidget(lbSectionEnd);
  section->addWidget(edtEnd);
  section->addWidget(btnSetEnd);
  section->addSpacing(8);
  section->addWidget(lbSectionLength);
  section->addSpacing(8);
  section->addWidget(cbRepeat);
  section->addWidget(btnLoopOptions);
  section->addSpacing(8);
  section->addWidget(FListenWidgets.lbListen);
  section->addWidget(FListenWidgets.cbListen);
  section->addWidget(FListenWidgets.cbBand);
  section->addWidget(FListenWidgets.lbListenNote);
  section->addStretch(1);
  auto* playLayout = new QVBoxLayout(gBoxPlayback);
  playLayout->setContentsMargins(6, 2, 6, 4);
  playLayout->setSpacing(2);
  auto* waveRow = new QHBoxLayout;
  waveRow->setSpacing(4);
  waveRow->addWidget(waveform, 1);
  waveRow->addWidget(CreateLoopsPanel());
  playLayout->addLayout(waveRow, 1);
  playLayout->addLayout(transport);
  playLayout->addLayout(section);
}

QWidget* TMainForm::CreateLoopsPanel() {
  auto* panel = new QWidget(this);
  panel->setObjectName("LoopsPanel");
  // As tall as the waveform beside it, whatever the list would like.
  panel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
  lvLoops = new QTreeWidget(panel);
  lvLoops->setObjectName("lvLoops");
  SetHint(lvLoops,
          "Saved loops and markers: double-click to play or go there, click a selected name "
          "to rename it, Delete to remove it, right-click to save a loop as a file");
  auto* emptyHint = new TEmptyListHint(lvLoops, "No loops yet: mark a section, then Ctrl+L");
  emptyHint->setObjectName("lbLoopsHint");
  auto makeButton = [this, panel](const char* name, const QIcon& icon, const QString& hint) {
    auto* button = new QToolButton(panel);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(icon);
    SetHint(button, hint);
    return button;
  };
  btnSaveLoop = makeButton("btnSaveLoop", ThemeIcon(this, "list-add", QStyle::SP_DialogSaveButton),
                           "Save the section, with the tempo and pitch, as a loop (Ctrl+L)");
  btnDeleteLoop = makeButton("btnDeleteLoop", ThemeIcon(this, "list-remove", QStyle::SP_TrashIcon),
                             "Delete the chosen loop or marker");
  auto* buttons = new QVBoxLayout;
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(0);
  buttons->addWidget(btnSaveLoop);
  buttons->addWidget(btnDeleteLoop);
  buttons->addStretch(1);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  row->addWidget(lvLoops, 1);
  row->addLayout(buttons);
  panel->setFixedWidth(
      lvLoops->fontMetrics().horizontalAdvance("Loop 10  00:00.00–00:00.00  00:00.00  +50%") + 64);
  return panel;
}

void TMainForm::CreateSourceList() {
  lvSourceFile = new QTreeView(this);
  lvSourceFile->setObjectName("lvSourceFile");
  new TSourceListModel(FSourceList, lvSourceFile);
  lvSourceFile->setRootIsDecorated(false);
  lvSourceFile->setItemsExpandable(false);
  lvSourceFile->setUniformRowHeights(true);
  lvSourceFile->setSortingEnabled(false);
  lvSourceFile->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvSourceFile->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvSourceFile->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvSourceFile->setAllColumnsShowFocus(true);
  lvSourceFile->header()->setStretchLastSection(false);
  lvSourceFile->header()->setSectionsMovable(false);
  // Names that differ only near their end (track numbers) must stay apart, and so must
  // folders that differ only in their last part.
  lvSourceFile->setTextElideMode(Qt::ElideMiddle);
  // The number column is as wide as its delegate asks, the name takes what is left; the
  // other widths are the user's.
  lvSourceFile->header()->setSectionResizeMode(NumberColumn, QHeaderView::ResizeToContents);
  lvSourceFile->header()->setSectionResizeMode(FileColumn, QHeaderView::Stretch);
  lvSourceFile->setColumnWidth(DurationColumn, 70);
  lvSourceFile->setColumnWidth(FolderColumn, 200);
  lvSourceFile->setItemDelegateForColumn(NumberColumn, new TNumberColumnDelegate(lvSourceFile));
  SetHint(lvSourceFile, "Righ click show popup menu");
  lvSourceFile->setContextMenuPolicy(Qt::CustomContextMenu);
  DropTarget1 = new TDropTarget(lvSourceFile->viewport(), this);
  DropTarget1->setObjectName("DropTarget1");
  new TEmptyListHint(lvSourceFile, "Drop files or folders here, or use Add Files");
}

void TMainForm::CreateBottomPanel() {
  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFrameShape(QFrame::Panel);
  Panel1->setFrameShadow(QFrame::Sunken);
  Panel1->setFixedHeight(62);
  btnConvert = new QToolButton(this);
  btnConvert->setObjectName("btnConvert");
  btnConvert->setText("Save As");
  btnConvert->setIcon(ThemeIcon(this, "document-save-as", QStyle::SP_DialogSaveButton));
  btnConvert->setIconSize(QSize(24, 24));
  btnConvert->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  btnConvert->setFixedSize(57, 48);
  SetHint(btnConvert, "Change tempo and Save all files as mp3");
  radioOutAsSource = new QRadioButton("Output folder same as source", this);
  radioOutAsSource->setObjectName("radioOutAsSource");
  radioOutAsSource->setChecked(true);
  radioToNew = new QRadioButton("To:", this);
  radioToNew->setObjectName("radioToNew");
  edtOutFolder = new QLineEdit(this);
  edtOutFolder->setObjectName("edtOutFolder");
  btnChooseOutFolder = new QPushButton("Choose", this);
  btnChooseOutFolder->setObjectName("btnChooseOutFolder");
  btnOpenOutFolder = new QPushButton("Open", this);
  btnOpenOutFolder->setObjectName("btnOpenOutFolder");
  btnOptions = new QToolButton(this);
  btnOptions->setObjectName("btnOptions");
  btnOptions->setText("Options");
  btnOptions->setAutoRaise(true);
  SetBlueText(btnOptions);

  auto* toRow = new QHBoxLayout;
  toRow->addWidget(radioToNew);
  toRow->addWidget(edtOutFolder, 1);
  toRow->addWidget(btnChooseOutFolder);
  toRow->addWidget(btnOpenOutFolder);
  auto* outputColumn = new QVBoxLayout;
  outputColumn->setSpacing(2);
  outputColumn->addWidget(radioOutAsSource);
  outputColumn->addLayout(toRow);
  auto* optionsColumn = new QVBoxLayout;
  optionsColumn->addWidget(btnOptions);
  optionsColumn->addStretch(1);
  auto* panel = new QHBoxLayout(Panel1);
  panel->setContentsMargins(4, 4, 4, 4);
  panel->addWidget(btnConvert);
  panel->addSpacing(8);
  panel->addLayout(outputColumn, 1);
  panel->addSpacing(8);
  panel->addLayout(optionsColumn);
  connect(btnOptions, &QToolButton::clicked, this, &TMainForm::btnOptionsClick);
}

void TMainForm::CreateControllers() {
  std::vector<QAction*> sectionActions{miPlaySection, miSetBegin, miSetEnd};
  sectionActions.insert(sectionActions.end(), FSectionMoves.begin(), FSectionMoves.end());
  FFileList = std::make_unique<TFileListController>(TFileListWidgets{
      .Window = this,
      .lvSourceFile = lvSourceFile,
      .DropTarget1 = DropTarget1,
      .PopupMenu1 = PopupMenu1,
      .SourceList = &FSourceList,
      .btnAddFile = btnAddFile,
      .btnAddFolder = btnAddFolder,
      .btnRemove = btnRemove,
      .btnClear = btnClear,
      .miAddFile = miAddFile,
      .AddFolder1 = AddFolder1,
      .N3 = N3,
      .ClearC1 = ClearC1,
      .pmiRemove1 = pmiRemove1,
      .pmiClear1 = pmiClear1,
  });
  FPreview = std::make_unique<TPreviewController>(
      TPreviewWidgets{
          .lbTempo = lbTempo,
          .trackbarTempo = trackbarTempo,
          .SpeedButton1 = SpeedButton1,
          .lbPitch = lbPitch,
          .trackbarPitch = trackbarPitch,
          .lbFineTune = lbFineTune,
          .seFineTune = seFineTune,
          .SpeedButton2 = SpeedButton2,
          .miDecrease1 = miDecrease1,
          .miIncrease1 = miIncrease1,
          .miReset1 = miReset1,
          .btnPlay = btnPlay,
          .btnPause = btnPause,
          .btnStop = btnStop,
          .trackbarPosition = trackbarPosition,
          .lbPlayTimeCurrent = lbPlayTimeCurrent,
          .lbSlash = lbSlash,
          .lbPlayTimeTotal = lbPlayTimeTotal,
          .Timer1 = Timer1,
          .miPlay1 = miPlay1,
          .miPause1 = miPause1,
          .miStop1 = miStop1,
          .miRewind1 = miRewind1,
          .miForward1 = miForward1,
          .pmiPlay1 = pmiPlay1,
          .btnPlaySection = btnPlaySection,
          .lbSectionBegin = lbSectionBegin,
          .edtBegin = edtBegin,
          .btnSetBegin = btnSetBegin,
          .lbSectionEnd = lbSectionEnd,
          .edtEnd = edtEnd,
          .btnSetEnd = btnSetEnd,
          .lbSectionLength = lbSectionLength,
          .cbRepeat = cbRepeat,
          .SectionActions = sectionActions,
          .miPlayPause = miPlayPause,
          .miPlaySection = miPlaySection,
          .miSetBegin = miSetBegin,
          .miSetEnd = miSetEnd,
          .miTempoUp1 = miTempoUp1,
          .miTempoDown1 = miTempoDown1,
          .miPitchUp1 = miPitchUp1,
          .miPitchDown1 = miPitchDown1,
          .waveform = waveform,
          .miZoomIn = miZoomIn,
          .miZoomOut = miZoomOut,
          .miZoomSection = miZoomSection,
          .miZoomAll = miZoomAll,
          .SourceList = &FSourceList,
          .lvSourceFile = lvSourceFile,
          .StatusBar1 = StatusBar1,
      },
      *FPlayer);
  FPractice = std::make_unique<TPracticeController>(
      TPracticeWidgets{
          .Window = this,
          .trackbarTempo = trackbarTempo,
          .miLoopOptions = miLoopOptions,
          .miSpeedTrainer = miSpeedTrainer,
          .miTapTempo = miTapTempo,
          .btnLoopOptions = btnLoopOptions,
          .btnStop = btnStop,
          .miStop1 = miStop1,
          .StatusBar1 = StatusBar1,
          .CurrentFile =
              [this] {
                std::string path = FPlayer->GetFileName();
                const int row = FSourceList.Focused();
                if (path.empty() && row >= 0) path = FSourceList.Row(row).Path;
                return path;
              },
          .DetectBeat =
              [](const std::string& file) { return DetectBeatsPerMinute(file).value_or(0); },
      },
      *FPlayer, *FPreview, *Configuration);
  FLoops = std::make_unique<TLoopsController>(
      TLoopsWidgets{
          .lvLoops = lvLoops,
          .btnSaveLoop = btnSaveLoop,
          .btnDeleteLoop = btnDeleteLoop,
          .miSaveLoop = miSaveLoop,
          .miSaveLoopAs = miSaveLoopAs,
          .LoopKeys = FLoopKeys,
          .miAddMarker = miAddMarker,
          .miPrevMarker = miPrevMarker,
          .miNextMarker = miNextMarker,
          .waveform = waveform,
          .StatusBar1 = StatusBar1,
          // The loop's own change, not the sliders': it may be saved without being played.
          .SaveLoopAs =
              [this](const std::string& path, const TPracticeLoop& loop) {
                FConversion->SaveSection(path, {loop.BeginMs, loop.EndMs}, loop.TempoPercent,
                                         loop.PitchSemitones, loop.FineTuneCents);
              },
      },
      *FPreview, *FPracticeStore);
  FListen =
      std::make_unique<TListenController>(FListenWidgets, *FPlayer, Configuration.get(), Timer1);
  TConversionSources sources;
  sources.Rows = [this] {
    // A file back since it was not found is saved with the others.
    FFileList->RecheckFiles();
    std::vector<TSourceRow> rows;
    rows.reserve(FSourceList.Rows().size());
    for (const TListRow& row : FSourceList.Rows())
      rows.push_back({row.Path, row.ByteLength, row.Selected, row.Unusable()});
    return rows;
  };
  sources.TempoPercent = [this] { return FPreview->Tempo(); };
  sources.PitchSemitones = [this] { return FPreview->Pitch(); };
  sources.FineTuneCents = [this] { return FPreview->FineTune(); };
  sources.FocusedSection = [this](std::string& path, TSectionMs& section) {
    const int focused = FSourceList.Focused();
    int32_t begin = 0, end = 0;
    if (focused < 0 || !FPreview->SectionMs(begin, end)) return false;
    path = FSourceList.Rows()[static_cast<size_t>(focused)].Path;
    section = {begin, end};
    return true;
  };
  FConversion = std::make_unique<TConversionController>(
      TConversionWidgets{.Window = this,
                         .btnConvert = btnConvert,
                         .Convert1 = Convert1,
                         .pmiConvertall1 = pmiConvertall1,
                         .pmiConvertselectedfiles1 = pmiConvertselectedfiles1,
                         .miSaveSection = miSaveSection,
                         .radioOutAsSource = radioOutAsSource,
                         .radioToNew = radioToNew,
                         .edtOutFolder = edtOutFolder,
                         .btnChooseOutFolder = btnChooseOutFolder,
                         .btnOpenOutFolder = btnOpenOutFolder},
      std::move(sources), *Configuration);
  FConversion->radioOutAsSourceClick();
}

void TMainForm::CreateMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName("MainMenu1");
  auto menu = [this, bar](const char* name, const QString& caption) {
    QMenu* m = bar->addMenu(caption);
    m->setObjectName(name);
    m->menuAction()->setObjectName(QString(name) + "Action");
    return m;
  };
  // The controllers connect the items they are given; the shell's items are the window's.
  auto item = [](QMenu* m, const char* name, const QString& caption, QKeySequence key = {}) {
    QAction* a = m->addAction(caption);
    a->setObjectName(name);
    if (!key.isEmpty()) a->setShortcut(key);
    return a;
  };
  auto shellItem = [this, &item](QMenu* m, const char* name, const QString& caption,
                                 void (TMainForm::*handler)(), QKeySequence key = {}) {
    QAction* a = item(m, name, caption, key);
    connect(a, &QAction::triggered, this, handler);
    return a;
  };
  auto separator = [](QMenu* m, const char* name) { m->addSeparator()->setObjectName(name); };

  QMenu* N1 = menu("N1", "&File");
  miAddFile = item(N1, "miAddFile", "&Add Files");
  AddFolder1 = item(N1, "AddFolder1", "Add &Folder");
  N3 = item(N1, "N3", "&Remove", Qt::Key_Delete);
  // Delete removes rows while the list has the focus, and nowhere else.
  N3->setShortcutContext(Qt::WidgetShortcut);
  lvSourceFile->addAction(N3);
  ClearC1 = item(N1, "ClearC1", "&Clear");
  separator(N1, "N9");
  Convert1 = item(N1, "Convert1", "&Save As");
  miSaveSection = item(N1, "miSaveSection", "Save Sec&tion As\u2026");
  miSaveLoopAs = item(N1, "miSaveLoopAs", "Save Loo&p As\u2026");
  miSaveLoopAs->setStatusTip("Save the loop chosen in the Loops list with its own tempo and pitch");
  separator(N1, "N4");
  miExit = shellItem(N1, "miExit", "E&xit", &TMainForm::miExitClick);

  QMenu* tempo1 = menu("tempo1", "&Tempo");
  miDecrease1 = item(tempo1, "miDecrease1", "&Decrease", Qt::Key_F7);
  miIncrease1 = item(tempo1, "miIncrease1", "&Increase", Qt::Key_F8);
  miReset1 = item(tempo1, "miReset1", "&Reset", Qt::Key_F9);

  QMenu* P1 = menu("P1", "&Playback");
  miPlay1 = item(P1, "miPlay1", "&Play", Qt::Key_F2);
  miPause1 = item(P1, "miPause1", "P&ause", Qt::Key_F3);
  miStop1 = item(P1, "miStop1", "&Stop", Qt::Key_F4);
  separator(P1, "N2");
  miRewind1 = item(P1, "miRewind1", "Rewind", Qt::Key_F5);
  miRewind1->setStatusTip("Rewind 5 seconds");
  miRewind1->setToolTip("Rewind 5 seconds");
  miForward1 = item(P1, "miForward1", "Forward", Qt::Key_F6);
  miForward1->setStatusTip("Forward 5 seconds");
  miForward1->setToolTip("Forward 5 seconds");

  // The keys of practice.
  separator(P1, "N10");
  miPlayPause = item(P1, "miPlayPause", "Play/Pa&use", Qt::Key_Space);
  miPlaySection = item(P1, "miPlaySection", "Play Se&ction", Qt::SHIFT | Qt::Key_Space);
  miSetBegin = item(P1, "miSetBegin", "Set &Begin", Qt::Key_BracketLeft);
  miSetEnd = item(P1, "miSetEnd", "Set &End", Qt::Key_BracketRight);
  QMenu* moveBegin = P1->addMenu("&Move Begin");
  moveBegin->setObjectName("miMoveBegin");
  moveBegin->menuAction()->setObjectName("miMoveBeginAction");
  QMenu* moveEnd = P1->addMenu("Move E&nd");
  moveEnd->setObjectName("miMoveEnd");
  moveEnd->menuAction()->setObjectName("miMoveEndAction");
  const struct {
    QMenu* Menu;
    const char* Name;
    const char* Caption;
    QKeySequence Key;
    bool End;
    int32_t Ms;
  } moves[] = {
      {moveBegin, "miBeginEarlier", "1 s Earlier", Qt::CTRL | Qt::Key_Left, false, -1000},
      {moveBegin, "miBeginLater", "1 s Later", Qt::CTRL | Qt::Key_Right, false, 1000},
      {moveBegin, "miBeginEarlierFine", "0.1 s Earlier", Qt::ALT | Qt::Key_Left, false, -100},
      {moveBegin, "miBeginLaterFine", "0.1 s Later", Qt::ALT | Qt::Key_Right, false, 100},
      {moveEnd, "miEndEarlier", "1 s Earlier", Qt::CTRL | Qt::SHIFT | Qt::Key_Left, true, -1000},
      {moveEnd, "miEndLater", "1 s Later", Qt::CTRL | Qt::SHIFT | Qt::Key_Right, true, 1000},
      {moveEnd, "miEndEarlierFine", "0.1 s Earlier", Qt::ALT | Qt::SHIFT | Qt::Key_Left, true,
       -100},
      {moveEnd, "miEndLaterFine", "0.1 s Later", Qt::ALT | Qt::SHIFT | Qt::Key_Right, true, 100},
  };
  // Straight to the preview's moves: the window makes the preview after its menus.
  for (const auto& move : moves) {
    const bool end = move.End;
    const int32_t ms = move.Ms;
    QAction* action = item(move.Menu, move.Name, move.Caption, move.Key);
    connect(action, &QAction::triggered, this, [this, end, ms] {
      end ? FPreview->MoveSectionEnd(ms) : FPreview->MoveSectionBegin(ms);
    });
    FSectionMoves.push_back(action);
  }
  separator(P1, "N11");
  miTempoUp1 = item(P1, "miTempoUp1", "Tempo +1%", Qt::CTRL | Qt::Key_Up);
  miTempoDown1 = item(P1, "miTempoDown1", "Tempo -1%", Qt::CTRL | Qt::Key_Down);
  miPitchUp1 = item(P1, "miPitchUp1", "Pitch +1 Semitone", Qt::CTRL | Qt::ALT | Qt::Key_Up);
  miPitchDown1 = item(P1, "miPitchDown1", "Pitch -1 Semitone", Qt::CTRL | Qt::ALT | Qt::Key_Down);
  separator(P1, "N12");
  miLoopOptions = item(P1, "miLoopOptions", "&Loop Options…");
  miSpeedTrainer = item(P1, "miSpeedTrainer", "Speed &Trainer");
  miSpeedTrainer->setCheckable(true);
  miTapTempo = item(P1, "miTapTempo", "Tap the Bea&t", Qt::Key_T);
  // The file's loops and markers.
  separator(P1, "N13");
  miSaveLoop = item(P1, "miSaveLoop", "Save &Loop", Qt::CTRL | Qt::Key_L);
  QMenu* chooseLoop = P1->addMenu("C&hoose Loop");
  chooseLoop->setObjectName("miChooseLoop");
  chooseLoop->menuAction()->setObjectName("miChooseLoopAction");
  for (int i = 1; i <= 9; ++i)
    FLoopKeys.push_back(item(chooseLoop, ("miLoop" + std::to_string(i)).c_str(),
                             QString("Loop %1").arg(i), QKeySequence(Qt::Key_0 + i)));
  miAddMarker = item(P1, "miAddMarker", "Add Mar&ker", Qt::Key_M);
  miPrevMarker = item(P1, "miPrevMarker", "Previous Marker", Qt::Key_Comma);
  miNextMarker = item(P1, "miNextMarker", "Next Marker", Qt::Key_Period);
  // The waveform's zoom.
  QMenu* zoom = P1->addMenu("&Zoom");
  zoom->setObjectName("miZoom");
  zoom->menuAction()->setObjectName("miZoomAction");
  miZoomIn = item(zoom, "miZoomIn", "Zoom &In", Qt::CTRL | Qt::Key_Equal);
  miZoomIn->setShortcuts(
      {QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus)});
  miZoomOut = item(zoom, "miZoomOut", "Zoom &Out", Qt::CTRL | Qt::Key_Minus);
  miZoomSection = item(zoom, "miZoomSection", "Zoom to &Section", Qt::Key_Z);
  miZoomAll = item(zoom, "miZoomAll", "&Whole File", Qt::SHIFT | Qt::Key_Z);
  qApp->installEventFilter(new TTypingKeys(P1, this));

  QMenu* N6 = menu("N6", "&Help");
  miOnlineManual1 = shellItem(N6, "miOnlineManual1", "&Online Manual",
                              &TMainForm::miOnlineManual1Click, Qt::Key_F1);
  separator(N6, "N8");
  miAbout = shellItem(N6, "miAbout", "&About", &TMainForm::miAboutClick);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  pmiPlay1 = item(PopupMenu1, "pmiPlay1", "Play");
  separator(PopupMenu1, "N5");
  pmiRemove1 = item(PopupMenu1, "pmiRemove1", "Remove");
  pmiClear1 = item(PopupMenu1, "pmiClear1", "Clear");
  separator(PopupMenu1, "N7");
  pmiConvertselectedfiles1 =
      item(PopupMenu1, "pmiConvertselectedfiles1", "Save selected files as mp3");
  pmiConvertall1 = item(PopupMenu1, "pmiConvertall1", "Save all files as mp3");

  // Window managers close on Alt+F4 themselves; this keeps it where none does (a bare X
  // server), and it ends in closeEvent like every other way of closing.
  auto* altF4 = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F4), this);
  altF4->setObjectName("AltF4Shortcut");
  altF4->setWhatsThis("Close Window");
  connect(altF4, &QShortcut::activated, this, &QWidget::close);
}

// An unreadable value of the sliders, the output choice or the repeat mode ends the
// restore there and leaves the caller to show it; what was restored before it stays.
void TMainForm::LoadSettings() {
  // An unreadable file gives the defaults, as a missing one does; it is left as it is.
  if (!Configuration->ReadProblem().empty())
    std::fprintf(stderr, "lorvane: %s\n", Configuration->ReadProblem().c_str());
  TWindowState state;
  state.Tempo = FPreview->Tempo();
  state.Pitch = FPreview->Pitch();
  state.FineTune = FPreview->FineTune();
  state.SectionBegin = FPreview->GetSectionBeginSeconds();
  state.SectionEnd = FPreview->GetSectionEndSeconds();
  state.DirAsSource = FConversion->OutputAsSource();
  state.Dir = FConversion->OutputFolder();
  state.RepeatType = FPreview->RepeatIndex();
  state.Geometry = WindowGeometry();
  std::exception_ptr error;
  try {
    RestoreWindowState(*Configuration, state);
  } catch (...) {
    error = std::current_exception();
  }

  // The rows show at once and are measured apart: files not there keep their rows,
  // greyed; files that no longer open are left out.
  try {
    FFileList->AddStoredFiles(std::move(state.Files));
  } catch (const std::exception&) {
  }
  FPreview->SetTempo(state.Tempo);
  FConversion->SetOutputAsSource(state.DirAsSource);
  FConversion->SetOutputFolder(state.Dir);
  FPreview->SetRepeatIndex(state.RepeatType);
  FPreview->SetPitch(state.Pitch);
  FPreview->SetFineTune(state.FineTune);
  FPreview->SetSectionSeconds(state.SectionBegin, state.SectionEnd);
  // After the tempo: a trainer stored on moves it to its start.
  FPractice->LoadSettings();
  ApplyWindowGeometry(state.Geometry);
  // An option, not the window's state: it always reads (an unknown value as the default).
  ApplySoundQuality();
  if (error) std::rethrow_exception(error);

  FConversion->radioOutAsSourceClick();
}

void TMainForm::SaveSettings() {
  if (!Configuration) return;
  TWindowState state;
  state.Files = FFileList->StoredFiles();
  state.Tempo = FPreview->Tempo();
  state.Pitch = FPreview->Pitch();
  state.FineTune = FPreview->FineTune();
  state.SectionBegin = FPreview->GetSectionBeginSeconds();
  state.SectionEnd = FPreview->GetSectionEndSeconds();
  state.DirAsSource = FConversion->OutputAsSource();
  state.Dir = FConversion->OutputFolder();
  state.RepeatType = FPreview->RepeatIndex();
  state.Geometry = WindowGeometry();
  // No box while closing, but a word where one can be read; the file stays whole.
  if (!StoreWindowState(*Configuration, state))
    std::fprintf(stderr, "lorvane: %s\n", Configuration->SaveProblem().c_str());
}

TWindowGeometry TMainForm::WindowGeometry() const {
  TWindowGeometry result;
  // The frame's corner and the inside's size, as move() and resize() take them; a
  // maximized window stores the place it goes back to.
  const QPoint frameCorner = pos() - geometry().topLeft();
  const QRect inside = isMaximized() ? normalGeometry() : geometry();
  result.Place = {inside.left() + frameCorner.x(), inside.top() + frameCorner.y(), inside.width(),
                  inside.height()};
  result.Maximized = isMaximized();
  result.WaveformHeight = FShown ? waveform->height() : FWaveformHeight;
  const QHeaderView* header = lvSourceFile->header();
  for (int column = 0; column < header->count(); ++column) {
    // A stretched column's width follows the window; a hidden one has none to tell (0),
    // but takes its stored width for when it shows.
    if (header->sectionResizeMode(column) != QHeaderView::Interactive) continue;
    result.Columns.push_back({ColumnName(lvSourceFile, column),
                              header->isSectionHidden(column) ? 0 : header->sectionSize(column)});
  }
  return result;
}

void TMainForm::ApplyWindowGeometry(const TWindowGeometry& geometry) {
  const TWindowRect& place = geometry.Place;
  // In 64 bits: the stored numbers may be anything.
  const auto middle = [](int32_t start, int32_t size) {
    return static_cast<int>(std::clamp<int64_t>(int64_t{start} + size / 2, INT_MIN, INT_MAX));
  };
  const QScreen* screen = QGuiApplication::screenAt(
      QPoint(middle(place.Left, place.Width), middle(place.Top, place.Height)));
  if (!screen) screen = QGuiApplication::primaryScreen();
  TWindowRect fitted = place;
  if (screen) {
    const QRect room = screen->availableGeometry();
    fitted = FitOntoScreen(place, {room.left(), room.top(), room.width(), room.height()});
  }
  resize(fitted.Width, fitted.Height);
  move(fitted.Left, fitted.Top);
  if (geometry.Maximized) setWindowState(windowState() | Qt::WindowMaximized);

  // The group is the waveform plus rows of a fixed height; the splitter keeps the group's
  // share when the window is resized.
  const int rows = gBoxPlayback->sizeHint().height() - PreferredHeight(waveform);
  FWaveformHeight = std::min(geometry.WaveformHeight, QWIDGETSIZE_MAX);
  Splitter1->setSizes({rows + FWaveformHeight, 1});

  QHeaderView* header = lvSourceFile->header();
  for (const TColumnWidth& width : geometry.Columns)
    if (width.Width > 0)
      for (int column = 0; column < header->count(); ++column)
        if (ColumnName(lvSourceFile, column) == width.Name &&
            header->sectionResizeMode(column) == QHeaderView::Interactive)
          header->resizeSection(column, width.Width);
}

// The shell's Help item; the other handlers are the controllers'.

void TMainForm::miOnlineManual1Click() {
  OpenHelpFile(HelpFilePath());
}
