// The loop's options and the speed trainer over the preview: the options' window, the
// [Practice] keys of a real settings file, the trainer moving the tempo slider at each
// pass as the player's queued pass calls it, and what ends the trainer.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "playback/PreviewFixture.h"
#include "playback/ui/PracticeController.h"
#include "settings/Configuration.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace {

class PracticeOptions : public TPreviewTest {
 protected:
  std::string SettingsFile() const { return Dir / "lorvane/options.ini"; }

  // The controller as the window makes it, over the preview's tempo slider and Stop.
  TPracticeController& Make(std::function<double(const std::string&)> detect = {}) {
    Practice = std::make_unique<TPracticeController>(
        TPracticeWidgets{.Window = &Host,
                         .trackbarTempo = Widgets.trackbarTempo,
                         .miLoopOptions = &MenuLoopOptions,
                         .miSpeedTrainer = &MenuSpeedTrainer,
                         .miTapTempo = &MenuTapTempo,
                         .btnStop = Widgets.btnStop,
                         .miStop1 = Widgets.miStop1,
                         .CurrentFile = [this] { return CurrentFile; },
                         .DetectBeat = std::move(detect)},
        Player, Preview, *Settings);
    return *Practice;
  }

  template <typename T>
  T& Field(const char* name) {
    T* control = Practice->Form().findChild<T*>(name);
    if (!control) throw std::runtime_error(std::string("no control ") + name);
    return *control;
  }

  int Tempo() { return Widgets.trackbarTempo->value(); }

  // A file playing its section 00:01-00:02 under "Repeat section", as a loop does.
  void PlayLoopingSection() {
    const std::string path = Dir / "tune.wav";
    std::filesystem::copy_file(ToneFixture("tone-3s.wav", 3.0), path);
    FileList.AddFile(QString::fromStdString(path), false);
    Widgets.cbRepeat->setCurrentIndex(1);
    Widgets.edtBegin->setText("00:01");
    Widgets.edtEnd->setText("00:02");
    Preview.btnPlaySectionClick();
    ASSERT_TRUE(Player.IsPlayingSection());
  }

  static bool WaitWithEvents(const std::function<bool()>& done) {
    return WaitFor(
        [&] {
          QCoreApplication::processEvents();
          return done();
        },
        std::chrono::seconds(30));
  }

  TTempDir Dir;
  std::unique_ptr<TConfiguration> Settings = std::make_unique<TConfiguration>(SettingsFile());
  QAction MenuLoopOptions, MenuSpeedTrainer, MenuTapTempo;
  std::string CurrentFile;
  std::unique_ptr<TPracticeController> Practice;  // goes before the preview and the host
};

TEST_F(PracticeOptions, TrainerMovesTheTempoAtEachPassAndStaysAtTheTarget) {
  WriteFile(SettingsFile(),
            "[Practice]\r\nTrainerOn=1\r\nTrainerStart=-20\r\nTrainerStep=5\r\nTrainerEvery=2\r\n"
            "TrainerTarget=-7\r\n");
  Settings = std::make_unique<TConfiguration>(SettingsFile());
  Preview.SetTempo(12);  // the tempo restored from the last run
  TPracticeController& practice = Make();
  practice.LoadSettings();
  // Stored on: the next loop starts at the start.
  EXPECT_TRUE(practice.TrainerOn());
  EXPECT_TRUE(MenuSpeedTrainer.isChecked());
  EXPECT_TRUE(Field<QCheckBox>("chkTrainerOn").isChecked());
  EXPECT_EQ(Tempo(), -20);

  PlayLoopingSection();
  const uint32_t loop = Player.GetSectionNumber();
  const int expected[] = {-20, -20, -15, -15, -10, -10, -7, -7, -7, -7};
  for (uint32_t pass = 1; pass <= std::size(expected); ++pass) {
    practice.WMLoopPass(loop, pass);
    EXPECT_EQ(Tempo(), expected[pass - 1]) << "pass " << pass;
    EXPECT_EQ(Widgets.lbTempo->text().toStdString(),
              (expected[pass - 1] >= 0 ? "+" : "") + std::to_string(expected[pass - 1]) + "%");
  }
  EXPECT_TRUE(practice.TrainerOn());
  EXPECT_EQ(Field<QLabel>("lbTrainerPass").text(), "Pass 10 at -7 % (the target)");

  // A pass of a loop started anew begins at the start again; one of a loop no longer
  // playing moves nothing.
  Preview.btnPlaySectionClick();  // pauses
  Preview.btnPlaySectionClick();  // the section again
  const uint32_t again = Player.GetSectionNumber();
  ASSERT_NE(again, loop);
  practice.WMLoopPass(loop, 3);
  EXPECT_EQ(Tempo(), -7);
  practice.WMLoopPass(again, 1);
  EXPECT_EQ(Tempo(), -20);
  EXPECT_TRUE(practice.TrainerOn());
}

