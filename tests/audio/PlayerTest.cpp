// The preview player over a test output the test renders itself: positions and events are
// judged by the frames rendered, never by the clock.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "audio/AudioLibrary.h"
#include "audio/AudioStream.h"
#include "audio/Player.h"
#include "support/Fixtures.h"
#include "support/ManualOutput.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;

constexpr int Rate = 44100;

class Player : public testing::Test {
 protected:
  void SetUp() override { FTwoSeconds = ToneFixture("tone-2s.wav", 2); }
  TRenderTarget* Output() { return &FOutput; }
  TPlayer::TOutputSource OutputSource() {
    return [this] { return Output(); };
  }
  std::string FTwoSeconds;
  TManualOutput FOutput;
};

TEST_F(Player, EmptyPlayerAnswersMinusOneAndFalseAndIgnoresCommands) {
  TPlayer player(OutputSource());
  player.Play();
  player.Pause();
  player.Seek(3);
  player.PlaySection(0, 1000);
  player.SetTempo(10);
  EXPECT_EQ(player.GetPosition(), -1);
  EXPECT_EQ(player.GetLength(), -1);
  EXPECT_EQ(player.GetPlayedTime(), -1);
  EXPECT_FALSE(player.IsLong());
  EXPECT_FALSE(player.IsActive());
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_FALSE(player.IsPlayingSection());
  EXPECT_EQ(player.GetFileName(), "");
}

TEST_F(Player, OpenFailuresLeaveThePlayerEmpty) {
  TPlayer player(OutputSource());
  player.Open(FTwoSeconds);
  EXPECT_THROW(player.Open("/nonexistent/x.mp3"), EAudioError);
  EXPECT_EQ(player.GetFileName(), "");
  EXPECT_EQ(player.GetLength(), -1);

  // Without a sound output, previewing fails with the initialisation message.
  TPlayer silent([]() -> TRenderTarget* { return nullptr; });
  try {
    silent.Open(FTwoSeconds);
    FAIL() << "opened without an output";
  } catch (const EAudioError& e) {
    EXPECT_EQ(e.Code(), AUDIO_ERROR_INIT);
    EXPECT_STREQ(e.what(),
                 "Initialization failed. Please check whether the sound card works normally.(8)");
  }
  EXPECT_FALSE(silent.IsActive());
}

TEST_F(Player, PlaysThroughTheProcessOutputWhileItIsThere) {
  TPlayer player;
  ASSERT_TRUE(AudioInit()) << "SDL_AUDIODRIVER=dummy expected";
  player.Open(FTwoSeconds);
  player.Play();
  EXPECT_TRUE(WaitFor([&] { return player.GetPosition() > 0; }, 30s));
  AudioFree();
  EXPECT_FALSE(player.IsActive());
  EXPECT_THROW(player.Open(FTwoSeconds), EAudioError);
}

TEST_F(Player, OpensStoppedAtTheStartAndMeasuresInTheFilesOwnTime) {
  TPlayer player(OutputSource());
  player.Open(FTwoSeconds);
  EXPECT_EQ(player.GetFileName(), FTwoSeconds);
  EXPECT_NEAR(player.GetLength(), 2.0, 0.001);
  EXPECT_EQ(player.GetPosition(), 0);
  EXPECT_FALSE(player.IsActive());
  EXPECT_FALSE(player.IsLong());
  player.Seek(1);
  EXPECT_NEAR(player.GetPosition(), 1.0, 0.001);
}

