#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "MainFormFixture.h"
#include "filelist/ui/WaitingDialog.h"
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

TEST_F(TAddingFilesTest, AbortEndsTheScanAfterTheFileAtHandAndSkipsLaterPaths) {
  TTempDir dir;
  for (int i = 0; i < 6; ++i) Tone(dir / ("Many/t" + std::to_string(i) + ".wav"));
  const QString later = Tone(dir / "later.wav");
  TWaitingDialog& waiting = Windows.WaitingDialog();
  // When the first row comes in, the user presses Abort in the (by now shown) dialog.
  bool pressed = false;
  QObject::connect(ListView.model(), &QAbstractItemModel::rowsInserted, &Form, [&] {
    if (pressed) return;
    pressed = true;
    QTimer::singleShot(0, &waiting, [&] {
      waiting.show();
      waiting.findChild<QPushButton*>("btnCancel")->click();
    });
  });
  Form.FileList().AddPaths({QString::fromStdString(dir / "Many"), later});
  EXPECT_TRUE(pressed);
  EXPECT_EQ(List.Count(), 2);
  EXPECT_FALSE(Paths().contains(later));
  EXPECT_FALSE(waiting.isVisible());
}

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
