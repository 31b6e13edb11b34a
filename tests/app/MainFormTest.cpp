/*
 * Checks the main window made by TApplicationWindows. The checks cover the dialogs it creates and
 * their order, the stopped look of the transport after creation, the caption and sizes set on
 * showing, and the release of the audio output on every way of closing. They also cover the menus
 * with their shortcuts, the captions and hints of the controls, the faded look of disabled
 * controls, status bar hints, and the Options and About windows. Each test makes its own
 * TApplicationWindows, so no window state carries from one test into the next. Find, Ink and
 * HasBlue are the shared helpers: Find looks controls up by object name, and the other two judge a
 * widget by the pixels of its rendered picture.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEnterEvent>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <cstdlib>
#include <functional>

#include "about/ui/AboutBox.h"
#include "app/ApplicationWindows.h"
#include "app/MainForm.h"
#include "audio/AudioLibrary.h"
#include "playback/ui/PreviewController.h"
#include "settings/ui/OptionsForm.h"

namespace {

// Looks a control up by object name, records a failure that names the missing control, and still
// returns the null pointer so the caller can skip it, as the caption loop does.
template <typename T>
T* Find(const QWidget& form, const char* name) {
  T* child = form.findChild<T*>(name);
  EXPECT_TRUE(child) << name;
  return child;
}

TEST(Startup, WindowsAreMadeInOrderAfterTheMainWindowsOwnCreation) {
  TApplicationWindows windows;
  TMainForm& form = windows.MainForm();
  QStringList dialogs;
  // children() lists the direct children in the order they were made, so the list of
  // "objectName:windowTitle" pairs shows the order in which the dialogs were created.
  for (QObject* child : form.children())
    if (auto* dialog = qobject_cast<QDialog*>(child))
      dialogs << dialog->objectName() + ":" + dialog->windowTitle();
  EXPECT_EQ(dialogs, (QStringList{"PracticeForm:Loop Options", "ProgressForm:Converting",
                                  "WaitingDialog:Adding files...", "AboutBox:About",
                                  "OptionsForm:Options"}));

  // The stopped look of the transport, set during the creation.
  EXPECT_FALSE(Find<QToolButton>(form, "btnPlay")->isEnabled());
  EXPECT_FALSE(Find<QToolButton>(form, "btnStop")->isEnabled());
  EXPECT_FALSE(Find<QSlider>(form, "trackbarPosition")->isEnabled());
  EXPECT_TRUE(Find<QLabel>(form, "lbPlayTimeCurrent")->isHidden());
  EXPECT_TRUE(Find<QToolButton>(form, "btnPause")->isHidden());
  // The section can be set and played while stopped; only the keys that take the
  // position wait for a file open.
  for (const char* name : {"btnPlaySection", "edtBegin", "edtEnd", "cbRepeat", "lbSectionLength"})
    EXPECT_TRUE(Find<QWidget>(form, name)->isEnabled()) << name;
  // The two buttons that take the current play position stay disabled until a file is open.
  for (const char* name : {"btnSetBegin", "btnSetEnd"})
    EXPECT_FALSE(Find<QWidget>(form, name)->isEnabled()) << name;
  // The menu entry that sets the begin point follows its button, while moving the begin point
  // later is allowed even when stopped.
  EXPECT_FALSE(Find<QAction>(form, "miSetBegin")->isEnabled());
  EXPECT_TRUE(Find<QAction>(form, "miBeginLater")->isEnabled());
  EXPECT_EQ(Find<QLabel>(form, "lbSectionLength")->text(), "No section");
  EXPECT_EQ(Find<QComboBox>(form, "cbRepeat")->currentText(), "No repeat");
  // The player's repeat mode has to match the "No repeat" shown in the combo box, so the combo box
  // and the preview start out in step.
  EXPECT_EQ(form.Preview().GetRepeatMode(), rmNone);
}

TEST(Startup, EveryShowingTakesTheCaptionFromTheStringTable) {
  TApplicationWindows windows;
  TMainForm& form = windows.MainForm();
  // The title is changed before the window is shown, so the check below proves that showing the
  // window sets the caption again.
  form.setWindowTitle("something else");
  form.show();
  EXPECT_EQ(form.windowTitle(), "Lorvane");
  EXPECT_GE(form.minimumWidth(), 676);
  EXPECT_GE(form.minimumHeight(), 430);
  EXPECT_EQ(form.minimumSize(), QSize(676, 430));
  // The window opens at its minimum width of 676 but 51 pixels taller than its minimum height of
  // 430.
  EXPECT_EQ(form.size(), QSize(676, 481));
}

// Counts the close requests that reach the window; each one runs its close handler.
class TCloseCounter : public QObject {
 public:
  // The filter is installed on the window as soon as the counter is made, so a counter has to be
  // made before the close it is meant to see.
  explicit TCloseCounter(QWidget* w) { w->installEventFilter(this); }
  int Closes = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Close) ++Closes;
    // Returning false lets every close event go on to the window, so its close handler still runs
    // while it is counted.
    return false;
  }
};

TEST(Shutdown, EveryWayOfClosingReleasesTheAudioLibrary) {
  const std::pair<const char*, std::function<void(TMainForm&)>> ways[] = {
      {"menu Exit", [](TMainForm& f) { f.findChild<QAction*>("miExit")->trigger(); }},
      {"close()", [](TMainForm& f) { f.close(); }},
      {"Alt+F4", [](TMainForm& f) { QTest::keyClick(&f, Qt::Key_F4, Qt::AltModifier); }},
  };
  for (const auto& [name, closeIt] : ways) {
    // Each way of closing gets a fresh set of windows, so the audio output is opened again for
    // every row.
    TApplicationWindows windows;
    TMainForm& form = windows.MainForm();
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form, 30000)) << name;
    // The output must exist before the window closes, or the null check after the close would
    // prove nothing.
    ASSERT_NE(AudioGetOutput(), nullptr) << name;  // the dummy device opens
    TCloseCounter counter(&form);
    closeIt(form);
    // Exactly one close event is expected: a way of closing that sends two, or that hides the
    // window without one, fails here.
    EXPECT_EQ(counter.Closes, 1) << name;
    EXPECT_FALSE(form.isVisible()) << name;
    EXPECT_EQ(AudioGetOutput(), nullptr) << name;
  }
}

TEST(MainWindow, MenusHaveEveryItemWithCaptionAndShortcut) {
  TApplicationWindows windows;
  TMainForm& form = windows.MainForm();
  // Turns each action into "objectName caption shortcut", using "-" as the caption of a separator
  // and leaving the shortcut out when there is none, so "N3 &Remove Del" is the Remove entry bound
  // to Delete.
  auto describe = [](const QMenu* menu) {
    QStringList items;
    for (const QAction* a : menu->actions()) {
      QString text = a->objectName() + " " + (a->isSeparator() ? "-" : a->text());
      if (!a->shortcut().isEmpty()) text += " " + a->shortcut().toString();
      items << text;
    }
    return items;
  };
  QStringList menus;
  for (const QAction* a : form.menuBar()->actions())
    menus << a->menu()->objectName() + " " + a->text();
  EXPECT_EQ(menus, (QStringList{"N1 &File", "tempo1 &Tempo", "P1 &Playback", "N6 &Help"}));
  EXPECT_EQ(
      describe(Find<QMenu>(form, "N1")),
      (QStringList{"miAddFile &Add Files", "AddFolder1 Add &Folder", "N3 &Remove Del",
                   "ClearC1 &Clear", "N9 -", "Convert1 &Save As", "miSaveSection Save Sec&tion As…",
                   "miSaveLoopAs Save Loo&p As…", "N4 -", "miExit E&xit"}));
  EXPECT_EQ(
      describe(Find<QMenu>(form, "tempo1")),
      (QStringList{"miDecrease1 &Decrease F7", "miIncrease1 &Increase F8", "miReset1 &Reset F9"}));
  EXPECT_EQ(describe(Find<QMenu>(form, "P1")),
            (QStringList{"miPlay1 &Play F2",
                         "miPause1 P&ause F3",
                         "miStop1 &Stop F4",
                         "N2 -",
                         "miRewind1 Rewind F5",
                         "miForward1 Forward F6",
                         "N10 -",
                         "miPlayPause Play/Pa&use Space",
                         "miPlaySection Play Se&ction Shift+Space",
                         "miSetBegin Set &Begin [",
                         "miSetEnd Set &End ]",
                         "miMoveBeginAction &Move Begin",
                         "miMoveEndAction Move E&nd",
                         "N11 -",
                         "miTempoUp1 Tempo +1% Ctrl+Up",
                         "miTempoDown1 Tempo -1% Ctrl+Down",
                         "miPitchUp1 Pitch +1 Semitone Ctrl+Alt+Up",
                         "miPitchDown1 Pitch -1 Semitone Ctrl+Alt+Down",
                         "N12 -",
                         "miLoopOptions &Loop Options…",
                         "miSpeedTrainer Speed &Trainer",
                         "miTapTempo Tap the Bea&t T",
                         "N13 -",
                         "miSaveLoop Save &Loop Ctrl+L",
                         "miChooseLoopAction C&hoose Loop",
                         "miAddMarker Add Mar&ker M",
                         "miPrevMarker Previous Marker ,",
                         "miNextMarker Next Marker .",
                         "miZoomAction &Zoom"}));
  QStringList loopKeys;
  // For i = 1 this gives "miLoop1 Loop 1 1": object name, caption, and the digit key as its
  // shortcut.
  for (int i = 1; i <= 9; ++i) loopKeys << QString("miLoop%1 Loop %1 %1").arg(i);
  EXPECT_EQ(describe(Find<QMenu>(form, "miChooseLoop")), loopKeys);
  EXPECT_EQ(
      describe(Find<QMenu>(form, "miMoveBegin")),
      (QStringList{"miBeginEarlier 1 s Earlier Ctrl+Left", "miBeginLater 1 s Later Ctrl+Right",
                   "miBeginEarlierFine 0.1 s Earlier Alt+Left",
                   "miBeginLaterFine 0.1 s Later Alt+Right"}));
  EXPECT_EQ(describe(Find<QMenu>(form, "miMoveEnd")),
            (QStringList{"miEndEarlier 1 s Earlier Ctrl+Shift+Left",
                         "miEndLater 1 s Later Ctrl+Shift+Right",
                         "miEndEarlierFine 0.1 s Earlier Alt+Shift+Left",
                         "miEndLaterFine 0.1 s Later Alt+Shift+Right"}));
  EXPECT_EQ(Find<QAction>(form, "miRewind1")->statusTip(), "Rewind 5 seconds");
  EXPECT_EQ(Find<QAction>(form, "miForward1")->statusTip(), "Forward 5 seconds");
  EXPECT_EQ(describe(Find<QMenu>(form, "miZoom")),
            (QStringList{"miZoomIn Zoom &In Ctrl+=", "miZoomOut Zoom &Out Ctrl+-",
                         "miZoomSection Zoom to &Section Z", "miZoomAll &Whole File Shift+Z"}));
  // describe shows only the first shortcut, so the second key bound to Zoom In is checked by
  // count.
  EXPECT_EQ(Find<QAction>(form, "miZoomIn")->shortcuts().size(), 2);
  EXPECT_EQ(describe(Find<QMenu>(form, "N6")),
            (QStringList{"miOnlineManual1 &Online Manual F1", "N8 -", "miAbout &About"}));
  EXPECT_EQ(describe(Find<QMenu>(form, "PopupMenu1")),
            (QStringList{"pmiPlay1 Play", "N5 -", "pmiRemove1 Remove", "pmiClear1 Clear", "N7 -",
                         "pmiConvertselectedfiles1 Save selected files as mp3",
                         "pmiConvertall1 Save all files as mp3"}));
}

TEST(MainWindow, ControlsCarryTheirCaptionsAndHints) {
  TApplicationWindows windows;
  TMainForm& form = windows.MainForm();
  const struct {
    const char* Name;
    const char* Caption;
    const char* Hint;
  } controls[] = {
      {"btnAddFile", "Add Files", "Add Files"},
      {"btnAddFolder", "Add Folder", "Add Folder"},
      {"btnRemove", "Remove", "Remove selected file"},
      {"btnClear", "Clear", "Remove all files from list below"},
      {"SpeedButton1", nullptr, "Reset to 0%"},
      {"SpeedButton2", nullptr, "Reset to 0%"},
      {"btnPlay", nullptr, "Play/Pause"},
      {"btnPause", nullptr, "Play/Pause"},
      {"btnStop", nullptr, "Stop"},
      {"btnPlaySection", "Play Section", "Play from Begin to End"},
      {"btnSetBegin", nullptr, "Set begin time"},
      {"btnSetEnd", nullptr, "Set end time"},
      {"btnLoopOptions", "Loop…", "Loop options: pause, count-in, speed trainer"},
      {"btnConvert", "Save As", "Change tempo and Save all files as mp3"},
      {"radioOutAsSource", "Output folder same as source", nullptr},
      {"radioToNew", "To:", nullptr},
      {"btnChooseOutFolder", "Choose", nullptr},
      {"btnOpenOutFolder", "Open", nullptr},
      {"btnOptions", "Options", nullptr},
  };
  // A null Caption or Hint in the table skips that check, which lets buttons that show only an
  // icon be checked for their hint alone.
  for (const auto& c : controls) {
    auto* button = Find<QAbstractButton>(form, c.Name);
    // A missing control has already been recorded as a failure by Find, so the remaining rows are
    // still checked.
    if (!button) continue;
    if (c.Caption) {
      EXPECT_EQ(button->text(), c.Caption) << c.Name;
    }
    if (c.Hint) {
      EXPECT_EQ(button->toolTip(), c.Hint) << c.Name;
      // The hint must sit in both the tool tip and the status tip, because the status bar shows
      // the status tip of the control under the pointer.
      EXPECT_EQ(button->statusTip(), c.Hint) << c.Name;
    }
  }
  EXPECT_EQ(Find<QGroupBox>(form, "gBoxTempo")->title(), "Tempo(Speed)");
  EXPECT_EQ(Find<QGroupBox>(form, "gBoxPitch")->title(), "Pitch");
  EXPECT_EQ(Find<QGroupBox>(form, "gBoxPlayback")->title(), "Play");
  EXPECT_EQ(Find<QLabel>(form, "lbTempo")->text(), "+0%");
  EXPECT_EQ(Find<QLabel>(form, "lbPitch")->text(), "+0 semitones");
  EXPECT_EQ(Find<QLineEdit>(form, "edtBegin")->displayText(), "00:00.00");
  EXPECT_EQ(Find<QLineEdit>(form, "edtEnd")->toolTip(), "End time");
  auto* tempo = Find<QSlider>(form, "trackbarTempo");
  // Tempo runs from -50 to +50 in page steps of 5, and is shown as "+0%" at the centre.
  EXPECT_EQ(std::make_tuple(tempo->minimum(), tempo->maximum(), tempo->pageStep()),
            std::make_tuple(-50, 50, 5));
  auto* pitch = Find<QSlider>(form, "trackbarPitch");
  EXPECT_EQ(std::make_tuple(pitch->minimum(), pitch->maximum(), pitch->pageStep()),
            std::make_tuple(-10, 10, 1));
  auto* position = Find<QSlider>(form, "trackbarPosition");
  // The position slider has 201 steps from 0 to 200, independent of the length of the file.
  EXPECT_EQ(std::make_tuple(position->minimum(), position->maximum(), position->pageStep()),
            std::make_tuple(0, 200, 5));
  // The repeat box has four entries, and index 0 is "No repeat", as the start-up test expects.
  EXPECT_EQ(Find<QComboBox>(form, "cbRepeat")->count(), 4);
  EXPECT_TRUE(Find<QRadioButton>(form, "radioOutAsSource")->isChecked());
  EXPECT_FALSE(Find<QLineEdit>(form, "edtOutFolder")->isEnabled());
  EXPECT_FALSE(Find<QPushButton>(form, "btnChooseOutFolder")->isEnabled());

  auto* list = Find<QTreeView>(form, "lvSourceFile");
  const auto header = [&](int column) {
    return list->model()->headerData(column, Qt::Horizontal).toString();
  };
  // The first column has an empty header, so only the second and third name their contents.
  EXPECT_EQ(QStringList({header(0), header(1), header(2)}), (QStringList{"", "File", "Duration"}));
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(list->toolTip(), "Righ click show popup menu");
  EXPECT_EQ(Find<QWidget>(form, "Panel1")->height(), 62);
}

// How much a widget's picture differs from its background (its corner pixel).
double Ink(QWidget* widget) {
  // Converting to RGB32 makes pixel() return comparable values whatever format the grab used, and
  // the corner pixel is taken to be the background.
  const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRgb background = image.pixel(0, 0);
  double ink = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      // Each pixel adds the sum of its channel differences from the background: (10, 20, 30)
      // against a black background adds 60. A picture of one colour scores 0.
      ink += std::abs(qRed(p) - qRed(background)) + std::abs(qGreen(p) - qGreen(background)) +
             std::abs(qBlue(p) - qBlue(background));
    }
  return ink;
}

bool HasBlue(QWidget* widget) {
  const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      // A pixel counts as blue only when blue exceeds both red and green by more than 80: (20, 90,
      // 200) counts, while any grey never does.
      if (qBlue(p) > qRed(p) + 80 && qBlue(p) > qGreen(p) + 80) return true;
    }
  return false;
}

// A button that cannot be pressed is plainly fainter than when it can; the blue Options
// link turns grey while the window is disabled (as during a run).
TEST(MainWindow, DisabledButtonsAndTheOptionsLinkLookDisabled) {
  TApplicationWindows windows;
  TMainForm& form = windows.MainForm();
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, 30000));
  // Each button starts disabled, is measured, and is then enabled and measured again, so both
  // pictures have the same size and background.
  for (const char* name : {"btnPlay", "btnStop", "btnSetBegin", "btnSetEnd"}) {
    SCOPED_TRACE(name);
    auto* button = Find<QToolButton>(form, name);
    ASSERT_FALSE(button->isEnabled());
    const double disabled = Ink(button);
    button->setEnabled(true);
    const double enabled = Ink(button);
    // Ink has to be above zero while enabled, or the half-ratio check below would say nothing.
    EXPECT_GT(enabled, 0);
    EXPECT_LT(disabled, 0.5 * enabled);
  }

  auto* options = Find<QToolButton>(form, "btnOptions");
  EXPECT_TRUE(HasBlue(options));
  // Disabling the window disables its children, so the link is painted again in its disabled
  // colours, and enabling it again must bring the blue back.
  form.setEnabled(false);
  EXPECT_FALSE(HasBlue(options));
  form.setEnabled(true);
  EXPECT_TRUE(HasBlue(options));
}

TEST(MainWindow, TheStatusBarShowsTheHintOfTheControlUnderThePointer) {
  TApplicationWindows windows;
  TMainForm& form = windows.MainForm();
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, 30000));
  auto* remove = Find<QToolButton>(form, "btnRemove");
  const QPointF inside(5, 5);
  // The enter event is sent straight to the button with its local, window and global positions all
  // taken from the same point, so no real pointer or window manager is needed.
  QEnterEvent enter(inside, remove->mapTo(&form, inside), remove->mapToGlobal(inside));
  QCoreApplication::sendEvent(remove, &enter);
  EXPECT_EQ(Find<QStatusBar>(form, "StatusBar1")->currentMessage(), "Remove selected file");
}

TEST(MainWindow, OptionsAndAboutShowTheirWindows) {
  TApplicationWindows windows;
  TMainForm& form = windows.MainForm();
  form.show();
  QDialog* shown = nullptr;
  auto closeWhenShown = [&](QDialog* dialog) {
    // The zero-delay timer fires once an event loop runs, with the dialog as its context. It
    // records the dialog only if it is visible at that moment and then rejects it, so the trigger
    // or click below returns without a user.
    QTimer::singleShot(0, dialog, [&shown, dialog] {
      if (dialog->isVisible()) shown = dialog;
      dialog->reject();
    });
  };
  closeWhenShown(&windows.AboutBox());
  Find<QAction>(form, "miAbout")->trigger();
  // shown stays null if the action never made the About box visible, so this fails rather than
  // hanging.
  EXPECT_EQ(shown, &windows.AboutBox());
  closeWhenShown(&windows.OptionsForm());
  Find<QToolButton>(form, "btnOptions")->click();
  EXPECT_EQ(shown, &windows.OptionsForm());
}

}  // namespace
