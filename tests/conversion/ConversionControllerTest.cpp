// The conversion's controller without the main window: its commands and output-folder
// controls as the window gives them, a widget standing for the window (disabled during a
// run, parent of the folder browser and the progress window), the list's controller for
// the rows, converting real files with the real encoder.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "DecodedAudio.h"
#include "RunFiles.h"
#include "conversion/ui/ChooseFolder.h"
#include "conversion/ui/ConversionController.h"
#include "conversion/ui/ProgressForm.h"
#include "filelist/SourceList.h"
#include "filelist/ui/FileListController.h"
#include "filelist/ui/SourceListModel.h"
#include "settings/Configuration.h"
#include "support/Fixtures.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"
#include "util/Messages.h"
#include "util/ui/FileNameText.h"
#include "util/ui/OpenUrl.h"

namespace fs = std::filesystem;

namespace {

class ConversionControllerTest : public testing::Test {
 protected:
  ConversionControllerTest()
      : Widgets(MakeWidgets(Host, List)),
        ListView(*Host.findChild<QTreeView*>("lvSourceFile")),
        FileList(TFileListWidgets{.Window = &Host, .lvSourceFile = &ListView, .SourceList = &List}),
        Progress(*new TProgressForm(&Host)),
        Conversion(Widgets, Sources(), Settings) {
    Conversion.SetProgressForm(&Progress);
    Conversion.radioOutAsSourceClick();
  }

  static TConversionWidgets MakeWidgets(QWidget& host, TSourceList& list) {
    const auto make = [&host]<typename T>(T* control, const char* name) {
      control->setParent(&host);
      control->setObjectName(name);
      return control;
    };
    const auto action = [&host](const char* name) {
      auto* a = new QAction(&host);
      a->setObjectName(name);
      return a;
    };
    auto* view = make(new QTreeView, "lvSourceFile");
    new TSourceListModel(list, view);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TConversionWidgets w{.Window = &host,
                         .btnConvert = make(new QToolButton, "btnConvert"),
                         .Convert1 = action("Convert1"),
                         .pmiConvertall1 = action("pmiConvertall1"),
                         .pmiConvertselectedfiles1 = action("pmiConvertselectedfiles1"),
                         .radioOutAsSource = make(new QRadioButton, "radioOutAsSource"),
                         .radioToNew = make(new QRadioButton, "radioToNew"),
                         .edtOutFolder = make(new QLineEdit, "edtOutFolder"),
                         .btnChooseOutFolder = make(new QPushButton, "btnChooseOutFolder"),
                         .btnOpenOutFolder = make(new QPushButton, "btnOpenOutFolder")};
    w.radioOutAsSource->setChecked(true);
    return w;
  }

  // The list's rows as the window gives them, no tempo and no pitch.
  TConversionSources Sources() {
    TConversionSources sources;
    sources.Rows = [this] {
      FileList.RecheckFiles();
      std::vector<TSourceRow> rows;
      for (const TListRow& row : List.Rows())
        rows.push_back({row.Path, row.ByteLength, row.Selected, row.Unusable()});
      return rows;
    };
    sources.TempoPercent = [] { return 0; };
    sources.PitchSemitones = [] { return 0; };
    return sources;
  }

  template <typename T>
  T& Get(const char* name) {
    T* child = Host.findChild<T*>(name);
    if (!child) throw std::runtime_error(std::string("no ") + name);
    return *child;
  }

  // Tones added to the list in order (AddTones).
  void AddSources(const std::string& folder, const std::vector<std::string>& names,
                  double seconds = 1) {
    AddTones(FileList, folder, names, seconds);
    ASSERT_EQ(List.Count(), static_cast<int>(names.size()));
  }

  // Serves the events until the run started by a command has ended: the files convert on
  // threads of their own meanwhile.
  void WaitForTheRun() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Conversion.Running(); }, 120000));
  }

  void OutputTo(const std::string& folder) {
    Get<QRadioButton>("radioToNew").click();
    Get<QLineEdit>("edtOutFolder").setText(QString::fromStdString(folder));
  }

  TTempDir Dir;
  TRecordingMessageSink Messages;
  TConfiguration Settings{Dir / "options.ini"};
  TSourceList List;  // before the host: the view's model watches it
  QWidget Host;      // the main window's part
  TConversionWidgets Widgets;
  QTreeView& ListView;
  TFileListController FileList;
  TProgressForm& Progress;  // the host's child
  TConversionController Conversion;
};

