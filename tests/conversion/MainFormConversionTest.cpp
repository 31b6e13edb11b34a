// A conversion in the program's real windows, with what it takes from the rest of the main
// window: the sliders and the fine tuning, the list's rows (those not found, those still
// waiting for their length), a saved loop with its own change, closing the window during a
// run. The commands and the
// output-folder controls themselves are tested on their controller
// (ConversionControllerTest.cpp). Real files, the real encoder.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "DecodedAudio.h"
#include "RunFiles.h"
#include "app/ApplicationWindows.h"
#include "app/MainForm.h"
#include "conversion/ui/ConversionController.h"
#include "conversion/ui/ProgressForm.h"
#include "filelist/ui/FileListController.h"
#include "filelist/ui/SourceListModel.h"
#include "playback/ui/LoopsController.h"
#include "playback/ui/PreviewController.h"
#include "settings/Configuration.h"
#include "support/DataHome.h"
#include "support/Fixtures.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

class MainFormConversionTest : public testing::Test {
 protected:
  template <typename T>
  T& Get(const char* name) {
    T* child = Form.findChild<T*>(name);
    if (!child) throw std::runtime_error(std::string("no ") + name);
    return *child;
  }

  // The default number of files at once and the default names, whatever an earlier test
  // chose.
  MainFormConversionTest() {
    Configuration->SetJobs(0);
    Configuration->SetFileNamePattern("");
  }

  // Tones added to the list in order (AddTones).
  void AddSources(const std::string& folder, const std::vector<std::string>& names,
                  double seconds = 1) {
    AddTones(Form.FileList(), folder, names, seconds);
    ASSERT_EQ(List.Count(), static_cast<int>(names.size()));
  }

  // Serves the window's events until the run started by a command has ended: the files
  // convert on threads of their own meanwhile.
  void WaitForTheRun() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form.Conversion().Running(); }, 120000));
  }

  void OutputTo(const std::string& folder) {
    Get<QRadioButton>("radioToNew").click();
    Get<QLineEdit>("edtOutFolder").setText(QString::fromStdString(folder));
  }

  // The loops a test saves are its own: tones of the same length are the same file to the
  // practice store.
  TOwnDataHome DataHome;
  TTempDir Dir;
  TRecordingMessageSink Messages;
  TApplicationWindows Windows;
  TMainForm& Form = Windows.MainForm();
  TProgressForm& Progress = Windows.ProgressForm();
  QTreeView& ListView = Get<QTreeView>("lvSourceFile");
  TSourceList& List = Form.SourceList();
};

TEST_F(MainFormConversionTest, SaveAsAppliesTheSlidersToEveryRowInTheChosenFolder) {
  AddSources(Dir / "in", {"tone.wav", "other.wav"});
  Get<QSlider>("trackbarTempo").setValue(10);
  Get<QSlider>("trackbarPitch").setValue(2);
  const std::string out = Dir / "out";
  fs::create_directories(out);
  OutputTo(out);

  Get<QToolButton>("btnConvert").click();
  const bool disabledWhileRunning = !Form.isEnabled() && Progress.isVisible();
  WaitForTheRun();

  EXPECT_EQ(Mp3Files(out), (std::vector<std::string>{"other_+10%.mp3", "tone_+10%.mp3"}));
  EXPECT_TRUE(Mp3Files(Dir / "in").empty());
  const TDecodedAudio audio = DecodeAudio(out + "/tone_+10%.mp3");
  EXPECT_NEAR(audio.Seconds(), 1 / 1.1, 0.05);
  EXPECT_NEAR(audio.Frequency(), 440 * std::pow(2.0, 2 / 12.0), 5);

  ASSERT_EQ(Messages.Messages.size(), 1u);
  EXPECT_EQ(Messages.Messages[0].Kind, TMessageKind::mkInformation);
  EXPECT_EQ(Messages.Messages[0].Caption, "Done");
  EXPECT_EQ(Messages.Messages[0].Text, "Conversion completed");
  EXPECT_TRUE(disabledWhileRunning);
  EXPECT_TRUE(Form.isEnabled());
  EXPECT_FALSE(Progress.isVisible());
}

