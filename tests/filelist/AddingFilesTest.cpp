// Clicks reach a window as the window system's would, through its checks.
#define QTEST_QPA_MOUSE_HANDLING

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <csignal>
#include <cstdio>
#include <functional>

#include "MainFormFixture.h"
#include "filelist/FolderScan.h"
#include "filelist/ui/WaitingDialog.h"
#include "settings/Configuration.h"
#include "support/Drop.h"

namespace fs = std::filesystem;

namespace {

using TAddingFilesTest = TMainFormTest;

QString Name(const QString& path) {
  return path.mid(path.lastIndexOf('/') + 1);
}

QStringList Names(const QStringList& paths) {
  QStringList names;
  for (const QString& p : paths) names << Name(p);
  return names;
}

// Paths one a line, readable when a comparison fails.
std::string Lines(const QStringList& paths) {
  return paths.join('\n').toStdString();
}

// A folder of one-second tones, in name order, several times more than a scan keeps
// waiting for the list: a scan of it still runs when the list has its first rows, however
// fast or busy the machine.
QStringList ManyTones(const TTempDir& dir, const std::string& folder) {
  // Links to one copy beside the folder: quick to make, each a file of its own name.
  const std::string source = dir / "source.wav";
  fs::copy_file(ToneFixture("tone-1s.wav", 1.0), source);
  QStringList paths;
  for (size_t i = 0; i < 4 * TFolderScan::MaxWaiting; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/t%04zu.wav", i);
    const std::string path = dir / folder + name;
    if (i == 0) fs::create_directories(fs::path(path).parent_path());
    fs::create_hard_link(source, path);
    paths << QString::fromStdString(path);
  }
  return paths;
}

// Runs `action` once, on the event loop, when the first row comes in.
void AtFirstRow(QAbstractItemView& list, QObject& context, std::function<void()> action) {
  auto done = std::make_shared<bool>(false);
  QObject::connect(list.model(), &QAbstractItemModel::rowsInserted, &context, [=, &context] {
    if (*done) return;
    *done = true;
    QTimer::singleShot(0, &context, action);
  });
}

TEST_F(TAddingFilesTest, AFolderScanAddsOwnFilesFirstThenSubFoldersSilentlySkippingBadOnes) {
  TTempDir dir;
  Tone(dir / "top.wav");
  WriteFile(dir / "corrupt.mp3", "no audio here");
  WriteFile(dir / "readme.txt", "text");
  Tone(dir / "Sub/mid.wav");
  Tone(dir / "Sub/Deeper/low.WAV");
  fs::create_directory_symlink("../..", dir.Path() / "Sub/Deeper/up");
  // The scan runs under the waiting dialog, which shows only when the batch outlasts its
  // delay: the delay runs while files come in, and nothing of it is left afterwards.
  TWaitingDialog& waiting = Windows.WaitingDialog();
  const QTimer& delay = *waiting.findChild<QTimer*>("Timer1");
  bool delayedWhileScanning = true;
  QObject::connect(ListView.model(), &QAbstractItemModel::rowsInserted, &Form, [&] {
    delayedWhileScanning = delayedWhileScanning && waiting.IsWaiting() &&
                           (delay.isActive() ? delay.interval() == 500 : waiting.isVisible());
  });

  Form.FileList().ScanFolder(QString::fromStdString(dir.Path().string()));
  EXPECT_EQ(Names(Paths()), (QStringList{"top.wav", "mid.wav", "low.WAV"}));
  EXPECT_EQ(Paths()[2], QString::fromStdString(dir / "Sub/Deeper/low.WAV"));
  EXPECT_TRUE(Messages.Messages.empty());
  EXPECT_TRUE(delayedWhileScanning);
  EXPECT_FALSE(delay.isActive());
  EXPECT_FALSE(waiting.isVisible());
  EXPECT_FALSE(waiting.IsWaiting());
  EXPECT_TRUE(ListView.updatesEnabled());

  const size_t before = List.Count();
  TTempDir empty;
  WriteFile(empty / "only.txt", "");
  Form.FileList().ScanFolder(QString::fromStdString(empty.Path().string()));
  EXPECT_EQ(static_cast<size_t>(List.Count()), before);
  EXPECT_TRUE(Messages.Messages.empty());
}

// The user's locale orders a scanned folder: numbers by value, letters by its collation.
TEST_F(TAddingFilesTest, AFolderScanFollowsTheUsersLocale) {
  TTempDir dir;
  for (const char* name : {"Zzz.wav", "Ölberg.wav", "Ärger.wav", "track10.wav", "track2.wav"})
    Tone(dir / name);
  struct TDefaultLocale {
    ~TDefaultLocale() { QLocale::setDefault(QLocale::system()); }
  } restore;
  const auto scan = [&](const char* locale) {
    QLocale::setDefault(QLocale(locale));
    Form.FileList().ClearList();
    Form.FileList().ScanFolder(QString::fromStdString(dir.Path().string()));
    return Names(Paths());
  };
  EXPECT_EQ(scan("de_DE"),
            (QStringList{"Ärger.wav", "Ölberg.wav", "track2.wav", "track10.wav", "Zzz.wav"}));
  EXPECT_EQ(scan("sv_SE"),
            (QStringList{"track2.wav", "track10.wav", "Zzz.wav", "Ärger.wav", "Ölberg.wav"}));
}

// `lorvane FILE…`: the files named are added after the rows already listed, a relative
// name from the current folder and a folder scanned, and the first of them is chosen.
TEST_F(TAddingFilesTest, FilesNamedAtStartAreAddedAndTheFirstChosen) {
  TTempDir dir;
  const QString listed = Tone(dir / "listed.wav");
  Form.FileList().AddPaths({listed});
  List.SetSelected(0, true);
  List.SetFocused(0);
  Tone(dir / "named.wav");
  Tone(dir / "Folder/inner.wav");
  const QString current = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.Path().string())));
  Form.FileList().OpenFiles({"named.wav", "Folder", "missing.wav"});
  QDir::setCurrent(current);
  EXPECT_EQ(Names(Paths()), (QStringList{"listed.wav", "named.wav", "inner.wav"}));
  EXPECT_EQ(Paths()[1].toStdString(), dir / "named.wav");
  EXPECT_EQ(List.Focused(), 1);
  EXPECT_EQ(List.SelectedRows(), std::vector<int>{1});
  ASSERT_EQ(Messages.Messages.size(), 1u);  // the one that does not open, as a drop says
  EXPECT_EQ(Messages.Messages[0].Caption, "Error occur while open file");

  // None that can be added: the choice stays where it was.
  Form.FileList().OpenFiles({QString::fromStdString(dir / "readme.txt")});
  EXPECT_EQ(List.Focused(), 1);
  EXPECT_EQ(List.Count(), 3);
}