TEST_F(Player, EndOfFileFiresOnTheEnginesThreadWithItsFileNumberAndForgetsTheName) {
  const std::string file = ToneFixture("tone-0.5s.wav", 0.5);
  TPlayer player(OutputSource());
  std::atomic<int> ends{0};
  std::atomic<uint32_t> number{0};
  std::atomic<bool> onTestThread{false};
  const auto testThread = std::this_thread::get_id();
  player.OnEnd = [&](TPlayer* sender, uint32_t fileNumber) {
    EXPECT_EQ(sender, &player);
    if (std::this_thread::get_id() == testThread) onTestThread = true;
    number = fileNumber;
    ++ends;
  };
  player.Open(file);
  const uint32_t opened = player.GetFileNumber();
  player.Play();
  FOutput.RenderUntil([&] { return ends.load() == 1; });
  ASSERT_EQ(ends.load(), 1);
  EXPECT_FALSE(onTestThread.load());
  EXPECT_EQ(number.load(), opened);
  EXPECT_EQ(player.GetFileName(), "");
  // The stream is still there and answers; what was decoded ahead still plays.
  EXPECT_NEAR(player.GetLength(), 0.5, 0.001);
  FOutput.RenderUntil([&] { return !player.IsActive(); });
  EXPECT_FALSE(player.IsActive());
  EXPECT_NEAR(player.GetPosition(), 0.5, 0.001);
  EXPECT_EQ(ends.load(), 1);
  // An end still queued somewhere belongs to a file no longer open.
  player.Open(file);
  EXPECT_NE(player.GetFileNumber(), opened);
}

// A cut file: a seek past its data is refused and playing goes on where it stood, rather
// than ending the file; played on, it ends where the data ends. Either way the player
// tells how long the file really is.
TEST_F(Player, ASeekPastTheDataOfACutFileKeepsThePositionAndTellsTheRealLength) {
  TTempDir dir;
  const std::string flac = ReadFile(ToneFixture("tone2.flac", 2));
  WriteFile(dir / "cut.flac", flac.substr(0, flac.size() / 2));
  TPlayer player(OutputSource());
  std::atomic<int> ends{0};
  player.OnEnd = [&](TPlayer*, uint32_t) { ++ends; };
  player.Open(dir / "cut.flac");
  EXPECT_NEAR(player.GetLength(), 2.0, 0.001);
  EXPECT_EQ(player.GetDecodedLength(), -1);
  player.Play();
  ASSERT_EQ(FOutput.Take(Rate / 4).size(), static_cast<size_t>(Rate / 4 * 2));
  player.SeekMs(1800);
  // Decoding runs ahead and may meet the end before the seek is refused: wait for both.
  ASSERT_TRUE(WaitFor([&] {
    return player.GetDecodedLength() > 0 && player.GetPosition() < player.GetDecodedLength();
  }));
  EXPECT_GT(player.GetDecodedLength(), 0.5);
  EXPECT_LT(player.GetDecodedLength(), 1.5);
  // Where it stood, give or take what was decoded ahead.
  EXPECT_LT(player.GetPosition(), 0.5);
  EXPECT_GE(player.GetPosition(), 0.25);
  EXPECT_EQ(ends.load(), 0);
  EXPECT_TRUE(player.IsPlaying());
  EXPECT_EQ(player.GetFileName(), dir / "cut.flac");

  FOutput.RenderUntil([&] { return ends.load() == 1 && !player.IsActive(); });
  EXPECT_EQ(ends.load(), 1);
  EXPECT_NEAR(player.GetPosition(), player.GetDecodedLength(), 0.001);

  // Opened anew, the end is learnt from playing there.
  player.Open(dir / "cut.flac");
  player.Play();
  FOutput.RenderUntil([&] { return ends.load() == 2; });
  EXPECT_NEAR(player.GetDecodedLength(), player.GetPosition(), 0.1);
}

TEST_F(Player, SectionPausesOnItsEndWithItsSectionNumber) {
  TPlayer player(OutputSource());
  std::atomic<int> sectionEnds{0};
  std::atomic<uint32_t> number{0};
  player.OnSectionEnd = [&](TPlayer*, uint32_t section) {
    number = section;
    ++sectionEnds;
  };
  player.Open(FTwoSeconds);
  player.PlaySection(300, 600);
  EXPECT_TRUE(player.IsPlayingSection());
  const int64_t frames = FOutput.RenderUntil([&] { return sectionEnds.load() == 1; });
  ASSERT_EQ(sectionEnds.load(), 1);
  EXPECT_EQ(frames, Rate * 3 / 10);
  EXPECT_EQ(number.load(), player.GetSectionNumber());
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_TRUE(player.IsActive());  // paused
  EXPECT_FALSE(player.IsPlayingSection());
  EXPECT_DOUBLE_EQ(player.GetPosition(), 0.6);
  // Played again, the section starts from its begin; the end of the first play is stale.
  player.PlaySection(300, 600);
  EXPECT_NE(player.GetSectionNumber(), number.load());
  EXPECT_EQ(FOutput.RenderUntil([&] { return sectionEnds.load() == 2; }), Rate * 3 / 10);
  EXPECT_EQ(number.load(), player.GetSectionNumber());
  // Play leaves the section: a section end on its way no longer counts.
  player.Play();
  EXPECT_NE(player.GetSectionNumber(), number.load());
}

