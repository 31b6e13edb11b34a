// The "Listen:" and band controls beside the repeat mode: what the player is given, what
// the settings keep, and what typed text is refused, with a real player over the render
// seam and the real settings file.
#include "playback/ui/ListenController.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <numbers>
#include <string>

#include "audio/Player.h"
#include "settings/Configuration.h"
#include "support/Fixtures.h"
#include "support/ManualOutput.h"
#include "support/TempDir.h"

namespace {

// The level in dB full scale of a whole-number tone in one channel over a second.
double LevelDb(const std::vector<int16_t>& audio, int channel, double hz, int from) {
  // Correlates one second (44100 frames from `from`) with cosine and sine at hz; frames are
  // interleaved, so channel c of frame i sits at i*2+c. Twice the magnitude over the frame count
  // is the tone's amplitude, and dividing by 32768 gives full scale: a 0.2 tone gives about -14
  // dB. The 1e-12 floor keeps the log finite for silence, at -240 dB.
  double re = 0, im = 0;
  for (int i = from; i < from + 44100; ++i) {
    const double x = audio[static_cast<size_t>(i * 2 + channel)];
    re += x * std::cos(2 * std::numbers::pi * hz * i / 44100);
    im += x * std::sin(2 * std::numbers::pi * hz * i / 44100);
  }
  return 20 * std::log10(std::max(2 * std::hypot(re, im) / 44100 / 32768, 1e-12));
}

class ListenControllerTest : public testing::Test {
 protected:
  // Members are built in declaration order: FDir before FSettings uses its path, FWindow before
  // the widgets made in it. The player renders through a callback into FOutput, so the test pulls
  // samples itself with Take.
  ListenControllerTest()
      : FSettings(FDir / "options.ini"),
        FPlayer([this] { return &FOutput; }),
        FWidgets(MakeListenWidgets(&FWindow)) {}