// The fine tuning box reaches the run as it stands when "Save As" is pressed.
TEST_F(MainFormConversionTest, SaveAsAppliesTheFineTuning) {
  AddSources(Dir / "in", {"tone.wav"});
  Get<QSpinBox>("seFineTune").setValue(-20);
  Get<QToolButton>("btnConvert").click();
  WaitForTheRun();
  ASSERT_EQ(Mp3Files(Dir / "in"), (std::vector<std::string>{"tone_+0%.mp3"}));
  EXPECT_NEAR(DecodeAudio(Dir / "in/tone_+0%.mp3").Frequency(), 434.9, 0.5);
}

// "Save Section As" saves the focused file's section with the sliders' change, named with
// the section's times after the pattern and exactly as long as the section at the tempo;
// with no section it says so and saves nothing.
TEST_F(MainFormConversionTest, SaveSectionSavesTheFocusedFilesSectionWithTheSliders) {
  AddSources(Dir / "in", {"a.wav", "b.wav"}, 3);
  const std::string out = Dir / "out";
  fs::create_directories(out);
  OutputTo(out);
  List.SetFocused(1);
  Form.Preview().SetSectionMs(2000, 1000);
  Get<QAction>("miSaveSection").trigger();
  ASSERT_EQ(Messages.Messages.size(), 1u);
  EXPECT_EQ(Messages.Messages[0].Kind, TMessageKind::mkWarning);
  EXPECT_EQ(Messages.Messages[0].Caption, "No section");
  EXPECT_FALSE(Form.Conversion().Running());

  Form.Preview().SetSectionMs(1250, 2500);
  Get<QSlider>("trackbarTempo").setValue(25);
  Get<QSlider>("trackbarPitch").setValue(-2);
  Get<QAction>("miSaveSection").trigger();
  WaitForTheRun();
  ASSERT_EQ(Mp3Files(out), (std::vector<std::string>{"b_+25%_0m1.25s-0m2.5s.mp3"}));
  const TDecodedAudio audio = DecodeAudio(out + "/b_+25%_0m1.25s-0m2.5s.mp3");
  // 1.25 s of the source at +25 %.
  EXPECT_EQ(audio.Left.size(), 44100u);
  EXPECT_NEAR(audio.Frequency(), 440 * std::pow(2.0, -2 / 12.0), 5);
  ASSERT_EQ(Messages.Messages.size(), 2u);
  EXPECT_EQ(Messages.Messages[1].Text, "Conversion completed");
  EXPECT_TRUE(Form.isEnabled());
}

