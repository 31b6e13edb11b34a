#include "conversion/ui/ConversionRunner.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <filesystem>

#include "DecodedAudio.h"
#include "conversion/FindEncoder.h"
#include "conversion/cli/ConvertCommand.h"
#include "conversion/ui/ConversionController.h"
#include "conversion/ui/ProgressForm.h"
#include "settings/Configuration.h"
#include "support/Fixtures.h"
#include "support/LockHolder.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"
#include "util/ui/OpenUrl.h"

namespace fs = std::filesystem;

namespace {

struct ConversionRunnerTest : testing::Test {
  TTempDir Dir;
  QWidget MainWindow;
  TProgressForm* Progress = new TProgressForm(&MainWindow);
  TConversionRunner Runner{&MainWindow, Progress};
  TConfiguration Settings{Dir / "options.ini"};
  TRecordingMessageSink Sink;

  // One file at a time, as the tests of a run's order need; a test of several at once
  // says so.
  ConversionRunnerTest() {
    Settings.SetCopyMp3Tag(false);
    Settings.SetJobs(1);
  }

  // A tone under `name` in the sources' folder; long ones for runs stopped while it
  // converts, so the stop lands in the middle of it however busy the machine.
  TSourceRow Row(const std::string& name, bool selected = false, double seconds = 1) {
    const std::string path = Dir / ("in/" + name);
    if (!fs::exists(path)) {
      fs::create_directories(Dir / "in");
      fs::copy_file(ToneFixture("runner-tone" + std::to_string(seconds) + ".wav", seconds), path);
    }
    return {path, static_cast<int64_t>(44100 * 4 * seconds), selected};
  }
  bool Made(const std::string& name) { return fs::exists(Dir / ("in/" + name)); }

  // Starts a run and serves the window's events until it has ended; the files convert on
  // threads of their own meanwhile.
  void Convert(bool allFiles, const std::vector<TSourceRow>& rows, const TRunControls& controls) {
    Runner.ConvertFiles(allFiles, rows, controls, Settings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Runner.Running(); }, 120000));
  }
};

TEST_F(ConversionRunnerTest, EmptyListAndNoSelection) {
  Convert(true, {}, {});
  ASSERT_EQ(Sink.Messages.size(), 1u);
  EXPECT_EQ(Sink.Messages[0].Kind, TMessageKind::mkWarning);
  EXPECT_EQ(Sink.Messages[0].Caption, "No file in list");
  EXPECT_EQ(Sink.Messages[0].Text, "No file in list");

  Convert(false, {Row("a.wav"), Row("b.wav"), Row("c.wav")}, {});
  EXPECT_EQ(Sink.Messages.size(), 1u);
  EXPECT_FALSE(Made("a_+0%.mp3"));
}

TEST_F(ConversionRunnerTest, SelectedRowsInListOrderThenDone) {
  const std::vector<TSourceRow> rows = {Row("a.wav", true), Row("b.wav"), Row("c.wav", true)};
  Convert(false, rows, {25, -2, true, ""});
  EXPECT_TRUE(Made("a_+25%.mp3"));
  EXPECT_FALSE(Made("b_+25%.mp3"));
  EXPECT_TRUE(Made("c_+25%.mp3"));
  ASSERT_EQ(Sink.Messages.size(), 1u);
  EXPECT_EQ(Sink.Messages[0].Caption, "Done");
  EXPECT_EQ(Sink.Messages[0].Text, "Conversion completed");
  EXPECT_EQ(Sink.Messages[0].Action, "Open Folder");
  EXPECT_TRUE(MainWindow.isEnabled());
  EXPECT_FALSE(Progress->isVisible());
  EXPECT_EQ(Runner.OutputConfig().TempoPercent, 25);
  EXPECT_EQ(Runner.OutputConfig().PitchSemitones, -2);
  EXPECT_EQ(Runner.OutputConfig().NamePattern, "%f_%t");

  // "Save As" converts all three; the earlier outputs are not overwritten. The "Done"
  // box's further button opens the outputs' folder.
  std::vector<QUrl> opened;
  const TUrlOpener previousOpener = SetUrlOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  Sink.ChooseAction = true;
  Convert(true, rows, {25, 0, true, ""});
  SetUrlOpener(previousOpener);
  EXPECT_TRUE(Made("a_+25%(1).mp3"));
  EXPECT_TRUE(Made("b_+25%.mp3"));
  EXPECT_EQ(opened, (std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(Dir / "in"))}));
}

