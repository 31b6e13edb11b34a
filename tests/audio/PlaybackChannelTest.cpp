// The playing engine, driven block by block through its render seam: every check is on
// the samples it gives and the positions it reports, never on the clock.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "audio/PlaybackChannel.h"
#include "audio/TempoStream.h"
#include "support/ManualOutput.h"
#include "support/Signal.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;

constexpr int Rate = 44100;

TAudioStreamPtr Tone(double seconds, int rate = Rate, int channels = 2) {
  return std::make_unique<TToneStream>(440, rate, channels, static_cast<int64_t>(seconds * rate));
}

// What the channel must give: the tempo stream read straight on, from `fromFrame` of the
// source, as stereo at the output's rate.
std::vector<int16_t> Reference(TAudioStreamPtr source, float tempo, float pitch,
                               int64_t fromFrame = 0, int64_t frames = -1) {
  TTempoStream stream(std::move(source), Rate);
  stream.SetTempo(tempo);
  stream.SetPitch(pitch);
  if (fromFrame > 0) stream.SetPosition(fromFrame * stream.BytesPerFrame());
  const int channels = stream.Channels();
  std::vector<int16_t> out;
  std::vector<int16_t> block(static_cast<size_t>(1000 * channels));
  while (frames < 0 || static_cast<int64_t>(out.size()) / 2 < frames) {
    const int got = stream.GetData(block.data(), static_cast<int>(block.size() * 2)) / 2 / channels;
    if (got <= 0) break;
    for (int i = 0; i < got; ++i) {
      out.push_back(block[static_cast<size_t>(i * channels)]);
      out.push_back(block[static_cast<size_t>(i * channels + channels - 1)]);
    }
  }
  if (frames >= 0 && static_cast<int64_t>(out.size()) > frames * 2)
    out.resize(static_cast<size_t>(frames * 2));
  return out;
}

TEST(PlaybackChannel, RefusesWithoutAnOutputWithTheInitialisationError) {
  try {
    TPlaybackChannel channel(Tone(1), nullptr);
    FAIL() << "no output, yet a playable stream";
  } catch (const EAudioError& e) {
    EXPECT_EQ(e.Code(), AUDIO_ERROR_INIT);
  }
}

TEST(PlaybackChannel, AFailedRegistrationLeavesNothingBehind) {
  TManualOutput output;
  output.FailNextAttach();
  EXPECT_THROW(TPlaybackChannel(Tone(1), &output), std::runtime_error);
  EXPECT_EQ(output.Attached(), 0u);
  TPlaybackChannel channel(Tone(1), &output);
  EXPECT_EQ(output.Attached(), 1u);
}

TEST(PlaybackChannel, GivesTheWholeStreamFiresTheEndSyncOnItsOwnThreadAndStops) {
  TManualOutput output;
  TPlaybackChannel channel(Tone(0.6), &output);
  std::atomic<int> ends{0};
  std::atomic<bool> onTestThread{false};
  const auto testThread = std::this_thread::get_id();
  channel.SetSync(SYNC_END, 0, [&](uint32_t) {
    ++ends;
    if (std::this_thread::get_id() == testThread) onTestThread = true;
  });
  EXPECT_EQ(channel.IsActive(), caStopped);  // a new stream is not playing
  int16_t block[512 * 2];
  EXPECT_EQ(output.Render(block, 512), 0);  // nor giving anything
  ASSERT_TRUE(channel.Play());
  EXPECT_EQ(channel.IsActive(), caPlaying);
  const auto reference = Reference(Tone(0.6), 0, 0);
  EXPECT_EQ(output.Take(static_cast<int64_t>(reference.size() / 2)), reference);
  // Nothing more: the channel stops by itself.
  EXPECT_EQ(output.RenderUntil([&] { return channel.IsActive() == caStopped; }), 0);
  EXPECT_EQ(channel.IsActive(), caStopped);
  ASSERT_TRUE(WaitFor([&] { return ends.load() == 1; }));
  EXPECT_FALSE(onTestThread.load());
  EXPECT_EQ(channel.GetPosition(), channel.GetLength());
}