TEST_F(PracticeOptions, TrainerToASlowerTargetLowersTheTempo) {
  TPracticeController& practice = Make();
  practice.LoadSettings();
  PlayLoopingSection();
  Field<QSpinBox>("seTrainerStart").setValue(10);
  Field<QSpinBox>("seTrainerStep").setValue(4);
  Field<QSpinBox>("seTrainerEvery").setValue(1);
  Field<QSpinBox>("seTrainerTarget").setValue(0);
  Field<QCheckBox>("chkTrainerOn").click();
  EXPECT_EQ(Tempo(), 10);
  // Before the first pass the slider follows the start; after it, the plan changes and
  // the slider waits for the next pass.
  Field<QSpinBox>("seTrainerStart").setValue(14);
  EXPECT_EQ(Tempo(), 14);
  practice.WMLoopPass(Player.GetSectionNumber(), 1);
  Field<QSpinBox>("seTrainerStart").setValue(12);
  EXPECT_EQ(Tempo(), 14);
  EXPECT_TRUE(practice.TrainerOn());
  Field<QSpinBox>("seTrainerStart").setValue(10);
  std::vector<int> tempos;
  for (uint32_t pass = 1; pass <= 5; ++pass) {
    practice.WMLoopPass(Player.GetSectionNumber(), pass);
    tempos.push_back(Tempo());
  }
  EXPECT_EQ(tempos, (std::vector<int>{10, 6, 2, 0, 0}));
}

// Whatever moves the slider but the trainer is the user's hand: the trainer goes off, in
// the window, the menu and the store, and the passes after it leave the tempo alone.
TEST_F(PracticeOptions, AHandMoveOrStopEndsTheTrainer) {
  const std::vector<std::pair<std::string, std::function<void()>>> moves = {
      {"the slider's own key", [&] { QTest::keyClick(Widgets.trackbarTempo, Qt::Key_Right); }},
      {"the slider dragged", [&] { Widgets.trackbarTempo->setValue(Tempo() + 3); }},
      {"Tempo Increase", [&] { Widgets.miIncrease1->trigger(); }},
      {"Tempo -1% key", [&] { Widgets.miTempoDown1->trigger(); }},
      {"the reset button", [&] { Widgets.SpeedButton1->click(); }},
      {"Stop", [&] { Widgets.btnStop->click(); }},
      {"Stop in the menu", [&] { Widgets.miStop1->trigger(); }},
  };
  TPracticeController& practice = Make();
  practice.LoadSettings();
  for (const auto& [name, move] : moves) {
    SCOPED_TRACE(name);
    Widgets.trackbarTempo->setValue(0);
    PlayLoopingSection();
    MenuSpeedTrainer.trigger();  // on, from the menu
    ASSERT_TRUE(practice.TrainerOn());
    ASSERT_TRUE(Field<QCheckBox>("chkTrainerOn").isChecked());
    ASSERT_TRUE(Settings->GetPractice().TrainerOn);
    ASSERT_EQ(Tempo(), -20);
    practice.WMLoopPass(Player.GetSectionNumber(), 3);
    ASSERT_EQ(Tempo(), -15);  // the trainer's own move does not end it
    ASSERT_TRUE(practice.TrainerOn());

    move();
    EXPECT_FALSE(practice.TrainerOn());
    EXPECT_FALSE(MenuSpeedTrainer.isChecked());
    EXPECT_FALSE(Field<QCheckBox>("chkTrainerOn").isChecked());
    EXPECT_FALSE(Settings->GetPractice().TrainerOn);
    const int left = Tempo();
    practice.WMLoopPass(Player.GetSectionNumber(), 7);
    EXPECT_EQ(Tempo(), left);
    Preview.StopPlay();
    std::filesystem::remove(Dir / "tune.wav");
    List.Clear();
  }
}