TEST_F(ConversionControllerTest, EachCommandConvertsItsRowsBesideTheSources) {
  struct TCase {
    std::function<void()> Command;
    std::vector<std::string> Outputs;
  };
  const std::vector<TCase> cases = {
      {[&] { Get<QToolButton>("btnConvert").click(); }, {"a_+0%.mp3", "b_+0%.mp3"}},
      {[&] { Get<QAction>("Convert1").trigger(); }, {"a_+0%.mp3", "b_+0%.mp3"}},
      {[&] { Get<QAction>("pmiConvertall1").trigger(); }, {"a_+0%.mp3", "b_+0%.mp3"}},
      {[&] { Get<QAction>("pmiConvertselectedfiles1").trigger(); }, {"b_+0%.mp3"}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string folder = Dir / ("case" + std::to_string(i));
    FileList.ClearList();
    AddSources(folder, {"a.wav", "b.wav"});
    List.ClearSelection();
    List.SetSelected(1, true);
    Messages.Messages.clear();
    cases[i].Command();
    WaitForTheRun();
    EXPECT_EQ(Mp3Files(folder), cases[i].Outputs);
    ASSERT_EQ(Messages.Messages.size(), 1u);
    EXPECT_EQ(Messages.Messages[0].Text, "Conversion completed");
  }

  // No row selected: the selected-files command does nothing and says nothing.
  List.ClearSelection();
  Messages.Messages.clear();
  Get<QAction>("pmiConvertselectedfiles1").trigger();
  EXPECT_EQ(Mp3Files(Dir / "case3"), (std::vector<std::string>{"b_+0%.mp3"}));
  EXPECT_TRUE(Messages.Messages.empty());

  // An empty list: every command refuses with the same warning.
  FileList.ClearList();
  for (const TCase& c : cases) c.Command();
  ASSERT_EQ(Messages.Messages.size(), cases.size());
  for (const TMessage& message : Messages.Messages) {
    EXPECT_EQ(message.Kind, TMessageKind::mkWarning);
    EXPECT_EQ(message.Caption, "No file in list");
    EXPECT_EQ(message.Text, "No file in list");
  }
}

// The commands name the format the options choose, and a run saves in it; a format
// other than MP3 needs no encoder program.
TEST_F(ConversionControllerTest, TheCommandsNameTheFormatChosenAndSaveInIt) {
  const auto captions = [&] {
    return std::vector<QString>{Get<QAction>("pmiConvertall1").text(),
                                Get<QAction>("pmiConvertselectedfiles1").text(),
                                Get<QToolButton>("btnConvert").toolTip()};
  };
  EXPECT_EQ(captions(), (std::vector<QString>{"Save all files as mp3", "Save selected files as mp3",
                                              "Change tempo and Save all files as mp3"}));
  Settings.SetFormat("flac");
  Conversion.UpdateFormatCaptions();
  EXPECT_EQ(captions(),
            (std::vector<QString>{"Save all files as flac", "Save selected files as flac",
                                  "Change tempo and Save all files as flac"}));

  const std::string folder = Dir / "flac";
  AddSources(folder, {"a.wav", "b.wav"});
  const std::string path = std::getenv("PATH");
  setenv("PATH", (Dir / "no-programs").c_str(), 1);
  Get<QAction>("pmiConvertall1").trigger();
  WaitForTheRun();
  setenv("PATH", path.c_str(), 1);
  ASSERT_EQ(Messages.Messages.size(), 1u);
  EXPECT_EQ(Messages.Messages[0].Text, "Conversion completed");
  EXPECT_TRUE(Mp3Files(folder).empty());
  for (const char* name : {"a_+0%.flac", "b_+0%.flac"})
    EXPECT_NEAR(DecodeAudio(folder + "/" + name).Seconds(), 1, 0.01) << name;
}

TEST_F(ConversionControllerTest, MissingOutputFolderAnsweredNoConvertsNothing) {
  AddSources(Dir / "in", {"a.wav"});
  const std::string out = Dir / "missing/out";
  OutputTo(out);
  Messages.Answer = false;
  Get<QToolButton>("btnConvert").click();
  EXPECT_FALSE(Conversion.Running());

  ASSERT_EQ(Messages.Messages.size(), 1u);
  EXPECT_EQ(Messages.Messages[0].Kind, TMessageKind::mkQuestion);
  EXPECT_EQ(Messages.Messages[0].Caption, "Output folder does not exists");
  EXPECT_FALSE(fs::exists(Dir / "missing"));
  EXPECT_TRUE(Mp3Files(Dir / "in").empty());
  EXPECT_TRUE(Host.isEnabled());
  EXPECT_FALSE(Progress.isVisible());
}

TEST_F(ConversionControllerTest, AFailingSourceEndsTheRunInTheStandardErrorBox) {
  Settings.SetJobs(1);
  AddSources(Dir / "in", {"a.wav", "b.wav", "c.wav"});
  WriteFile(Dir / "in/b.wav", "no audio any more");
  Get<QToolButton>("btnConvert").click();
  WaitForTheRun();

  EXPECT_EQ(Mp3Files(Dir / "in"), (std::vector<std::string>{"a_+0%.mp3"}));
  ASSERT_EQ(Messages.Messages.size(), 1u);  // no "Done"
  EXPECT_EQ(Messages.Messages[0].Kind, TMessageKind::mkError);
  EXPECT_EQ(Messages.Messages[0].Caption, "Lorvane");
  EXPECT_FALSE(Messages.Messages[0].Text.empty());
  EXPECT_TRUE(Host.isEnabled());
  EXPECT_FALSE(Progress.isVisible());
}

TEST_F(ConversionControllerTest, StopOnTheProgressWindowEndsTheRun) {
  Settings.SetJobs(1);
  AddSources(Dir / "in", {"a.wav", "b.wav"}, 20);
  auto* file = Progress.findChild<QLabel*>("lbCurrentFile");
  auto* stop = Progress.findChild<QPushButton*>("Button1");
  ASSERT_TRUE(file && stop);
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (!file->text().isEmpty()) {
      stop->click();
      watcher.stop();
    }
  });
  watcher.start(0);
  Get<QToolButton>("btnConvert").click();
  WaitForTheRun();

  EXPECT_EQ(Mp3Files(Dir / "in"), (std::vector<std::string>{"a_+0%.mp3"}));
  EXPECT_LT(DecodeAudio(Dir / "in/a_+0%.mp3").Seconds(), 19);
  ASSERT_EQ(Messages.Messages.size(), 1u);
  EXPECT_EQ(Messages.Messages[0].Caption, "Stopped");
  const std::string& text = Messages.Messages[0].Text;
  EXPECT_TRUE(text.starts_with("Conversion stopped.\n\nCut short by Stop"));
  EXPECT_NE(text.find(Dir / "in/a_+0%.mp3" + ": "), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(" saved of 00:20\n\nNot started:\n" + Dir / "in/b.wav")) << text;

  // The window's own stop request outside a run changes nothing; the next run clears it.
  Conversion.RequestStop();
  Messages.Messages.clear();
  Get<QToolButton>("btnConvert").click();
  WaitForTheRun();
  EXPECT_EQ(Mp3Files(Dir / "in"),
            (std::vector<std::string>{"a_+0%(1).mp3", "a_+0%.mp3", "b_+0%.mp3"}));
}