TEST_F(TAddingFilesTest, DroppedFilesAndFoldersAreAddedInOrderAndOtherTypesIgnored) {
  TTempDir dir;
  const QString a = Tone(dir / "a.wav");
  Tone(dir / "Folder/f1.wav");
  Tone(dir / "Folder/Inner/f2.wav");
  WriteFile(dir / "b.txt", "text");
  const QString capitals = Tone(dir / "C.WAV");
  const QString missing = QString::fromStdString(dir / "gone.wav");

  DropFiles(ListView.viewport(), {a, QString::fromStdString(dir / "Folder"),
                                  QString::fromStdString(dir / "b.txt"), capitals});
  EXPECT_EQ(Names(Paths()), (QStringList{"a.wav", "f1.wav", "f2.wav", "C.WAV"}));
  EXPECT_EQ(Rows()[3], "4 C.WAV 00:01");
  EXPECT_TRUE(Messages.Messages.empty());
  EXPECT_TRUE(!List.AnySelected());

  // A supported name that does not open is reported, unlike a scan's.
  DropFiles(ListView.viewport(), {missing});
  ASSERT_EQ(Messages.Messages.size(), 1u);
  EXPECT_EQ(Messages.Messages[0].Caption, "Error occur while open file");
  EXPECT_EQ(List.Count(), 4);
}