TEST_F(Player, EmptySectionPlaysNothingButRemovesTheEarlierEnd) {
  TPlayer player(OutputSource());
  std::atomic<int> sectionEnds{0};
  player.OnSectionEnd = [&](TPlayer*, uint32_t) { ++sectionEnds; };
  player.Open(FTwoSeconds);
  player.PlaySection(0, 300);
  player.PlaySection(800, 800);  // begin not before end
  EXPECT_TRUE(player.IsPlaying());
  EXPECT_EQ(FOutput.Take(Rate * 6 / 10).size(), static_cast<size_t>(Rate * 6 / 10 * 2));
  EXPECT_EQ(sectionEnds.load(), 0);
  EXPECT_TRUE(player.IsPlaying());
}

TEST_F(Player, PlayDuringASectionLeavesSectionMode) {
  TPlayer player(OutputSource());
  std::atomic<int> sectionEnds{0};
  player.OnSectionEnd = [&](TPlayer*, uint32_t) { ++sectionEnds; };
  player.Open(FTwoSeconds);
  player.PlaySection(0, 400);
  player.Play();
  EXPECT_FALSE(player.IsPlayingSection());
  EXPECT_EQ(FOutput.Take(Rate * 7 / 10).size(), static_cast<size_t>(Rate * 7 / 10 * 2));
  EXPECT_EQ(sectionEnds.load(), 0);
  EXPECT_NEAR(player.GetPosition(), 0.7, 0.001);
}

TEST_F(Player, ALoopNeverPausesTellsItsPassesAndEndsAtPauseOrPlay) {
  TPlayer player(OutputSource());
  std::atomic<int> sectionEnds{0}, ends{0};
  std::mutex lock;
  std::vector<std::pair<uint32_t, uint32_t>> passes;  // section number, pass
  player.OnSectionEnd = [&](TPlayer*, uint32_t) { ++sectionEnds; };
  player.OnEnd = [&](TPlayer*, uint32_t) { ++ends; };
  player.OnLoopPass = [&](TPlayer* sender, uint32_t number, uint32_t pass) {
    EXPECT_EQ(sender, &player);
    std::lock_guard<std::mutex> hold(lock);
    passes.emplace_back(number, pass);
  };
  player.Open(FTwoSeconds);
  player.PlayLoop(300, 600, {});
  EXPECT_TRUE(player.IsLooping());
  EXPECT_TRUE(player.IsPlayingSection());
  FOutput.RenderUntil([&] {
    std::lock_guard<std::mutex> hold(lock);
    return passes.size() >= 3;
  });
  {
    std::lock_guard<std::mutex> hold(lock);
    ASSERT_GE(passes.size(), 3u);
    for (size_t i = 0; i < passes.size(); ++i)
      EXPECT_EQ(passes[i], std::make_pair(player.GetSectionNumber(), static_cast<uint32_t>(i + 1)));
  }
  EXPECT_EQ(sectionEnds.load(), 0);
  EXPECT_GE(player.GetPosition(), 0.3);
  EXPECT_LE(player.GetPosition(), 0.6);
  // Pause ends the loop where it is heard; Play then plays on to the file's end.
  player.Pause();
  EXPECT_FALSE(player.IsLooping());
  const double paused = player.GetPosition();
  player.Play();
  EXPECT_FALSE(player.IsPlayingSection());
  const int64_t rest = FOutput.RenderUntil([&] { return ends.load() == 1; });
  EXPECT_NEAR(static_cast<double>(rest) / Rate, 2 - paused, 0.01);
  EXPECT_EQ(sectionEnds.load(), 0);

  // A loop of nothing plays on, as an empty section does; one past the file's end plays
  // as a section there would.
  player.Open(FTwoSeconds);
  player.PlayLoop(800, 800, {});
  EXPECT_FALSE(player.IsLooping());
  player.PlayLoop(3000, 4000, {});
  EXPECT_FALSE(player.IsLooping());
  EXPECT_TRUE(player.IsPlayingSection());
  EXPECT_EQ(FOutput.RenderUntil([&] { return ends.load() == 2; }), 2 * Rate);
}