TEST_F(ConversionRunnerTest, ChosenFolderIsMadeOnlyWhenTheUserAgrees) {
  const std::string folder = Dir / "new/out";
  Settings.SetFileNamePattern("%f/?x");  // edited by hand
  Sink.Answer = false;
  Convert(true, {Row("a.wav")}, {0, 0, false, folder});
  EXPECT_EQ(Sink.Messages.size(), 1u);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(Progress->isVisible());

  Sink.Answer = true;
  Convert(true, {Row("a.wav")}, {0, 0, false, folder});
  EXPECT_TRUE(fs::exists(folder + "/ax.mp3"));
  EXPECT_EQ(Sink.Messages.back().Text, "Conversion completed");
}

// Hand-damaged options: those with a sound default are converted with it and said once,
// not at every Save As; a pattern with control characters stops the run before it starts.
TEST_F(ConversionRunnerTest, DamagedOptionsAreSaidOnceAndABadPatternStopsTheRun) {
  const std::string file = Dir / "damaged.ini";
  WriteFile(file, "[Options]\r\nJobs=abc\r\nBitRate=99999999999\r\nCopyMp3Tag=no\r\n");
  const TConfiguration damaged(file);
  const auto run = [&](const TConfiguration& settings) {
    Runner.ConvertFiles(true, {Row("a.wav")}, {}, settings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Runner.Running(); }, 120000));
  };
  run(damaged);
  ASSERT_EQ(Sink.Messages.size(), 2u);
  EXPECT_EQ(Sink.Messages[0].Kind, TMessageKind::mkWarning);
  EXPECT_EQ(Sink.Messages[0].Text,
            "'99999999999' is not a valid integer value for BitRate in \"" + file +
                "\"; 128 kbps is used\n'abc' is not a valid integer value for Jobs in \"" + file +
                "\"; one file per core is converted at once.");
  EXPECT_EQ(Sink.Messages[1].Text, "Conversion completed");
  EXPECT_EQ(Runner.OutputConfig().BitRateKbps, 128);
  run(damaged);
  ASSERT_EQ(Sink.Messages.size(), 3u);
  EXPECT_EQ(Sink.Messages[2].Text, "Conversion completed");
  EXPECT_TRUE(Made("a_+0%(1).mp3"));

  WriteFile(file, "[Options]\r\nFileNamePattern=%f\x1B[2J\r\n");
  try {
    Runner.ConvertFiles(true, {Row("a.wav")}, {}, TConfiguration(file));
    ADD_FAILURE() << "the run started";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()),
              "the setting FileNamePattern in \"" + file +
                  "\" is '%f\\x1B[2J', which holds control characters no file name may "
                  "carry; set the pattern again in the options");
  }
  EXPECT_FALSE(Progress->isVisible());
  EXPECT_FALSE(Made("a_+0%(2).mp3"));
}

// The window's runs and lorvane-convert read one settings file alike: with the same
// tempo, pitch, tuning and folder, the window's run and the command's have one
// configuration, and the damaged options the window says are those the command prints.
TEST_F(ConversionRunnerTest, WindowAndCommandLineReadTheSettingsAlike) {
  const std::string out = Dir / "out";
  fs::create_directories(out);
  const std::string file = Dir / "alike.ini";
  const std::string source = Row("a.wav").Path;
  for (const std::string options :
       {"", "BitRate=320\r\nCopyMp3Tag=FALSE\r\nFileNamePattern=%t-%f?\r\nQuality=high\r\nJobs=2",
        "BitRate=abc\r\nCopyMp3Tag=maybe\r\nQuality=best\r\nJobs=-4\r\nFileNamePattern="}) {
    SCOPED_TRACE(options);
    WriteFile(file, "[Options]\r\n" + options + "\r\nTempo=40\r\n[Files]\r\nCount=0\r\n");
    Sink.Messages.clear();
    const TConfiguration window(file);
    Runner.ConvertFiles(true, {Row("a.wav")}, {10, -2, false, out, 7}, window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Runner.Running(); }, 120000));
    ASSERT_FALSE(Sink.Messages.empty());
    EXPECT_EQ(Sink.Messages.back().Text, "Conversion completed");

    // As lorvane-convert's entry reads the file.
    const TConfiguration command(file, TSettingsPart::spOptions);
    const TRunConfiguration run = CommandRunConfiguration(
        {"--tempo", "10", "--pitch", "-2", "--fine", "7", "--output-dir", out, source}, &command);
    EXPECT_EQ(run.Output, Runner.OutputConfig());
    std::string notes;
    for (const std::string& note : command.TakeReadNotes())
      notes += (notes.empty() ? "" : "\n") + note;
    if (notes.empty()) {
      EXPECT_EQ(Sink.Messages.size(), 1u);
    } else {
      ASSERT_EQ(Sink.Messages.size(), 2u);
      EXPECT_EQ(Sink.Messages[0].Caption, "Settings");
      EXPECT_EQ(Sink.Messages[0].Text, notes + ".");
    }
  }
}