// Abort in the middle of a scan: the rows found so far stay, in name order, the file at
// hand among them; the dropped paths after the folder are not taken.
TEST_F(TAddingFilesTest, AbortEndsTheScanKeepingTheRowsFoundAndSkipsLaterPaths) {
  TTempDir dir;
  const QStringList many = ManyTones(dir, "Many");
  const QString later = Tone(dir / "later.wav");
  TWaitingDialog& waiting = Windows.WaitingDialog();
  // When the first row comes in, the user presses Abort in the (by now shown) dialog.
  bool pressed = false;
  AtFirstRow(ListView, waiting, [&] {
    pressed = true;
    waiting.show();
    waiting.findChild<QPushButton*>("btnCancel")->click();
  });
  Form.FileList().AddPaths({QString::fromStdString(dir / "Many"), later});
  EXPECT_TRUE(pressed);
  EXPECT_GE(List.Count(), 1);
  EXPECT_LT(List.Count(), many.size());
  EXPECT_EQ(Lines(Paths()), Lines(many.mid(0, List.Count())));
  EXPECT_FALSE(Paths().contains(later));
  EXPECT_FALSE(waiting.isVisible());
  EXPECT_FALSE(Form.FileList().IsScanning());
  EXPECT_TRUE(Messages.Messages.empty());
}

// Files dropped while a scan runs, before its dialog blocks the window, are refused: they
// neither mix into the rows of the scan nor end it.
TEST_F(TAddingFilesTest, ADropWhileAScanRunsIsRefused) {
  TTempDir dir;
  const QStringList many = ManyTones(dir, "Many");
  const QString dropped = Tone(dir / "dropped.wav");
  TWaitingDialog& waiting = Windows.WaitingDialog();
  bool scanning = false;
  AtFirstRow(ListView, waiting, [&] {
    DropFiles(ListView.viewport(), {dropped});
    scanning = Form.FileList().IsScanning() && waiting.IsWaiting();
    waiting.show();
    waiting.findChild<QPushButton*>("btnCancel")->click();
  });
  Form.FileList().ScanFolder(QString::fromStdString(dir / "Many"));
  EXPECT_TRUE(scanning);
  EXPECT_FALSE(Paths().contains(dropped));
  EXPECT_EQ(Lines(Paths()), Lines(many.mid(0, List.Count())));

  DropFiles(ListView.viewport(), {dropped});
  EXPECT_EQ(Paths().last(), dropped);
}

// While the dialog is up, the main window takes no input; Abort, clicked, still works,
// and afterwards the window takes input again. So also when the dialog was already shown,
// without blocking, when the scan began (after a warning box of a dropped file, say).
TEST_F(TAddingFilesTest, WhileAScanRunsOnlyTheWaitingDialogTakesInput) {
  TTempDir dir;
  const QStringList many = ManyTones(dir, "Many");
  Form.show();
  TWaitingDialog& waiting = Windows.WaitingDialog();
  auto* clear = Form.findChild<QToolButton*>("btnClear");
  auto* abort = waiting.findChild<QPushButton*>("btnCancel");
  ASSERT_TRUE(clear && abort);
  for (const bool shownBefore : {false, true}) {
    SCOPED_TRACE(shownBefore ? "dialog shown before the scan" : "dialog shown by its delay");
    if (shownBefore) {
      waiting.StartWaiting(500);
      waiting.show();
      ASSERT_TRUE(Form.isEnabled());
    }
    bool blocked = false;
    int rowsBefore = -1;
    int rowsAfter = -1;
    AtFirstRow(ListView, waiting, [&] {
      if (!shownBefore) waiting.Timer1Timer();  // the dialog's delay is over
      blocked = waiting.isVisible() && waiting.isEnabled() && !Form.isEnabled();
      rowsBefore = List.Count();
      QTest::mouseClick(clear, Qt::LeftButton);
      rowsAfter = List.Count();
      QTest::mouseClick(abort, Qt::LeftButton);
    });
    Form.FileList().ScanFolder(QString::fromStdString(dir / "Many"));
    EXPECT_TRUE(blocked);
    EXPECT_GE(rowsBefore, 1);
    EXPECT_EQ(rowsAfter, rowsBefore);
    // Abort ended the scan before its end.
    EXPECT_LT(List.Count(), many.size());
    EXPECT_EQ(Lines(Paths()), Lines(many.mid(0, List.Count())));
    EXPECT_FALSE(waiting.isVisible());
    EXPECT_TRUE(Form.isEnabled());

    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(List.Count(), 0);
  }
}

// Closing the window in the middle of a scan, by whatever way: the scan stops, the window
// closes, and the settings file holds every row found, in order.
// A settings file of the test's own, in place before the window is made, which restores
// from it, and gone with the test, so no later window restores the rows stored here.
class TOwnSettings {
 protected:
  TOwnSettings() { Configuration = std::make_unique<TConfiguration>(Settings); }
  ~TOwnSettings() { Configuration.reset(); }
  TTempDir SettingsDir;
  const std::string Settings = SettingsDir / "options.ini";
};