TEST_F(PracticeOptions, OptionsReachThePreviewAndTheSettingsFile) {
  TPracticeController& practice = Make();
  practice.LoadSettings();
  EXPECT_EQ(Preview.LoopOptions(), TLoopOptions{});
  EXPECT_FALSE(Field<QCheckBox>("chkCountInEveryPass").isEnabled());  // no count-in

  Field<QDoubleSpinBox>("seLoopGap").setValue(2.5);
  Field<QSpinBox>("seCountIn").setValue(4);
  Field<QCheckBox>("chkCountInEveryPass").setChecked(true);
  Field<QDoubleSpinBox>("seBeat").setValue(96);
  Field<QSpinBox>("seTrainerStart").setValue(-30);
  Field<QSpinBox>("seTrainerStep").setValue(3);
  Field<QSpinBox>("seTrainerEvery").setValue(4);
  Field<QSpinBox>("seTrainerTarget").setValue(10);
  const TLoopOptions loop{
      .GapMs = 2500, .CountInClicks = 4, .CountInEveryPass = true, .BeatsPerMinute = 96};
  EXPECT_EQ(Preview.LoopOptions(), loop);
  EXPECT_TRUE(Field<QCheckBox>("chkCountInEveryPass").isEnabled());
  Widgets.trackbarTempo->setValue(-25);
  EXPECT_EQ(Field<QLabel>("lbBeatHeard").text(), "72.0 BPM heard at -25 %");

  // Closing the window writes the file.
  practice.miLoopOptionsClick();
  EXPECT_TRUE(practice.Form().isVisible());
  Field<QPushButton>("btnClose").click();
  EXPECT_FALSE(practice.Form().isVisible());
  const TPracticeSettings stored = TConfiguration(SettingsFile()).GetPractice();
  EXPECT_EQ(stored, (TPracticeSettings{.CountIn = 4,
                                       .CountInEveryPass = true,
                                       .LoopGapMs = 2500,
                                       .TrainerOn = false,
                                       .TrainerStart = -30,
                                       .TrainerStep = 3,
                                       .TrainerEvery = 4,
                                       .TrainerTarget = 10}));

  // Read back by the next run's controls; the beat belongs to a file, not to the run.
  Practice.reset();
  TConfiguration next(SettingsFile());
  TPracticeController reread(
      TPracticeWidgets{.Window = &Host, .trackbarTempo = Widgets.trackbarTempo}, Player, Preview,
      next);
  reread.LoadSettings();
  EXPECT_EQ(reread.Options(), stored);
  EXPECT_EQ(Preview.LoopOptions(),
            (TLoopOptions{
                .GapMs = 2500, .CountInClicks = 4, .CountInEveryPass = true, .BeatsPerMinute = 0}));
  const auto* gap = reread.Form().findChild<QDoubleSpinBox*>("seLoopGap");
  ASSERT_TRUE(gap);
  EXPECT_EQ(gap->value(), 2.5);
}

// Taps follow the music as it sounds: at -30 % a beat tapped at 120 is the music's 171.4.
TEST_F(PracticeOptions, TappedBeatIsTheMusicsOwnAtTheSlidersTempo) {
  TPracticeController& practice = Make();
  practice.LoadSettings();
  std::vector<double> told;
  practice.OnBeatChanged = [&](double beat) { told.push_back(beat); };
  Widgets.trackbarTempo->setValue(-30);
  for (const double t : {100.0, 100.5, 101.0, 101.5}) practice.TapTempoAt(t);
  EXPECT_NEAR(practice.Beat(), 120 / 0.7, 0.05);
  EXPECT_NEAR(Preview.LoopOptions().BeatsPerMinute, 120 / 0.7, 0.05);
  EXPECT_EQ(Field<QLabel>("lbBeatHeard").text(), "120 BPM heard at -30 %");
  ASSERT_EQ(told.size(), 3u);  // from the second tap on
  EXPECT_NEAR(told.back(), 120 / 0.7, 0.05);

  // A file's own stored beat is shown without being told back.
  practice.SetBeat(88);
  EXPECT_EQ(Preview.LoopOptions().BeatsPerMinute, 88);
  EXPECT_EQ(told.size(), 3u);
  // The key taps from the clock; two quick taps make some beat.
  MenuTapTempo.trigger();
  MenuTapTempo.trigger();
  EXPECT_GT(practice.Beat(), 0);
}

TEST_F(PracticeOptions, DetectedBeatArrivesForTheFileItWasFoundIn) {
  std::atomic<bool> release = false;
  std::atomic<int> asked = 0;
  TPracticeController& practice = Make([&](const std::string& fileName) {
    ++asked;
    while (!release) std::this_thread::yield();
    return fileName == "/music/a.flac" ? 97.5 : 0.0;
  });
  practice.LoadSettings();
  auto& detect = Field<QPushButton>("btnDetectBeat");
  EXPECT_FALSE(detect.isHidden());

  CurrentFile = "";
  detect.click();
  EXPECT_EQ(Field<QLabel>("lbBeatHeard").text(), "Choose a file first");
  EXPECT_EQ(asked, 0);

  CurrentFile = "/music/a.flac";
  detect.click();
  EXPECT_FALSE(detect.isEnabled());
  release = true;
  ASSERT_TRUE(WaitWithEvents([&] { return detect.isEnabled(); }));
  EXPECT_EQ(practice.Beat(), 97.5);
  EXPECT_EQ(Preview.LoopOptions().BeatsPerMinute, 97.5);

  // Nothing found says so and keeps the beat there was.
  CurrentFile = "/music/b.flac";
  detect.click();
  ASSERT_TRUE(WaitWithEvents([&] { return detect.isEnabled(); }));
  EXPECT_EQ(practice.Beat(), 97.5);
  EXPECT_EQ(Field<QLabel>("lbBeatHeard").text(), "No beat found: type it or tap it");

  // Found for a file given up since: not this file's beat.
  release = false;
  practice.SetBeat(0);
  CurrentFile = "/music/a.flac";
  detect.click();
  CurrentFile = "/music/b.flac";
  release = true;
  ASSERT_TRUE(WaitWithEvents([&] { return detect.isEnabled(); }));
  EXPECT_EQ(practice.Beat(), 0);
  EXPECT_EQ(asked, 3);
}

TEST_F(PracticeOptions, WithoutADetectorTheButtonIsHidden) {
  Make().LoadSettings();
  EXPECT_TRUE(Field<QPushButton>("btnDetectBeat").isHidden());
}

}  // namespace