// The window's conversion commands run with the settings store they are given; no store of
// the program's own is made in this test.
TEST_F(ConversionRunnerTest, TheControllerRunsWithTheStoreItIsGiven) {
  QRadioButton asSource(&MainWindow), toNew(&MainWindow);
  QLineEdit folder(&MainWindow);
  QPushButton choose(&MainWindow), open(&MainWindow);
  asSource.setChecked(true);
  TConversionSources sources;
  sources.Rows = [this] { return std::vector<TSourceRow>{Row("a.wav")}; };
  sources.TempoPercent = [] { return 5; };
  sources.PitchSemitones = [] { return 0; };
  Settings.SetFileNamePattern("given %f");
  TConversionController controller({.Window = &MainWindow,
                                    .radioOutAsSource = &asSource,
                                    .radioToNew = &toNew,
                                    .edtOutFolder = &folder,
                                    .btnChooseOutFolder = &choose,
                                    .btnOpenOutFolder = &open},
                                   sources, Settings);
  controller.SetProgressForm(Progress);
  controller.ConvertFiles(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.Running(); }, 120000));
  EXPECT_TRUE(Made("given a.mp3"));
  ASSERT_EQ(Sink.Messages.size(), 1u);
  EXPECT_EQ(Sink.Messages[0].Text, "Conversion completed");
}

TEST_F(ConversionRunnerTest, MissingEncoderStopsBeforeTheRun) {
  const std::string path = std::getenv("PATH");
  setenv("PATH", (Dir / "bin").c_str(), 1);
  try {
    Runner.ConvertFiles(true, {Row("a.wav")}, {}, Settings);
    ADD_FAILURE() << "the run started";
  } catch (const EEncoderNotFound& e) {
    EXPECT_EQ(std::string(e.what()),
              "Mp3 encoder(lame) not found. It should be placed at:" + ProgramFolder() + "lame");
  }
  setenv("PATH", path.c_str(), 1);
  EXPECT_FALSE(Progress->isVisible());
  EXPECT_TRUE(MainWindow.isEnabled());
  EXPECT_TRUE(Sink.Messages.empty());
}

TEST_F(ConversionRunnerTest, ExpectedTotalFollowsTheTempo) {
  std::vector<TSourceRow> rows = {Row("a.wav"), Row("b.wav")};
  rows[0].ByteLength = 3000000;
  rows[1].ByteLength = 2000000;
  // The window is shown once the run has started.
  Runner.ConvertFiles(true, rows, {25, 0, true, ""}, Settings);
  EXPECT_TRUE(Progress->isVisible());
  EXPECT_EQ(Progress->TotalBytes(), 4000000);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Runner.Running(); }, 120000));
}

// A file that cannot be opened ends the run in the standard error box: it names the file
// and says what was saved before it and what was not started after it. A run of that file
// alone shows the opener's own words, as the box always did.
TEST_F(ConversionRunnerTest, AFileThatCannotBeOpenedEndsTheRunWithItsError) {
  TSourceRow missing = Row("a.wav");
  missing.Path = Dir / "in/gone.wav";
  const std::string openError = OpenError(missing.Path);
  ASSERT_FALSE(openError.empty());
  Convert(true, {Row("a.wav"), missing, Row("c.wav")}, {});
  EXPECT_TRUE(Made("a_+0%.mp3"));
  EXPECT_FALSE(Made("c_+0%.mp3"));
  EXPECT_TRUE(MainWindow.isEnabled());
  EXPECT_FALSE(Progress->isVisible());
  ASSERT_EQ(Sink.Messages.size(), 1u);  // no "Done"
  EXPECT_EQ(Sink.Messages[0].Kind, TMessageKind::mkError);
  EXPECT_EQ(Sink.Messages[0].Caption, "Lorvane");
  EXPECT_EQ(Sink.Messages[0].Text,
            ErrorBoxText("Cannot convert \"" + missing.Path + "\": " + openError) + "\n\nSaved:\n" +
                Dir / "in/a_+0%.mp3" + "\n\nNot started:\n" + Row("c.wav").Path);

  Convert(true, {missing}, {});
  ASSERT_EQ(Sink.Messages.size(), 2u);
  EXPECT_EQ(Sink.Messages[1].Kind, TMessageKind::mkError);
  EXPECT_EQ(Sink.Messages[1].Text, ErrorBoxText(openError));
}