class TCloseDuringScanTest : protected TOwnSettings,
                             public TMainFormTest,
                             public testing::WithParamInterface<int> {};

TEST_P(TCloseDuringScanTest, StopsTheScanAndStoresEveryRowFound) {
  const std::vector<std::function<void(TMainForm&)>> closers{
      [](TMainForm& form) { form.windowHandle()->close(); },  // the close box
      [](TMainForm& form) { form.close(); },                  // Alt+F4, Exit
      [](TMainForm& form) { form.EndBySignal(SIGTERM); },
  };
  TTempDir dir;
  const QStringList many = ManyTones(dir, "Many");
  Form.show();
  // The window is closed while the dialog is up and the window takes no input.
  bool blocked = false;
  AtFirstRow(ListView, Form, [&, close = closers.at(static_cast<size_t>(GetParam()))] {
    Windows.WaitingDialog().Timer1Timer();
    blocked = !Form.isEnabled();
    close(Form);
  });
  Form.FileList().ScanFolder(QString::fromStdString(dir / "Many"));
  EXPECT_TRUE(blocked);
  EXPECT_FALSE(Form.isVisible());
  EXPECT_FALSE(Form.FileList().IsScanning());
  EXPECT_FALSE(Windows.WaitingDialog().isVisible());
  EXPECT_GE(List.Count(), 1);
  EXPECT_LT(List.Count(), many.size());
  EXPECT_EQ(Lines(Paths()), Lines(many.mid(0, List.Count())));
  std::vector<std::string> stored;
  TConfiguration(Settings).GetFiles(stored);
  EXPECT_EQ(stored, Form.FileList().StoredFiles());
}

INSTANTIATE_TEST_SUITE_P(EveryWayOfClosing, TCloseDuringScanTest, testing::Values(0, 1, 2));

TEST_F(TAddingFilesTest, TheWaitingDialogShowsOnlyAfterItsDelay) {
  TWaitingDialog& waiting = Windows.WaitingDialog();
  EXPECT_EQ(waiting.windowTitle(), "Adding files...");
  auto* title = waiting.findChild<QLabel*>("lbTitle");
  auto* bar = waiting.findChild<QProgressBar*>("JvWaitingGradient1");
  auto* abort = waiting.findChild<QPushButton*>("btnCancel");
  ASSERT_TRUE(title && bar && abort);
  EXPECT_EQ(abort->text(), "Abort");

  // Started, it waits for its delay before it shows; stopped before the delay is over,
  // nothing is left that would show it.
  const QTimer& delay = *waiting.findChild<QTimer*>("Timer1");
  waiting.StartWaiting(500);
  EXPECT_FALSE(waiting.isVisible());
  EXPECT_TRUE(waiting.IsWaiting());
  EXPECT_TRUE(delay.isActive());
  EXPECT_TRUE(delay.isSingleShot());
  EXPECT_EQ(delay.interval(), 500);
  waiting.StopWaiting();
  EXPECT_FALSE(delay.isActive());
  QCoreApplication::processEvents();
  EXPECT_FALSE(waiting.isVisible());
  EXPECT_FALSE(waiting.IsWaiting());

  waiting.StartWaiting(500);
  EXPECT_TRUE(QTest::qWaitFor([&] { return waiting.isVisible(); }, 30000));
  EXPECT_EQ(title->text(), "Adding files");
  EXPECT_EQ(bar->maximum(), 0);  // busy
  waiting.ShowFileName("/music/a.mp3");
  EXPECT_EQ(title->text(), "/music/a.mp3");
  abort->click();
  EXPECT_FALSE(waiting.isVisible());
  EXPECT_FALSE(waiting.IsWaiting());
}

// Answers the next file dialog with `paths`, as a user would.
void AnswerFileDialog(TMainForm& form, const char* name, const QStringList& paths) {
  QTimer::singleShot(0, &form, [&form, name, paths] {
    auto* dialog = form.findChild<QFileDialog*>(name);
    ASSERT_TRUE(dialog);
    if (paths.isEmpty()) {
      dialog->reject();
      return;
    }
    if (paths.size() == 1) {
      dialog->selectFile(paths.first());
    } else {
      QStringList quoted;
      for (const QString& p : paths) quoted << '"' + Name(p) + '"';
      dialog->setDirectory(paths.first().left(paths.first().lastIndexOf('/')));
      dialog->selectFile(quoted.join(' '));
    }
    QMetaObject::invokeMethod(dialog, "accept");
  });
}