TEST(PlaybackChannel, ASectionEndsOnItsExactFrame) {
  for (const float tempo : {0.0f, 25.0f, -30.0f}) {
    TManualOutput output;
    TPlaybackChannel channel(Tone(2), &output);
    channel.SetTempo(tempo);
    const int64_t end = channel.Seconds2Bytes(0.5);
    std::atomic<int> fired{0};
    channel.SetSync(SYNC_POS, end, [&](uint32_t sync) {
      channel.Pause();
      channel.RemoveSync(sync);
      ++fired;
    });
    channel.Play();
    std::vector<int16_t> heard;
    int16_t block[512 * 2];
    ASSERT_TRUE(WaitFor(
        [&] {
          const int got = output.Render(block, 512);
          heard.insert(heard.end(), block, block + got * 2);
          return fired.load() == 1;
        },
        30s))
        << tempo;
    EXPECT_EQ(channel.IsActive(), caPaused) << tempo;
    EXPECT_EQ(channel.GetPosition(), end) << tempo;
    // Nothing after the end: not one frame more.
    EXPECT_EQ(output.Render(block, 512), 0) << tempo;
    const auto frames = static_cast<int64_t>(heard.size() / 2);
    if (tempo == 0) {
      EXPECT_EQ(frames, Rate / 2);
    } else {
      EXPECT_NEAR(static_cast<double>(frames), Rate / 2 / (1 + tempo / 100), 2) << tempo;
    }
    EXPECT_EQ(heard, Reference(Tone(2), tempo, 0, 0, frames)) << tempo;
  }
}

TEST(PlaybackChannel, ASeekGivesTheSameSamplesAsReadingStraightFromThere) {
  struct Case {
    int rate, channels;
    float tempo, pitch;
  } cases[] = {{Rate, 2, 0, 0}, {48000, 1, 20, -3}};
  for (const auto& c : cases) {
    TManualOutput output;
    TPlaybackChannel channel(Tone(10, c.rate, c.channels), &output);
    channel.SetTempo(c.tempo);
    channel.SetPitch(c.pitch);
    channel.Play();
    ASSERT_EQ(output.Take(Rate / 3).size(), static_cast<size_t>(Rate / 3 * 2));
    ASSERT_TRUE(channel.SetPosition(channel.Seconds2Bytes(7)));
    EXPECT_EQ(channel.GetPosition(), channel.Seconds2Bytes(7));  // at once
    const auto heard = output.Take(Rate / 2);
    EXPECT_EQ(heard,
              Reference(Tone(10, c.rate, c.channels), c.tempo, c.pitch, 7 * c.rate, Rate / 2))
        << c.rate;
    EXPECT_NEAR(channel.Bytes2Seconds(channel.GetPosition()), 7 + 0.5 * (1 + c.tempo / 100), 0.01);
    EXPECT_FALSE(channel.SetPosition(channel.GetLength() + 4));
    EXPECT_FALSE(channel.SetPosition(-4));
  }
}

TEST(PlaybackChannel, TempoAndPitchSetBeforePlayReachTheFirstFrame) {
  TManualOutput output;
  TPlaybackChannel channel(Tone(5), &output);
  channel.SetTempo(50);
  channel.SetPitch(12);
  channel.Play();
  const auto heard = output.Take(Rate);
  ASSERT_EQ(heard.size(), static_cast<size_t>(Rate * 2));
  EXPECT_EQ(heard, Reference(Tone(5), 50, 12, 0, Rate));
  // One second heard covers one and a half of the file.
  EXPECT_NEAR(channel.Bytes2Seconds(channel.GetPosition()), 1.5, 0.002);
  EXPECT_NEAR(EstimateFrequency(heard, 2, Rate, Rate / 10, Rate), 880, 4);
}

TEST(PlaybackChannel, TempoAndPitchChangesWhilePlayingComeInAfterAShortLead) {
  TManualOutput output;
  TPlaybackChannel channel(Tone(10), &output);
  channel.Play();
  const auto before = output.Take(Rate / 2);
  EXPECT_NEAR(EstimateFrequency(before, 2, Rate), 440, 2);
  const int64_t at = channel.GetPosition();
  channel.SetTempo(50);
  channel.SetPitch(12);
  const auto after = output.Take(Rate);
  ASSERT_EQ(after.size(), static_cast<size_t>(Rate * 2));
  // The lead the change leaves the decoding thread plays at the old tempo and pitch
  // first: some tens of milliseconds.
  const double covered = channel.Bytes2Seconds(channel.GetPosition() - at);
  EXPECT_LE(covered, 1.5 + 2.0 / Rate);
  EXPECT_GE(covered, 1.5 - 0.5 * TPlaybackChannel::ChangeSeconds - 0.01);
  EXPECT_NEAR(EstimateFrequency(after, 2, Rate, Rate / 4, Rate), 880, 4);
}