  TTempDir FDir;
  TConfiguration FSettings;
  TManualOutput FOutput;
  TPlayer FPlayer;
  QWidget FWindow;
  TListenWidgets FWidgets;
};

TEST_F(ListenControllerTest, AModeChosenWhilePlayingIsHeardAndKept) {
  // A tone in the centre, and one on the left alone.
  const std::string file =
      MakeFixture("listen-panned.flac", {"-f", "lavfi", "-i",
                                         "aevalsrc=0.2*sin(2*PI*440*t)+0.2*sin(2*PI*1000*t)|"
                                         "0.2*sin(2*PI*440*t):s=44100:d=6",
                                         "-c:a", "flac"});
  TListenController controller(FWidgets, FPlayer, &FSettings);
  // Settings from an empty folder start at Stereo and Full range.
  EXPECT_EQ(FWidgets.cbListen->currentText(), "Stereo");
  EXPECT_EQ(FWidgets.cbBand->currentText(), "Full range");
  FPlayer.Open(file);
  FPlayer.Play();
  // One second is 44100 frames of two channels each.
  const std::vector<int16_t> before = FOutput.Take(44100);
  ASSERT_EQ(before.size(), 44100u * 2);
  // The mode changes while playing, so the samples taken next are rendered with it.
  FWidgets.cbListen->setCurrentIndex(FWidgets.cbListen->findText("Centre removed"));
  EXPECT_EQ(FPlayer.GetListen().Channels, cmNoCentre);
  const std::vector<int16_t> after = FOutput.Take(2 * 44100);
  ASSERT_EQ(after.size(), 2u * 44100 * 2);
  // Measuring from half a second into the new audio lets the switch settle. 440 Hz is in both
  // channels, so removing the centre must drop it by 30 dB or more; 1000 Hz is on the left alone
  // and must stay within 1 dB.
  EXPECT_LE(LevelDb(after, 0, 440, 44100 / 2) - LevelDb(before, 0, 440, 0), -30);
  EXPECT_NEAR(LevelDb(after, 0, 1000, 44100 / 2) - LevelDb(before, 0, 1000, 0), 0, 1.0);
  EXPECT_EQ(FSettings.GetChannels(), "no-centre");

  // A preset from the list.
  FWidgets.cbBand->setCurrentIndex(FWidgets.cbBand->findText("Melody 250–4000 Hz"));
  // setCurrentIndex does not send Qt's activated signal, which marks a user's pick, so the test
  // sends it as a pick would.
  emit FWidgets.cbBand->activated(FWidgets.cbBand->currentIndex());
  EXPECT_EQ(FPlayer.GetListen(), (TListenSettings{cmNoCentre, 250, 4000}));
  EXPECT_EQ(FSettings.GetBandLow(), 250);
  EXPECT_EQ(FSettings.GetBandHigh(), 4000);

  // What the settings keep comes back in the next session's window.
  ASSERT_TRUE(FSettings.Save());
  // A second configuration over the same saved file stands for the next session; its player is
  // never opened.
  TConfiguration again(FDir / "options.ini");
  QWidget window;
  const TListenWidgets widgets = MakeListenWidgets(&window);
  TPlayer player([this] { return &FOutput; });
  TListenController restored(widgets, player, &again);
  EXPECT_EQ(widgets.cbListen->currentText(), "Centre removed");
  EXPECT_EQ(widgets.cbBand->currentText(), "Melody 250–4000 Hz");
  EXPECT_EQ(player.GetListen(), (TListenSettings{cmNoCentre, 250, 4000}));
}

TEST_F(ListenControllerTest, TypedEdgesAreTakenAndTextThatIsNoBandIsRefused) {
  TListenController controller(FWidgets, FPlayer, &FSettings);
  struct Case {
    const char* typed;
    // Cases run in order, and each expected band is what remains afterwards, so a refused entry
    // keeps the previous band. For example, "300-40" keeps 100–2000, and "40-" keeps 0–500.
    double low, high;  // what is heard afterwards
    bool refused;
  } cases[] = {
      {"100-2000", 100, 2000, false},
      {"300-40", 100, 2000, true},
      {"2k-12k", 2000, 12000, false},
      {"junk", 2000, 12000, true},
      {"10-300", 2000, 12000, true},
      {"80 – 1200 Hz", 80, 1200, false},
      {"bass 40–300 hz", 40, 300, false},
      {"0-500", 0, 500, false},
      {"40-", 0, 500, true},
      {"Full range", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    QLineEdit* edit = FWidgets.cbBand->lineEdit();
    edit->setText(QString::fromUtf8(c.typed));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(FPlayer.GetListen().BandLow, c.low);
    EXPECT_EQ(FPlayer.GetListen().BandHigh, c.high);
    EXPECT_EQ(FSettings.GetBandLow(), c.low);
    EXPECT_EQ(FSettings.GetBandHigh(), c.high);
    // A refused entry leaves a note in lbListenNote, and an accepted one clears it.
    EXPECT_EQ(!FWidgets.lbListenNote->text().isEmpty(), c.refused);
    // The box shows the band heard, not the refused text.
    if (c.refused) {
      EXPECT_NE(FWidgets.cbBand->currentText(), QString::fromUtf8(c.typed));
    }
  }
}

TEST_F(ListenControllerTest, AMonoFileSaysTheChannelModesLeaveItAsItIs) {
  const std::string mono = MakeFixture(
      "listen-mono.flac",
      {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-c:a", "flac"});
  TListenController controller(FWidgets, FPlayer, &FSettings);
  FPlayer.Open(mono);
  ASSERT_TRUE(FPlayer.PlaysAsMono());
  // The listen box's items follow the order of the channel-mode values, so a mode cast to int is
  // its index.
  FWidgets.cbListen->setCurrentIndex(static_cast<int>(cmCentre));
  EXPECT_TRUE(FWidgets.lbListenNote->text().contains("Mono"));
  FWidgets.cbListen->setCurrentIndex(static_cast<int>(cmStereo));
  // Going back to Stereo on the mono file clears the note.
  EXPECT_TRUE(FWidgets.lbListenNote->text().isEmpty());
}

}  // namespace