TEST_F(Player, LoopsInCompressedFilesTurnWithoutAGapAtAnyTempo) {
  struct TCase {
    const char* Name;
    float Tempo;
  } cases[] = {{"tone-3s.mp3", 0}, {"tone-3s.mp3", -30}, {"tone-3s.flac", 25}};
  for (const auto& c : cases) {
    TPlayer player(OutputSource());
    player.Open(ToneFixture(c.Name, 3));
    player.SetTempo(c.Tempo);
    player.PlayLoop(1000, 1400, {});
    // Five passes or so: the seam decoded again each time, the source sought back to a
    // point a little before the begin once.
    const auto heard = FOutput.Take(Rate * 3);
    ASSERT_EQ(heard.size(), static_cast<size_t>(Rate * 3 * 2)) << c.Name;
    int silent = 0;
    for (size_t i = 2; i < heard.size(); i += 2)
      if (heard[i] == 0 && heard[i - 2] == 0) ++silent;
    EXPECT_EQ(silent, 0) << c.Name << " " << c.Tempo;
    EXPECT_TRUE(player.IsLooping()) << c.Name;
    EXPECT_GE(player.GetPosition(), 0.99) << c.Name;
    EXPECT_LE(player.GetPosition(), 1.41) << c.Name;
  }
}

TEST_F(Player, LoopOptionsSetWhileLoopingAreHeardFromTheNextPass) {
  TPlayer player(OutputSource());
  std::atomic<uint32_t> pass{0};
  player.OnLoopPass = [&](TPlayer*, uint32_t, uint32_t p) { pass = p; };
  player.Open(FTwoSeconds);
  player.PlayLoop(300, 600, {});
  FOutput.RenderUntil([&] { return pass.load() >= 1; });
  TLoopOptions options;
  options.GapMs = 200;
  player.SetLoopOptions(options);
  const auto heard = FOutput.Take(Rate * 15 / 10);
  ASSERT_EQ(heard.size(), static_cast<size_t>(Rate * 3));
  // The longest silence: the gap, to the frame (a few more where the fades' outermost
  // frames round to silence).
  int64_t longest = 0, run = 0;
  for (size_t i = 0; i < heard.size(); i += 2) {
    run = heard[i] == 0 && heard[i + 1] == 0 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  EXPECT_GE(longest, Rate / 5);
  EXPECT_LE(longest, Rate / 5 + 8);
}

TEST_F(Player, TempoSetBeforeOpenDoesNotReachTheNextFileButOneSetBeforePlayDoes) {
  TPlayer player(OutputSource());
  player.SetTempo(50);
  player.Open(FTwoSeconds);
  player.Play();
  FOutput.Take(Rate / 2);
  EXPECT_NEAR(player.GetPosition(), 0.5, 0.001);  // the file's own pace

  // As the window does: open, then the tempo, then play.
  player.Open(FTwoSeconds);
  player.SetTempo(50);
  EXPECT_EQ(player.GetPlayedTime(), 0);
  player.Play();
  FOutput.Take(Rate / 2);
  EXPECT_DOUBLE_EQ(player.GetPlayedTime(), 0.5);
  EXPECT_NEAR(player.GetPosition(), 0.75, 0.002);
}

}  // namespace