TEST(PlaybackChannel, PauseAndResumeGoOnWithTheNextSample) {
  TManualOutput output;
  TPlaybackChannel channel(Tone(5), &output);
  EXPECT_FALSE(channel.Pause());  // nothing plays yet
  channel.Play();
  auto heard = output.Take(Rate / 3);
  ASSERT_TRUE(channel.Pause());
  const int64_t paused = channel.GetPosition();
  int16_t block[512 * 2];
  for (int i = 0; i < 10; ++i) EXPECT_EQ(output.Render(block, 512), 0);
  EXPECT_EQ(channel.GetPosition(), paused);
  EXPECT_EQ(channel.IsActive(), caPaused);
  channel.Play();
  const auto rest = output.Take(Rate / 3);
  heard.insert(heard.end(), rest.begin(), rest.end());
  EXPECT_EQ(heard, Reference(Tone(5), 0, 0, 0, Rate / 3 * 2));
}

// Renders `frames` frames in blocks of 10 ms, waiting as long as the decoder needs, and
// returns how many came before the first block for which `changed(block, frames the
// heard position moved)` holds; -1 if none did.
template <typename Pred>
int64_t FramesBefore(TManualOutput& output, TPlaybackChannel& channel, int64_t frames,
                     Pred changed) {
  constexpr int Block = Rate / 100;
  const int bytesPerFrame = static_cast<int>(channel.Seconds2Bytes(1) / Rate);
  for (int64_t done = 0; done < frames; done += Block) {
    const int64_t before = channel.GetPosition();
    const auto block = output.Take(Block);
    if (block.size() != static_cast<size_t>(Block * 2)) return -1;
    if (changed(block, (channel.GetPosition() - before) / bytesPerFrame)) return done;
  }
  return -1;
}

TEST(PlaybackChannel, AChangeIsHeardWithinItsBudgetHoweverFarDecodingRunsAhead) {
  // Judged by the frames rendered after the change, whatever the pace of rendering: the
  // output gives nothing rather than more of the old audio.
  const auto budget = static_cast<int64_t>(0.15 * Rate);
  static_assert(TPlaybackChannel::ChangeSeconds + TPlaybackChannel::CrossfadeSeconds < 0.14);
  struct TCase {
    const char* Name;
    std::function<void(TPlaybackChannel&)> Change;
    std::function<bool(const std::vector<int16_t>& block, int64_t moved)> Heard;
  } cases[] = {
      {"pitch", [](TPlaybackChannel& c) { c.SetPitch(12); },
       [](const std::vector<int16_t>& block, int64_t) {
         return EstimateFrequency(block, 2, Rate) > 800;
       }},
      {"tempo", [](TPlaybackChannel& c) { c.SetTempo(50); },
       [](const std::vector<int16_t>&, int64_t moved) { return moved > Rate / 100 * 13 / 10; }},
      {"seek", [](TPlaybackChannel& c) { c.SetPosition(c.Seconds2Bytes(7)); },
       [](const std::vector<int16_t>&, int64_t) { return true; }},
  };
  for (const auto& c : cases) {
    TManualOutput output;
    TPlaybackChannel channel(Tone(10), &output);
    channel.Play();
    ASSERT_EQ(output.Take(Rate / 10).size(), static_cast<size_t>(Rate / 10 * 2)) << c.Name;
    // The most there is to throw away: all that is decoded ahead.
    ASSERT_TRUE(WaitFor(
        [&] { return channel.GetSecondsAhead() > TPlaybackChannel::AheadSeconds - 0.05; }, 60s))
        << c.Name;
    const int64_t at = channel.GetPosition();
    c.Change(channel);
    const int64_t before = FramesBefore(output, channel, Rate, c.Heard);
    EXPECT_GE(before, 0) << c.Name << ": never heard";
    EXPECT_LE(before, budget) << c.Name;
    if (std::string(c.Name) == "seek") {
      EXPECT_GE(channel.GetPosition(), channel.Seconds2Bytes(7)) << c.Name;
    } else {
      // The new audio goes on from where the old one was heard: no jump back, nor on to
      // where decoding had got.
      const double moved = channel.Bytes2Seconds(channel.GetPosition() - at);
      const double rendered = static_cast<double>(before + Rate / 100) / Rate;
      EXPECT_GE(moved, rendered - 0.01) << c.Name;
      EXPECT_LE(moved, rendered * 1.5 + 0.01) << c.Name;
    }
  }
}