// "Save Loop As" (the File menu, and the Loops list's context menu) saves the loop chosen in
// the list with the loop's own tempo, pitch and fine tuning, whatever the sliders and the
// section fields say: as long as the loop at its tempo, at its pitch, named with them; the
// window's own change stays as it was. With no loop chosen it saves nothing.
TEST_F(MainFormConversionTest, SaveLoopAsSavesTheChosenLoopWithItsOwnChange) {
  AddSources(Dir / "in", {"a.wav"}, 3);
  const std::string out = Dir / "out";
  fs::create_directories(out);
  OutputTo(out);
  Configuration->SetFileNamePattern("%f_%t_%p");
  auto& loops = Get<QTreeWidget>("lvLoops");
  auto& saveLoopAs = Get<QAction>("miSaveLoopAs");
  auto& tempo = Get<QSlider>("trackbarTempo");
  auto& pitch = Get<QSlider>("trackbarPitch");
  auto& fine = Get<QSpinBox>("seFineTune");
  EXPECT_EQ(loops.contextMenuPolicy(), Qt::ActionsContextMenu);
  EXPECT_TRUE(loops.actions().contains(&saveLoopAs));
  List.SetFocused(0);
  EXPECT_FALSE(saveLoopAs.isEnabled());
  Form.Loops().miSaveLoopAsClick();
  ASSERT_EQ(Messages.Messages.size(), 1u);
  EXPECT_EQ(Messages.Messages[0].Caption, "No loop");
  EXPECT_FALSE(Form.Conversion().Running());
  Messages.Messages.clear();

  // Two loops, so that the one chosen is neither the last saved nor the current section.
  const struct {
    int32_t BeginMs, EndMs, Tempo, Pitch, Fine;
  } saved[] = {{1000, 2600, -20, 2, 0}, {500, 1500, 10, -3, 40}};
  for (const auto& loop : saved) {
    Form.Preview().SetSectionMs(loop.BeginMs, loop.EndMs);
    tempo.setValue(loop.Tempo);
    pitch.setValue(loop.Pitch);
    fine.setValue(loop.Fine);
    Get<QAbstractButton>("btnSaveLoop").click();
  }
  ASSERT_EQ(loops.topLevelItemCount(), 2);
  Form.Preview().SetSectionMs(200, 700);
  tempo.setValue(25);
  pitch.setValue(-1);
  fine.setValue(30);
  Form.show();
  const QRect first = loops.visualItemRect(loops.topLevelItem(0));
  QTest::mouseClick(loops.viewport(), Qt::LeftButton, {}, first.center());
  ASSERT_EQ(loops.currentItem(), loops.topLevelItem(0));
  EXPECT_TRUE(saveLoopAs.isEnabled());

  saveLoopAs.trigger();
  WaitForTheRun();
  const std::string name = "a_-20%_+2st_0m1s-0m2.6s.mp3";
  ASSERT_EQ(Mp3Files(out), std::vector<std::string>{name});
  const TDecodedAudio audio = DecodeAudio(out + "/" + name);
  // 1.6 s of the source at -20 %.
  EXPECT_EQ(audio.Left.size(), 88200u);
  EXPECT_NEAR(audio.Frequency(), 440 * std::pow(2.0, 2 / 12.0), 5);
  ASSERT_EQ(Messages.Messages.size(), 1u);
  EXPECT_EQ(Messages.Messages[0].Text, "Conversion completed");
  EXPECT_EQ(tempo.value(), 25);
  EXPECT_EQ(pitch.value(), -1);
  EXPECT_EQ(fine.value(), 30);
  int32_t begin = 0, end = 0;
  ASSERT_TRUE(Form.Preview().SectionMs(begin, end));
  EXPECT_EQ(std::make_pair(begin, end), std::make_pair(200, 700));
  EXPECT_TRUE(Form.isEnabled());
}

