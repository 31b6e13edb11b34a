#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "audio/AudioLibrary.h"
#include "audio/AudioStream.h"
#include "audio/Player.h"
#include "support/Fixtures.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;

class Player : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(AudioInit()) << "SDL_AUDIODRIVER=dummy expected";
    FTwoSeconds = ToneFixture("tone-2s.wav", 2);
  }
  void TearDown() override { AudioFree(); }
  std::string FTwoSeconds;
};

TEST_F(Player, EmptyPlayerAnswersMinusOneAndFalseAndIgnoresCommands) {
  TPlayer player;
  player.Play();
  player.Pause();
  player.Seek(3);
  player.PlaySection(0, 1000);
  player.SetTempo(10);
  EXPECT_EQ(player.GetPosition(), -1);
  EXPECT_EQ(player.GetLength(), -1);
  EXPECT_FALSE(player.IsLong());
  EXPECT_FALSE(player.IsActive());
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_FALSE(player.IsPlayingSection());
  EXPECT_EQ(player.GetFileName(), "");
}

TEST_F(Player, OpenFailuresLeaveThePlayerEmpty) {
  TPlayer player;
  player.Open(FTwoSeconds);
  EXPECT_THROW(player.Open("/nonexistent/x.mp3"), EAudioError);
  EXPECT_EQ(player.GetFileName(), "");
  EXPECT_EQ(player.GetLength(), -1);

  // Without a sound output, previewing fails with the initialisation message.
  AudioFree();
  try {
    player.Open(FTwoSeconds);
    FAIL() << "opened without an output";
  } catch (const EAudioError& e) {
    EXPECT_EQ(e.Code(), AUDIO_ERROR_INIT);
    EXPECT_STREQ(e.what(),
                 "Initialization failed. Please check whether the sound card works normally.(8)");
  }
  EXPECT_FALSE(player.IsActive());
}

TEST_F(Player, OpensStoppedAtTheStartAndMeasuresInTheFilesOwnTime) {
  TPlayer player;
  player.Open(FTwoSeconds);
  EXPECT_EQ(player.GetFileName(), FTwoSeconds);
  EXPECT_NEAR(player.GetLength(), 2.0, 0.001);
  EXPECT_EQ(player.GetPosition(), 0);
  EXPECT_FALSE(player.IsActive());
  EXPECT_FALSE(player.IsLong());
  player.Seek(1);
  EXPECT_NEAR(player.GetPosition(), 1.0, 0.001);
}

TEST_F(Player, EndOfFileFiresOnTheEnginesThreadAndForgetsTheName) {
  const std::string file = ToneFixture("tone-0.5s.wav", 0.5);
  TPlayer player;
  std::atomic<int> ends{0};
  std::atomic<bool> onTestThread{false};
  const auto testThread = std::this_thread::get_id();
  player.OnEnd = [&](TPlayer* sender) {
    EXPECT_EQ(sender, &player);
    if (std::this_thread::get_id() == testThread) onTestThread = true;
    ++ends;
  };
  player.Open(file);
  player.Play();
  ASSERT_TRUE(WaitFor([&] { return ends.load() == 1; }));
  EXPECT_FALSE(onTestThread.load());
  EXPECT_EQ(player.GetFileName(), "");
  // The stream is still there and answers.
  EXPECT_NEAR(player.GetLength(), 0.5, 0.001);
  ASSERT_TRUE(WaitFor([&] { return !player.IsActive(); }));
  EXPECT_NEAR(player.GetPosition(), 0.5, 0.001);
  EXPECT_EQ(ends.load(), 1);
}

TEST_F(Player, SectionPausesAtItsEnd) {
  TPlayer player;
  std::atomic<int> sectionEnds{0};
  player.OnSectionEnd = [&](TPlayer*) { ++sectionEnds; };
  player.Open(FTwoSeconds);
  player.PlaySection(300, 600);
  EXPECT_TRUE(player.IsPlayingSection());
  ASSERT_TRUE(WaitFor([&] { return sectionEnds.load() == 1; }));
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_TRUE(player.IsActive());  // paused
  EXPECT_FALSE(player.IsPlayingSection());
  EXPECT_NEAR(player.GetPosition(), 0.6, 0.02);
  // Played again, the section starts from its begin.
  player.PlaySection(300, 600);
  ASSERT_TRUE(WaitFor([&] { return sectionEnds.load() == 2; }));
}

TEST_F(Player, EmptySectionPlaysNothingButRemovesTheEarlierEnd) {
  TPlayer player;
  std::atomic<int> sectionEnds{0};
  player.OnSectionEnd = [&](TPlayer*) { ++sectionEnds; };
  player.Open(FTwoSeconds);
  player.PlaySection(0, 300);
  player.PlaySection(800, 800);  // begin not before end
  EXPECT_TRUE(player.IsPlaying());
  ASSERT_TRUE(WaitFor([&] { return player.GetPosition() > 0.5; }));
  EXPECT_EQ(sectionEnds.load(), 0);
  EXPECT_TRUE(player.IsPlaying());
}

TEST_F(Player, PlayDuringASectionLeavesSectionMode) {
  TPlayer player;
  std::atomic<int> sectionEnds{0};
  player.OnSectionEnd = [&](TPlayer*) { ++sectionEnds; };
  player.Open(FTwoSeconds);
  player.PlaySection(0, 400);
  player.Play();
  EXPECT_FALSE(player.IsPlayingSection());
  ASSERT_TRUE(WaitFor([&] { return player.GetPosition() > 0.6; }));
  EXPECT_EQ(sectionEnds.load(), 0);
}

TEST_F(Player, TempoSetBeforeOpenDoesNotReachTheNextFileButLaterOnesDo) {
  TPlayer player;
  player.SetTempo(50);
  player.Open(FTwoSeconds);
  player.Play();
  std::this_thread::sleep_for(400ms);
  player.Pause();
  const double atNormalPace = player.GetPosition();
  EXPECT_LT(atNormalPace, 0.5);

  player.SetTempo(50);
  player.Play();
  std::this_thread::sleep_for(400ms);
  player.Pause();
  EXPECT_GT(player.GetPosition() - atNormalPace, 0.45);  // about 0.6 s of the file
}

}  // namespace