// A source whose next read blocks until released, as a MIDI stream's does while it loads
// its SoundFont after a seek.
class TGateStream : public TToneStream {
 public:
  explicit TGateStream(double seconds = 10)
      : TToneStream(440, Rate, 2, static_cast<int64_t>(seconds * Rate)) {}
  // The next read blocks until Release.
  void Arm() {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FReleased = false;
    }
    FEntered = false;
    FArmed = true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FReleased = true;
    }
    FSignal.notify_all();
  }
  bool Entered() const { return FEntered; }
  int GetData(void* buffer, int bytes) override {
    if (FArmed.exchange(false)) {
      FEntered = true;
      std::unique_lock<std::mutex> lock(FLock);
      FSignal.wait(lock, [this] { return FReleased; });
    }
    return TToneStream::GetData(buffer, bytes);
  }

 private:
  std::atomic<bool> FArmed{false}, FEntered{false};
  std::mutex FLock;
  std::condition_variable FSignal;
  bool FReleased = false;
};

TEST(PlaybackChannel, CountsTheGapsItLeavesAndNothingElse) {
  for (const TSoundQuality quality : {sqStandard, sqHigh}) {
    TManualOutput output;
    auto source = std::make_unique<TGateStream>(20);
    TGateStream* gate = source.get();
    TPlaybackChannel channel(std::move(source), &output, quality);
    struct TReleaseAtEnd {
      TGateStream* Gate;
      ~TReleaseAtEnd() { Gate->Release(); }
    } releaseAtEnd{gate};
    channel.SetTempo(10);  // an engine at work
    const auto ahead = [&] {
      // Enough to render what follows at any pace, however slowly the engine decodes.
      return WaitFor([&] { return channel.GetSecondsAhead() >= 0.25; }, 60s);
    };
    const auto noGaps = [&](const char* when) {
      const TPlaybackHealth health = channel.GetHealth();
      EXPECT_EQ(health.Underruns, 0u) << when << " " << quality;
      EXPECT_EQ(health.MissedFrames, 0) << when << " " << quality;
    };
    int16_t block[512 * 2];
    // The start: rendering before anything is decoded.
    channel.Play();
    output.Render(block, 512);
    ASSERT_TRUE(ahead());
    output.Take(Rate / 10);
    noGaps("start");
    // A pause, and a section's end that pauses.
    channel.Pause();
    EXPECT_EQ(output.Render(block, 512), 0);
    channel.SetSync(SYNC_POS, channel.GetPosition() + channel.Seconds2Bytes(0.05),
                    [&](uint32_t sync) {
                      channel.Pause();
                      channel.RemoveSync(sync);
                    });
    channel.Play();
    output.RenderUntil([&] { return channel.IsActive() == caPaused; });
    channel.Play();
    output.Take(Rate / 20);
    noGaps("pause");
    // A seek, rendered at once.
    channel.SetPosition(channel.Seconds2Bytes(5));
    output.Render(block, 512);
    ASSERT_TRUE(ahead());
    output.Take(Rate / 10);
    noGaps("seek");

    // The decoder held up in the source while the output renders on: a gap, however
    // many short blocks it takes, counts once, as a run of them here does.
    uint32_t runs = 0;
    int64_t missed = 0;
    bool inGap = false;
    for (int round = 0; round < 3; ++round) {
      ASSERT_TRUE(ahead());
      gate->Arm();
      // Rendering drains what was decoded ahead; a short block before the decoder has
      // met the gate only means it is slow, so the test waits for it there.
      for (int shortBlocks = 0; shortBlocks < 2 + round;) {
        const int got = output.Render(block, 512);
        if (got < 512) {
          runs += inGap ? 0 : 1;
          missed += 512 - got;
          if (gate->Entered())
            ++shortBlocks;
          else
            ASSERT_TRUE(WaitFor([&] { return gate->Entered(); }, 60s)) << "no gap";
        }
        inGap = got < 512;
      }
      gate->Release();
    }
    TPlaybackHealth health = channel.GetHealth();
    EXPECT_EQ(health.Underruns, runs) << quality;
    EXPECT_EQ(health.HighEngineUnderruns, quality == sqHigh ? runs : 0u) << quality;
    EXPECT_EQ(health.MissedFrames, missed) << quality;

    // The end of the file is none: its last block comes short.
    channel.SetTempo(0);
    channel.SetPosition(channel.GetLength() - channel.Seconds2Bytes(0.2));
    ASSERT_TRUE(WaitFor([&] { return channel.GetSecondsAhead() >= 0.2 - 0.5 / Rate; }, 60s));
    output.RenderUntil([&] { return channel.IsActive() == caStopped; });
    EXPECT_EQ(channel.IsActive(), caStopped) << quality;
    health = channel.GetHealth();
    EXPECT_EQ(health.Underruns, runs) << quality;
    EXPECT_EQ(health.MissedFrames, missed) << quality;
  }
}