TEST_F(ConversionRunnerTest, StopButtonDuringTheSecondFile) {
  const std::vector<TSourceRow> rows = {Row("a.wav"), Row("b.wav", false, 20), Row("c.wav")};
  auto* file = Progress->findChild<QLabel*>("lbCurrentFile");
  auto* stop = Progress->findChild<QPushButton*>("Button1");
  bool wasEnabled = false;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (file->text().toStdString() == rows[1].Path) {
      wasEnabled = stop->isEnabled() && !MainWindow.isEnabled();
      stop->click();
      watcher.stop();
    }
  });
  watcher.start(0);
  Convert(true, rows, {});
  EXPECT_TRUE(wasEnabled);  // Stop stays usable while the main window is disabled
  EXPECT_NEAR(DecodeAudio(Dir / "in/a_+0%.mp3").Seconds(), 1, 0.05);
  const double kept = DecodeAudio(Dir / "in/b_+0%.mp3").Seconds();
  EXPECT_LT(kept, 19);
  EXPECT_FALSE(Made("c_+0%.mp3"));
  EXPECT_TRUE(Runner.StopRequested());

  // The box says the run was stopped, which output was cut short with the length it
  // holds and the full length, and which file was not started.
  ASSERT_EQ(Sink.Messages.size(), 1u);
  const TMessage& end = Sink.Messages[0];
  EXPECT_EQ(end.Kind, TMessageKind::mkInformation);
  EXPECT_EQ(end.Caption, "Stopped");
  EXPECT_EQ(end.Action, "Open Folder");
  const std::string head = "Conversion stopped.\n\nSaved:\n" + Dir / "in/a_+0%.mp3" +
                           "\n\nCut short by Stop, kept with what was converted:\n" +
                           Dir / "in/b_+0%.mp3" + ": 00:";
  const std::string tail = " saved of 00:20\n\nNot started:\n" + rows[2].Path;
  ASSERT_TRUE(end.Text.starts_with(head) && end.Text.ends_with(tail)) << end.Text;
  const std::string saved =
      end.Text.substr(head.size(), end.Text.size() - head.size() - tail.size());
  ASSERT_EQ(saved.size(), 2u) << end.Text;
  EXPECT_NEAR(std::stoi(saved), kept, 1.0) << end.Text;

  // The next run clears the flag.
  Convert(true, {rows[2]}, {});
  EXPECT_TRUE(Made("c_+0%.mp3"));
}

TEST_F(ConversionRunnerTest, AnOutputThatCannotBeMadeStopsTheRunBeforeAnyFile) {
  // A settings file edited by hand with a pattern of a megabyte: the second file's name.
  Settings.SetFileNamePattern(std::string(1 << 20, 'p'));
  TSourceRow second = Row("b.wav");
  try {
    Runner.ConvertFiles(true, {Row("a.wav"), second}, {}, Settings);
    ADD_FAILURE() << "the run started";
  } catch (const EConversionError& e) {
    const std::string text = e.what();
    EXPECT_TRUE(text.starts_with("Cannot convert \"" + Row("a.wav").Path + "\": cannot save \""))
        << text.substr(0, 200);
    EXPECT_NE(text.find("(File name too long)"), std::string::npos);
    EXPECT_LT(text.size(), 1000u);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir / "in"), fs::directory_iterator()), 2);
  EXPECT_TRUE(MainWindow.isEnabled());
  EXPECT_FALSE(Progress->isVisible());
  EXPECT_TRUE(Sink.Messages.empty());
}

TEST_F(ConversionRunnerTest, DamagedSourcesAreListedInOneWarningAfterTheRun) {
  const std::string bytes = ReadFile(ToneFixture("runner-4s.flac", 4));
  fs::create_directories(Dir / "in");
  WriteFile(Dir / "in/cut1.flac", bytes.substr(0, bytes.size() / 2));
  WriteFile(Dir / "in/cut2.flac", bytes.substr(0, bytes.size() * 3 / 4));
  Convert(true, {Row("a.wav"), {Dir / "in/cut1.flac", 0, false}, {Dir / "in/cut2.flac", 0, false}},
          {});
  EXPECT_TRUE(Made("a_+0%.mp3"));
  EXPECT_TRUE(Made("cut1_+0%.mp3"));
  EXPECT_TRUE(Made("cut2_+0%.mp3"));
  ASSERT_EQ(Sink.Messages.size(), 2u);
  EXPECT_EQ(Sink.Messages[0].Kind, TMessageKind::mkWarning);
  const std::string& text = Sink.Messages[0].Text;
  EXPECT_NE(text.find(Dir / "in/cut1.flac: decoded "), std::string::npos) << text;
  EXPECT_NE(text.find(Dir / "in/cut2.flac: decoded "), std::string::npos) << text;
  EXPECT_NE(text.find(" s of 4.0 s"), std::string::npos) << text;
  EXPECT_EQ(text.find("a.wav"), std::string::npos) << text;
  EXPECT_EQ(Sink.Messages[1].Text, "Conversion completed");
}