// Rows kept for files not found, and rows whose file has gone since, are left out of the
// run and named at its end; a file back since is saved with the others.
TEST_F(MainFormConversionTest, SourcesNotFoundAreLeftOutAndNamedAtTheEnd) {
  AddSources(Dir / "in", {"a.wav", "b.wav", "c.wav"});
  const std::string far = Dir / "drive/far.wav";
  Form.FileList().AddMissingItem(far);
  fs::remove(Dir / "in/b.wav");
  Get<QToolButton>("btnConvert").click();
  WaitForTheRun();
  EXPECT_EQ(Mp3Files(Dir / "in"), (std::vector<std::string>{"a_+0%.mp3", "c_+0%.mp3"}));
  ASSERT_EQ(Messages.Messages.size(), 1u);
  EXPECT_EQ(Messages.Messages[0].Caption, "Done");
  EXPECT_EQ(Messages.Messages[0].Text,
            "Conversion completed\n\nNot found, not saved:\n" + Dir / "in/b.wav" + "\n" + far);
  EXPECT_TRUE(List.Row(1).Unusable());  // greyed now

  // Only rows not found asked for: a warning names them and nothing runs.
  List.ClearSelection();
  List.SetSelected(1, true);
  Messages.Messages.clear();
  Get<QAction>("pmiConvertselectedfiles1").trigger();
  EXPECT_FALSE(Form.Conversion().Running());
  ASSERT_EQ(Messages.Messages.size(), 1u);
  EXPECT_EQ(Messages.Messages[0].Kind, TMessageKind::mkWarning);
  EXPECT_EQ(Messages.Messages[0].Caption, "Not found");
  EXPECT_EQ(Messages.Messages[0].Text, "Not found, not saved:\n" + Dir / "in/b.wav");
  EXPECT_TRUE(Form.isEnabled());
  EXPECT_FALSE(Progress.isVisible());

  // The drive is back: the row is measured and saved.
  fs::create_directories(Dir / "drive");
  fs::copy_file(ToneFixture("tone-1.000000s.wav", 1), far);
  List.ClearSelection();
  List.SetSelected(3, true);
  Messages.Messages.clear();
  Get<QAction>("pmiConvertselectedfiles1").trigger();
  WaitForTheRun();
  EXPECT_EQ(Mp3Files(Dir / "drive"), (std::vector<std::string>{"far_+0%.mp3"}));
  EXPECT_FALSE(List.Row(3).Unusable());
  ASSERT_EQ(Messages.Messages.size(), 1u);
  EXPECT_EQ(Messages.Messages[0].Text, "Conversion completed");

  // A run that ends in an error names them too, before its error.
  Configuration->SetJobs(1);
  WriteFile(Dir / "in/a.wav", "no audio any more");
  Messages.Messages.clear();
  Get<QToolButton>("btnConvert").click();
  WaitForTheRun();
  ASSERT_EQ(Messages.Messages.size(), 1u);
  EXPECT_EQ(Messages.Messages[0].Kind, TMessageKind::mkError);
  EXPECT_TRUE(Messages.Messages[0].Text.ends_with("\n\nNot found, not saved:\n" + Dir / "in/b.wav"))
      << Messages.Messages[0].Text;
}

// Rows restored at start wait for their length, measured apart; a run started before it
// came in measures them first, so the progress counts every file.
TEST_F(MainFormConversionTest, RowsStillWaitingForTheirLengthCountInTheRunsTotal) {
  fs::create_directories(Dir / "in");
  std::vector<std::string> stored;
  for (const char* name : {"a.wav", "b.wav"}) {
    stored.push_back(Dir / (std::string("in/") + name));
    fs::copy_file(ToneFixture("tone-1s.wav", 1.0), stored.back());
  }
  Form.FileList().AddStoredFiles(stored);
  ASSERT_TRUE(List.Row(1).Waiting());
  Get<QToolButton>("btnConvert").click();
  EXPECT_EQ(Progress.TotalBytes(), 2 * 176400);
  WaitForTheRun();
  EXPECT_EQ(Mp3Files(Dir / "in"), (std::vector<std::string>{"a_+0%.mp3", "b_+0%.mp3"}));
  EXPECT_EQ(ListView.model()->index(1, 2).data().toString(), "00:01");
}

// A termination signal closes the window; during a run that first stops the run as Stop
// does, keeping the shortened output, and the window closes once it has ended.
TEST_F(MainFormConversionTest, ClosingDuringARunStopsItThenCloses) {
  Configuration->SetJobs(1);
  AddSources(Dir / "in", {"a.wav", "b.wav"}, 20);
  Form.show();
  auto* file = Progress.findChild<QLabel*>("lbCurrentFile");
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (!file->text().isEmpty()) {
      Form.close();
      watcher.stop();
    }
  });
  watcher.start(0);
  Get<QToolButton>("btnConvert").click();
  // The window closes once the run has ended.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Form.isVisible(); }, 120000));

  EXPECT_FALSE(Form.Conversion().Running());
  EXPECT_EQ(Mp3Files(Dir / "in"), (std::vector<std::string>{"a_+0%.mp3"}));
  EXPECT_LT(DecodeAudio(Dir / "in/a_+0%.mp3").Seconds(), 19);
  EXPECT_TRUE(Messages.Messages.empty());  // no "Done" box holds the closing up
}

}  // namespace