TEST(PlaybackChannel, ASeekDoesNotWaitForTheDecoder) {
  TManualOutput output;
  auto source = std::make_unique<TGateStream>();
  TGateStream* gate = source.get();
  TPlaybackChannel channel(std::move(source), &output);
  // However the test ends, the decoder is let go before the channel is destroyed.
  struct TReleaseAtEnd {
    TGateStream* Gate;
    ~TReleaseAtEnd() { Gate->Release(); }
  } releaseAtEnd{gate};
  gate->Arm();
  channel.Play();
  ASSERT_TRUE(WaitFor([&] { return gate->Entered(); }, 30s));
  auto seek =
      std::async(std::launch::async, [&] { return channel.SetPosition(channel.Seconds2Bytes(4)); });
  ASSERT_EQ(seek.wait_for(30s), std::future_status::ready) << "the seek waited for the decoder";
  EXPECT_TRUE(seek.get());
  EXPECT_EQ(channel.GetPosition(), channel.Seconds2Bytes(4));
  gate->Release();
  // Once the decoder is free, playing goes on from the new position.
  EXPECT_EQ(output.Take(Rate / 4), Reference(Tone(10), 0, 0, 4 * Rate, Rate / 4));
}

TEST(PlaybackChannel, ASeekBetweenASectionsEndAndItsCallbackDropsTheEnd) {
  TManualOutput output;
  TPlaybackChannel channel(Tone(3), &output);
  const int64_t end = channel.Seconds2Bytes(0.5);
  // The first callback at that position seeks, as the window may at that very moment;
  // the section's own end, due at the same crossing, is then stale.
  std::atomic<int> seeks{0}, sectionEnds{0};
  channel.SetSync(SYNC_POS, end, [&](uint32_t sync) {
    channel.RemoveSync(sync);
    channel.SetPosition(channel.Seconds2Bytes(1));
    ++seeks;
  });
  channel.SetSync(SYNC_POS, end, [&](uint32_t) {
    channel.Pause();
    ++sectionEnds;
  });
  channel.Play();
  output.RenderUntil([&] { return seeks.load() == 1; });
  ASSERT_EQ(seeks.load(), 1);
  const auto after = output.Take(Rate / 4);
  EXPECT_EQ(after, Reference(Tone(3), 0, 0, Rate, Rate / 4));
  EXPECT_EQ(sectionEnds.load(), 0);
  EXPECT_EQ(channel.IsActive(), caPlaying);
}

TEST(PlaybackChannel, ClosingTheOutputStopsPlayingChannels) {
  TManualOutput output;
  TPlaybackChannel channel(Tone(5), &output);
  channel.Play();
  output.Take(Rate / 10);
  output.Close();
  EXPECT_EQ(channel.IsActive(), caStopped);
  EXPECT_FALSE(channel.Play());
  // Seeking and syncs still answer without an output.
  EXPECT_TRUE(channel.SetPosition(0));
  EXPECT_NE(channel.SetSync(SYNC_POS, channel.Seconds2Bytes(1), [](uint32_t) {}), 0u);
}

}  // namespace