// Counts the paint events a widget gets.
class TPaintCounter : public QObject {
 public:
  int Paints = 0;
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Paints;
    return false;
  }
};

// Three files at once: the progress window shows a row for each file converting, in the
// list's order, and which file of how many the run has reached; the main window stays
// disabled but still serves its events (its list redraws), and Stop ends all three,
// keeping their shortened outputs, and starts no fourth; the box lists them.
TEST_F(ConversionControllerTest, SeveralFilesAtOnceShowEachAndStopTogether) {
  Settings.SetJobs(3);
  // Long enough that no file ends before Stop, however busy the machine.
  AddSources(Dir / "in", {"a.wav", "b.wav", "c.wav", "d.wav"}, 90);
  Host.show();
  TPaintCounter counter;
  ListView.viewport()->installEventFilter(&counter);

  Get<QToolButton>("btnConvert").click();
  ASSERT_TRUE(Conversion.Running());
  EXPECT_FALSE(Host.isEnabled());
  std::vector<QLabel*> names;
  for (const char* name : {"lbCurrentFile", "lbCurrentFile2", "lbCurrentFile3"}) {
    names.push_back(Progress.findChild<QLabel*>(name));
    ASSERT_TRUE(names.back()) << name;
  }
  // The rows shown, top to bottom; a row without a file is not shown at all.
  const auto shown = [&] {
    std::vector<std::string> paths;
    for (QLabel* label : names)
      if (label->isVisibleTo(&Progress)) paths.push_back(label->text().toStdString());
    return paths;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown().size() == 3; }, 120000));
  EXPECT_EQ(shown(),
            (std::vector<std::string>{Dir / "in/a.wav", Dir / "in/b.wav", Dir / "in/c.wav"}));
  EXPECT_EQ(Progress.FileRows(), 3);
  EXPECT_EQ(Progress.findChild<QProgressBar*>("ProgressTotal")->text(), "File 3 of 4");

  const int paints = counter.Paints;
  ListView.viewport()->update();
  ASSERT_TRUE(QTest::qWaitFor([&] { return counter.Paints > paints; }, 120000));
  EXPECT_TRUE(Conversion.Running());

  Progress.findChild<QPushButton*>("Button1")->click();
  WaitForTheRun();
  EXPECT_EQ(Mp3Files(Dir / "in"),
            (std::vector<std::string>{"a_+0%.mp3", "b_+0%.mp3", "c_+0%.mp3"}));
  for (const char* output : {"in/a_+0%.mp3", "in/b_+0%.mp3", "in/c_+0%.mp3"})
    EXPECT_LT(DecodeAudio(Dir / output).Seconds(), 89) << output;
  ASSERT_EQ(Messages.Messages.size(), 1u);
  EXPECT_EQ(Messages.Messages[0].Caption, "Stopped");
  const std::string& text = Messages.Messages[0].Text;
  EXPECT_TRUE(text.starts_with("Conversion stopped.\n\nCut short by Stop")) << text;
  for (const char* output : {"in/a_+0%.mp3", "in/b_+0%.mp3", "in/c_+0%.mp3"})
    EXPECT_NE(text.find(Dir / output + ": "), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(" saved of 01:30\n\nNot started:\n" + Dir / "in/d.wav")) << text;
  EXPECT_TRUE(Host.isEnabled());
  EXPECT_FALSE(Progress.isVisible());
}