// The list's controller connects the buttons and menu items the window gives it: each
// adding command opens its dialog and adds what was chosen.
TEST_F(TAddingFilesTest, EachAddingCommandOpensItsDialog) {
  TTempDir dir;
  const QString file = Tone(dir / "one/a.wav");
  Tone(dir / "two/b.wav");
  const QString folder = QString::fromStdString(dir / "two");
  const struct {
    const char* Name;
    const char* Dialog;
    QString Answer;
    QString Added;
  } cases[] = {
      {"btnAddFile", "OpenDialog1", file, "a.wav"},
      {"miAddFile", "OpenDialog1", file, "a.wav"},
      {"btnAddFolder", "BrowseForFolderDialog1", folder, "b.wav"},
      {"AddFolder1", "BrowseForFolderDialog1", folder, "b.wav"},
  };
  Form.show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Form.FileList().ClearList();
    AnswerFileDialog(Form, c.Dialog, {c.Answer});
    if (auto* button = Form.findChild<QAbstractButton*>(c.Name))
      button->click();
    else
      Form.findChild<QAction*>(c.Name)->trigger();
    EXPECT_EQ(Names(Paths()), QStringList{c.Added});
  }
}

TEST_F(TAddingFilesTest, AddFilesTakesTheDialogsOrderAndFocusesTheFirstRow) {
  TTempDir dir;
  const QString a = Tone(dir / "a.wav"), b = Tone(dir / "b.wav"), c = Tone(dir / "c.wav");
  Form.show();
  AnswerFileDialog(Form, "OpenDialog1", {c, a, b});
  Form.FileList().AddFiles();
  EXPECT_EQ(Names(Paths()), (QStringList{"c.wav", "a.wav", "b.wav"}));
  EXPECT_EQ(List.Focused(), 0);
  EXPECT_EQ(List.SelectedRows(), std::vector<int>{0});
  // The view shows the same.
  EXPECT_EQ(ListView.currentIndex().row(), 0);
  EXPECT_EQ(ListView.selectionModel()->selectedRows(),
            QModelIndexList{ListView.model()->index(0, 0)});
  EXPECT_EQ(Form.focusWidget(), &ListView);

  // With a focused row already there, selection and focus stay as they were.
  List.ClearSelection();
  List.SetFocused(2);
  AnswerFileDialog(Form, "BrowseForFolderDialog1", {QString::fromStdString(dir.Path().string())});
  Form.FileList().AddFolder();
  EXPECT_EQ(List.Count(), 6);
  EXPECT_EQ(List.Focused(), 2);
  EXPECT_TRUE(!List.AnySelected());
  EXPECT_EQ(ListView.currentIndex().row(), 2);
  EXPECT_FALSE(ListView.selectionModel()->hasSelection());

  AnswerFileDialog(Form, "OpenDialog1", {});
  Form.FileList().AddFiles();
  EXPECT_EQ(List.Count(), 6);
}

}  // namespace

namespace {

TEST_F(TAddingFilesTest, TheOpenDialogOffersTheFiltersInOrderFirstOneChosen) {
  QStringList filters;
  QString chosen;
  QTimer::singleShot(0, &Form, [&] {
    auto* dialog = Form.findChild<QFileDialog*>("OpenDialog1");
    ASSERT_TRUE(dialog);
    filters = dialog->nameFilters();
    chosen = dialog->selectedNameFilter();
    dialog->reject();
  });
  Form.FileList().AddFiles();
  ASSERT_EQ(filters.size(), 12);
  EXPECT_EQ(chosen, "All supported files");
  EXPECT_EQ(filters[0],
            "All supported files (*.mp3 *.mp2 *.mp1 *.wma *.ogg *.ape *.flac *.mid *.midi *.wav "
            "*.aac *.m4a *.wv *.aiff *.aif)");
  // The name shows as it is; the patterns in the last parentheses select.
  EXPECT_EQ(filters[1], "MPEG Audio files (*.mp3,*.mp2,*.mp1) (*.mp3 *.mp2 *.mp1)");
  EXPECT_EQ(filters[11], "All files (*.*) (*)");
  EXPECT_EQ(List.Count(), 0);
}

}  // namespace