// Temporary files that conversions cut off earlier left in the folder a run writes into are
// removed, and counted in the end box; that of a conversion still at work elsewhere stays.
TEST_F(ConversionRunnerTest, TemporaryFilesLeftEarlierAreRemovedAndCounted) {
  const TSourceRow row = Row("a.wav");
  WriteFile(Dir / "in/.x_+0%.mp3.part-Stale1", "audio of a run that was killed");
  WriteFile(Dir / "in/.y_+0%.mp3.part-Held01", "audio being written");
  const TLockHolder elsewhere(Dir / "in/.y_+0%.mp3.part-Held01");
  ASSERT_TRUE(elsewhere.Holding());
  Convert(true, {row}, {});
  ASSERT_EQ(Sink.Messages.size(), 1u);
  EXPECT_EQ(Sink.Messages[0].Text,
            "Conversion completed\n\n"
            "Removed 1 temporary file left behind by a conversion cut off earlier.");
  EXPECT_EQ(Names(Dir / "in"),
            (std::vector<std::string>{".y_+0%.mp3.part-Held01", "a.wav", "a_+0%.mp3"}));
}

// A close of the main window during a run (by the user: Exit, the title bar) stops the run
// as Stop does; the window closes when the run has ended, without the run's boxes.
TEST_F(ConversionRunnerTest, ClosingDuringARunStopsItFirst) {
  EXPECT_FALSE(Runner.StopRunAndClose());  // no run: nothing to stop
  const std::vector<TSourceRow> rows = {Row("a.wav", false, 20), Row("b.wav")};
  MainWindow.show();
  auto* file = Progress->findChild<QLabel*>("lbCurrentFile");
  bool stopping = false;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (file->text().toStdString() == rows[0].Path) {
      stopping = Runner.StopRunAndClose();
      watcher.stop();
    }
  });
  watcher.start(0);
  Runner.ConvertFiles(true, rows, {}, Settings);
  // The window closes once the run has ended.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !MainWindow.isVisible(); }, 120000));
  EXPECT_TRUE(stopping);
  EXPECT_FALSE(Runner.Running());
  EXPECT_LT(DecodeAudio(Dir / "in/a_+0%.mp3").Seconds(), 19);  // kept, shortened
  EXPECT_FALSE(Made("b_+0%.mp3"));
  EXPECT_TRUE(Sink.Messages.empty());
}

// The question a run asks, in the window, before it writes into a chosen folder that is
// not there.
TEST(CheckOutputFolderTest, ExistingFolderAsksNothing) {
  TTempDir dir;
  TRecordingMessageSink sink;
  EXPECT_TRUE(CheckOutputFolder(dir.Path().string()));
  EXPECT_TRUE(sink.Messages.empty());
}

TEST(CheckOutputFolderTest, MissingFolderIsMadeOnYesOnly) {
  TTempDir dir;
  const std::string folder = dir / "a/b";
  TRecordingMessageSink sink;
  sink.Answer = false;
  EXPECT_FALSE(CheckOutputFolder(folder));
  EXPECT_FALSE(std::filesystem::exists(folder));
  ASSERT_EQ(sink.Messages.size(), 1u);
  EXPECT_EQ(sink.Messages[0].Kind, TMessageKind::mkQuestion);
  EXPECT_EQ(sink.Messages[0].Caption, "Output folder does not exists");
  EXPECT_EQ(sink.Messages[0].Text,
            "Folder \"" + folder + "\" does not exists, do you want to create automatically?");

  sink.Answer = true;
  EXPECT_TRUE(CheckOutputFolder(folder));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(sink.Messages.size(), 2u);
}

TEST(CheckOutputFolderTest, FailedCreationShowsErrorBox) {
  TTempDir dir;
  WriteFile(dir / "file", "x");
  TRecordingMessageSink sink;
  EXPECT_FALSE(CheckOutputFolder(dir / "file/sub"));
  ASSERT_EQ(sink.Messages.size(), 2u);
  EXPECT_EQ(sink.Messages[1].Kind, TMessageKind::mkError);
  EXPECT_EQ(sink.Messages[1].Caption, "Lorvane");

  EXPECT_FALSE(CheckOutputFolder(""));
  EXPECT_EQ(sink.Messages.back().Kind, TMessageKind::mkError);
}

}  // namespace