// A file that fails while others convert ends the run without cutting them short: they
// finish whole and are saved, no further file starts, and the error box names the failed
// file and lists what was saved and what was not started. The failing file is the third:
// the first two have been taken by their workers when it fails.
TEST_F(ConversionControllerTest, AFailingFileAmongRunningOnesLetsThemFinish) {
  Settings.SetJobs(3);
  AddSources(Dir / "in", {"a.wav", "b.wav", "c.wav", "d.wav"}, 30);
  WriteFile(Dir / "in/c.wav", "no audio any more");
  const std::string openError = OpenError(Dir / "in/c.wav");
  ASSERT_FALSE(openError.empty());

  Get<QToolButton>("btnConvert").click();
  WaitForTheRun();
  EXPECT_EQ(Mp3Files(Dir / "in"), (std::vector<std::string>{"a_+0%.mp3", "b_+0%.mp3"}));
  for (const char* output : {"in/a_+0%.mp3", "in/b_+0%.mp3"})
    EXPECT_NEAR(DecodeAudio(Dir / output).Seconds(), 30, 0.05) << output;
  ASSERT_EQ(Messages.Messages.size(), 1u);  // no "Done"
  EXPECT_EQ(Messages.Messages[0].Kind, TMessageKind::mkError);
  EXPECT_EQ(Messages.Messages[0].Text,
            ErrorBoxText("Cannot convert \"" + Dir / "in/c.wav" + "\": " + openError) +
                "\n\nSaved:\n" + Dir / "in/a_+0%.mp3" + "\n" + Dir / "in/b_+0%.mp3" +
                "\n\nNot started:\n" + Dir / "in/d.wav");
  EXPECT_TRUE(Host.isEnabled());
  EXPECT_FALSE(Progress.isVisible());
}

