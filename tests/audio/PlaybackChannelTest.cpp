#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "audio/AudioLibrary.h"
#include "audio/PlaybackChannel.h"
#include "support/Signal.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;

TAudioStreamPtr Tone(double seconds, int rate = 44100, int channels = 2) {
  return std::make_unique<TToneStream>(440, rate, channels, static_cast<int64_t>(seconds * rate));
}

class PlaybackChannel : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(AudioInit()) << "SDL_AUDIODRIVER=dummy expected"; }
  void TearDown() override { AudioFree(); }
};

TEST(PlaybackChannelWithoutOutput, RefusesWithTheInitialisationError) {
  AudioFree();
  try {
    TPlaybackChannel channel(Tone(1));
    FAIL() << "no output, yet a playable stream";
  } catch (const EAudioError& e) {
    EXPECT_EQ(e.Code(), AUDIO_ERROR_INIT);
  }
}

TEST_F(PlaybackChannel, PlaysInRealTimeFiresTheEndSyncOnItsOwnThreadAndStops) {
  TPlaybackChannel channel(Tone(0.6));
  std::atomic<int> ends{0};
  std::atomic<bool> onTestThread{false};
  const auto testThread = std::this_thread::get_id();
  channel.SetSync(SYNC_END, 0, [&](uint32_t) {
    ++ends;
    if (std::this_thread::get_id() == testThread) onTestThread = true;
  });
  EXPECT_EQ(channel.IsActive(), caStopped);  // a new stream is not playing
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(channel.Play());
  EXPECT_EQ(channel.IsActive(), caPlaying);
  ASSERT_TRUE(WaitFor([&] { return channel.IsActive() == caStopped; }));
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(wall, 0.5);  // not faster than real time
  EXPECT_EQ(ends.load(), 1);
  EXPECT_FALSE(onTestThread.load());
  EXPECT_EQ(channel.GetPosition(), channel.GetLength());
}

TEST_F(PlaybackChannel, PositionSyncPausesExactlyWhereItWasSet) {
  TPlaybackChannel channel(Tone(2));
  const int64_t end = channel.Seconds2Bytes(0.5);
  std::atomic<int> fired{0};
  channel.SetSync(SYNC_POS, end, [&](uint32_t sync) {
    channel.Pause();
    channel.RemoveSync(sync);
    ++fired;
  });
  channel.Play();
  ASSERT_TRUE(WaitFor([&] { return fired.load() == 1; }));
  EXPECT_EQ(channel.IsActive(), caPaused);
  std::this_thread::sleep_for(50ms);
  // Nothing more was played after the pause: within 20 ms of the section's end.
  EXPECT_NEAR(channel.Bytes2Seconds(channel.GetPosition()), 0.5, 0.02);
}

TEST_F(PlaybackChannel, TempoChangesThePaceOfTheSourcePosition) {
  TPlaybackChannel channel(Tone(10));
  channel.SetTempo(50);
  channel.Play();
  std::this_thread::sleep_for(400ms);
  channel.Pause();
  const double heard = channel.Bytes2Seconds(channel.GetPosition());
  // 0.4 s of wall time at +50 % covers about 0.6 s of the file (the dummy device keeps
  // real-time pace; leave room for a busy machine).
  EXPECT_GT(heard, 0.45);
  EXPECT_LT(heard, 0.75);
}

TEST_F(PlaybackChannel, SeekingWhilePlayingGoesOnFromTheNewPosition) {
  TPlaybackChannel channel(Tone(10, 48000, 1));
  channel.Play();
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(channel.SetPosition(channel.Seconds2Bytes(7)));
  EXPECT_EQ(channel.GetPosition(), channel.Seconds2Bytes(7));
  std::this_thread::sleep_for(200ms);
  const double heard = channel.Bytes2Seconds(channel.GetPosition());
  EXPECT_GT(heard, 7.05);
  EXPECT_LT(heard, 7.5);
  EXPECT_FALSE(channel.SetPosition(channel.GetLength() + 4));
}

TEST_F(PlaybackChannel, PauseAndResumeKeepThePlace) {
  TPlaybackChannel channel(Tone(5));
  EXPECT_FALSE(channel.Pause());  // nothing plays yet
  channel.Play();
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(channel.Pause());
  const int64_t paused = channel.GetPosition();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(channel.GetPosition(), paused);
  EXPECT_EQ(channel.IsActive(), caPaused);
  channel.Play();
  ASSERT_TRUE(WaitFor([&] { return channel.GetPosition() > paused; }));
}

TEST_F(PlaybackChannel, ReleasingTheOutputStopsPlayingChannels) {
  TPlaybackChannel channel(Tone(5));
  channel.Play();
  AudioFree();
  EXPECT_EQ(channel.IsActive(), caStopped);
  EXPECT_FALSE(channel.Play());
}

}  // namespace