TEST_F(ConversionControllerTest, OutputFolderControlsFollowTheRadioButtons) {
  auto& edit = Get<QLineEdit>("edtOutFolder");
  const std::vector<QWidget*> controls = {&edit, &Get<QPushButton>("btnChooseOutFolder"),
                                          &Get<QPushButton>("btnOpenOutFolder")};
  const QPalette standard = QApplication::palette(&edit);
  const QColor window = standard.color(QPalette::Base);
  const QColor buttonFace = standard.color(QPalette::Button);
  ASSERT_NE(window, buttonFace);
  auto check = [&](bool toNew) {
    for (QWidget* control : controls)
      EXPECT_EQ(control->isEnabled(), toNew) << control->objectName().toStdString();
    // The colour as drawn now, and as set whatever the style does with a disabled box.
    EXPECT_EQ(edit.palette().color(QPalette::Base), toNew ? window : buttonFace);
    EXPECT_EQ(edit.palette().color(QPalette::Active, QPalette::Base), toNew ? window : buttonFace);
  };

  EXPECT_TRUE(Get<QRadioButton>("radioOutAsSource").isChecked());
  check(false);
  Get<QRadioButton>("radioToNew").click();
  check(true);
  Get<QRadioButton>("radioOutAsSource").click();
  check(false);
}

TEST_F(ConversionControllerTest, ChooseAndOpenUseTheFolderOfTheEditBox) {
  auto& edit = Get<QLineEdit>("edtOutFolder");
  OutputTo("/music/start");

  QWidget* parent = nullptr;
  QString name, caption, start;
  QString answer = "/music/chosen";
  const TFolderChooser previousChooser =
      SetFolderChooser([&](QWidget* p, const QString& n, const QString& c, const QString& s) {
        parent = p;
        name = n;
        caption = c;
        start = s;
        return answer;
      });
  Get<QPushButton>("btnChooseOutFolder").click();
  EXPECT_EQ(parent, &Host);
  EXPECT_EQ(name, "ChooseOutFolderDialog");
  EXPECT_EQ(caption, "Choose a folder to place new file");
  EXPECT_EQ(start, "/music/start");
  EXPECT_EQ(edit.text(), "/music/chosen");
  answer.clear();  // cancelled
  Get<QPushButton>("btnChooseOutFolder").click();
  EXPECT_EQ(start, "/music/chosen");
  EXPECT_EQ(edit.text(), "/music/chosen");
  SetFolderChooser(previousChooser);

  std::vector<QUrl> opened;
  const TUrlOpener previousOpener = SetUrlOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  Get<QPushButton>("btnOpenOutFolder").click();
  edit.setText("relative");
  Get<QPushButton>("btnOpenOutFolder").click();
  SetUrlOpener(previousOpener);
  EXPECT_EQ(opened, (std::vector<QUrl>{QUrl::fromLocalFile("/music/chosen"),
                                       QUrl::fromLocalFile(QDir::current().filePath("relative"))}));
  EXPECT_TRUE(Messages.Messages.empty());
}

TEST_F(ConversionControllerTest, TheFolderDialogOpensAtTheCurrentFolder) {
  fs::create_directories(Dir / "start/inner");
  OutputTo(Dir / "start");
  QString title, shown;
  // Answers the dialog as soon as it shows.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    answer.stop();
    title = dialog->objectName() + ": " + dialog->windowTitle();
    shown = dialog->directory().absolutePath();
    dialog->selectFile(QString::fromStdString(Dir / "start/inner"));
    static_cast<QDialog*>(dialog)->accept();
  });
  answer.start(10);
  Get<QPushButton>("btnChooseOutFolder").click();
  EXPECT_EQ(title, "ChooseOutFolderDialog: Choose a folder to place new file");
  EXPECT_EQ(shown.toStdString(), Dir / "start");
  EXPECT_EQ(Get<QLineEdit>("edtOutFolder").text().toStdString(), Dir / "start/inner");
}

}  // namespace
