#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "audio/ListenFilter.h"
#include "audio/PlaybackChannel.h"
#include "audio/TempoStream.h"
#include "support/ManualOutput.h"

namespace {

constexpr int Rate = 44100;
constexpr double Amplitude = 6000;

// Interleaved 16-bit frames made by a function of the frame index and the channel.
std::vector<int16_t> Make(int channels, int frames, const std::function<double(int, int)>& f) {
  std::vector<int16_t> out(static_cast<size_t>(frames * channels));
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      out[static_cast<size_t>(i * channels + c)] = static_cast<int16_t>(std::lrint(f(i, c)));
  return out;
}

double Sine(double hz, int frame) {
  return Amplitude * std::sin(2 * std::numbers::pi * hz * frame / Rate);
}

// Through the stage in uneven blocks, as the players feed it; the output lined up with the
// input (the stage's latency dropped).
std::vector<int16_t> Through(TListenFilter& filter, std::vector<int16_t> audio, int channels,
                             const std::function<void(int)>& atFrame = nullptr) {
  const int frames = static_cast<int>(audio.size()) / channels;
  for (int at = 0, block = 0; at < frames; at += block) {
    block = std::min(frames - at, 300 + (at / 300) % 7 * 111);
    if (atFrame) atFrame(at);
    filter.Process(audio.data() + static_cast<ptrdiff_t>(at) * channels, block);
  }
  audio.erase(audio.begin(), audio.begin() + filter.Latency() * channels);
  return audio;
}

// Amplitude of a tone of whole-number Hz in one channel over `length` frames from `from`
// (a whole second, or a half).
double Level(const std::vector<int16_t>& audio, int channels, int channel, double hz, int from,
             int length = Rate) {
  double re = 0, im = 0;
  for (int i = from; i < from + length; ++i) {
    const double x = audio[static_cast<size_t>(i * channels + channel)];
    re += x * std::cos(2 * std::numbers::pi * hz * i / Rate);
    im += x * std::sin(2 * std::numbers::pi * hz * i / Rate);
  }
  return 2 * std::hypot(re, im) / length;
}

double Db(double level) {
  return 20 * std::log10(std::max(level, 1e-9) / Amplitude);
}

// A stream over frames in memory, for the tempo stream's tests.
class TFramesStream : public TAudioStream {
 public:
  TFramesStream(std::vector<int16_t> frames, int channels)
      : FFrames(std::move(frames)), FChannels(channels) {}
  int SampleRate() const override { return Rate; }
  int Channels() const override { return FChannels; }
  int64_t GetLength() const override { return static_cast<int64_t>(FFrames.size()) * 2; }
  int64_t GetPosition() const override { return FAt * 2; }
  bool SetPosition(int64_t bytes) override {
    if (bytes < 0 || bytes > GetLength()) return false;
    FAt = bytes / BytesPerFrame() * FChannels;
    return true;
  }
  int GetData(void* buffer, int bytes) override {
    const int64_t n = std::min<int64_t>(bytes / BytesPerFrame() * FChannels,
                                        static_cast<int64_t>(FFrames.size()) - FAt);
    std::copy_n(FFrames.begin() + FAt, n, static_cast<int16_t*>(buffer));
    FAt += n;
    return static_cast<int>(n * 2);
  }

 private:
  std::vector<int16_t> FFrames;
  int FChannels;
  int64_t FAt = 0;
};

std::vector<int16_t> ReadAll(TTempoStream& stream) {
  std::vector<int16_t> out, block(3000);
  for (;;) {
    const int got = stream.GetData(block.data(), static_cast<int>(block.size() * 2));
    if (got <= 0) break;
    out.insert(out.end(), block.begin(), block.begin() + got / 2);
  }
  return out;
}

// A tone in the middle of the stereo picture, one only on the left, one only on the right.
constexpr double CentreHz = 440, LeftHz = 1000, RightHz = 2500;
std::vector<int16_t> PannedSines(int frames) {
  return Make(2, frames, [](int i, int c) {
    return Sine(CentreHz, i) + (c == 0 ? Sine(LeftHz, i) : Sine(RightHz, i));
  });
}

TEST(ListenFilter, ChannelModesKeepOrRemoveEachPannedTone) {
  // Each tone's level in the left and right output relative to its level going in;
  // 0 stands for gone (at least 30 dB down), anything else is to be met within 1 dB.
  struct Case {
    TChannelMode mode;
    double centre[2], left[2], right[2];
  } cases[] = {
      {cmStereo, {1, 1}, {1, 0}, {0, 1}},   {cmLeft, {1, 1}, {1, 1}, {0, 0}},
      {cmRight, {1, 1}, {0, 0}, {1, 1}},    {cmMono, {1, 1}, {.5, .5}, {.5, .5}},
      {cmNoCentre, {0, 0}, {1, 0}, {0, 1}}, {cmCentre, {1, 1}, {0, 0}, {0, 0}},
  };
  const std::vector<int16_t> input = PannedSines(3 * Rate);
  for (const Case& c : cases) {
    SCOPED_TRACE(ChannelModeName(c.mode));
    TListenFilter filter(Rate, 2, {c.mode, 0, 0});
    const std::vector<int16_t> out = Through(filter, input, 2);
    const struct {
      const char* name;
      double hz;
      const double* want;
    } tones[] = {
        {"centre", CentreHz, c.centre}, {"left", LeftHz, c.left}, {"right", RightHz, c.right}};
    for (const auto& tone : tones)
      for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(std::string(tone.name) + (ch == 0 ? " tone, left out" : " tone, right out"));
        const double db = Db(Level(out, 2, ch, tone.hz, Rate));
        if (tone.want[ch] == 0)
          EXPECT_LE(db, -30);
        else
          EXPECT_NEAR(db, 20 * std::log10(tone.want[ch]), 1.0);
      }
  }
}

TEST(ListenFilter, CentreModesLeaveAMonoSourceAsItIs) {
  const std::vector<int16_t> input =
      Make(1, 2 * Rate, [](int i, int) { return Sine(CentreHz, i) + Sine(LeftHz, i); });
  for (const TChannelMode mode : {cmNoCentre, cmCentre, cmLeft, cmMono}) {
    SCOPED_TRACE(ChannelModeName(mode));
    TListenFilter filter(Rate, 1, {mode, 0, 0});
    EXPECT_TRUE(filter.PlaysAsMono());
    std::vector<int16_t> out = Through(filter, input, 1);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), input.begin()));
  }
}

TEST(ListenFilter, BandFocusKeepsTheBandAndCutsAnOctaveOutside) {
  // The presets, and a tone an octave outside each edge and one well inside.
  struct Case {
    double low, high, hz;
    bool inside;
  } cases[] = {
      {40, 300, 20, false},       {40, 300, 600, false},     {40, 300, 110, true},
      {150, 1000, 75, false},     {150, 1000, 2000, false},  {150, 1000, 390, true},
      {250, 4000, 125, false},    {250, 4000, 8000, false},  {250, 4000, 1000, true},
      {2000, 12000, 1000, false}, {2000, 12000, 5000, true}, {0, 500, 1000, false},
      {0, 500, 50, true},         {3000, 0, 1500, false},    {3000, 0, 9000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.low) + "-" + std::to_string(c.high) + " Hz band, tone " +
                 std::to_string(c.hz));
    for (const int channels : {1, 2}) {
      TListenFilter filter(Rate, channels, {cmStereo, c.low, c.high});
      const std::vector<int16_t> out = Through(
          filter, Make(channels, 2 * Rate, [&](int i, int) { return Sine(c.hz, i); }), channels);
      for (int ch = 0; ch < channels; ++ch) {
        const double db = Db(Level(out, channels, ch, c.hz, Rate / 2));
        if (c.inside)
          EXPECT_NEAR(db, 0, 1.0);
        else
          EXPECT_LE(db, -24);
      }
    }
  }
}

TEST(ListenFilter, ChangesWhilePlayingFadeWithoutAClick) {
  // A click is a step far larger than the music's own from one sample to the next.
  const auto largestStep = [](const std::vector<int16_t>& audio, int from, int to) {
    int step = 0;
    for (int i = from + 1; i < to; ++i)
      for (int c = 0; c < 2; ++c)
        step = std::max(step, std::abs(audio[static_cast<size_t>(i * 2 + c)] -
                                       audio[static_cast<size_t>((i - 1) * 2 + c)]));
    return step;
  };
  const std::vector<int16_t> input = Make(2, 2 * Rate, [](int i, int c) {
    return Sine(110, i) * 2 + (c == 0 ? Sine(220, i) : Sine(3000, i) / 8);
  });
  const int ownStep = largestStep(input, 0, 2 * Rate);
  struct Case {
    TListenSettings from, to;
  } cases[] = {
      {{cmStereo, 0, 0}, {cmNoCentre, 0, 0}},
      {{cmNoCentre, 0, 0}, {cmCentre, 0, 0}},
      {{cmStereo, 0, 0}, {cmRight, 0, 0}},
      {{cmStereo, 0, 0}, {cmStereo, 40, 300}},
      {{cmStereo, 40, 300}, {cmStereo, 2000, 12000}},
      {{cmCentre, 150, 1000}, {cmStereo, 0, 0}},
      {{cmLeft, 0, 0}, {cmMono, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(ChannelModeName(c.from.Channels)) + " to " +
                 ChannelModeName(c.to.Channels) + ", band " + std::to_string(c.to.BandLow));
    TListenFilter filter(Rate, 2, c.from);
    const std::vector<int16_t> out = Through(filter, input, 2, [&](int at) {
      if (at >= Rate && at < Rate + 300) filter.SetSettings(c.to);
    });
    EXPECT_LE(largestStep(out, Rate / 2, out.size() / 2), ownStep * 1.2);
    EXPECT_EQ(filter.Settings(), c.to);
  }
}

TEST(ListenFilter, BadWordsAndBandsAreRefused) {
  for (const char* word : {"", "Stereo", "center", "no centre", "left ", "5"})
    EXPECT_FALSE(ChannelModeOf(word)) << word;
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(ChannelModeOf(ChannelModeName(static_cast<TChannelMode>(i))),
              static_cast<TChannelMode>(i));
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"40-300", true},   {"0-300", true},    {"2000-0", true},    {"250.5-4000", true},
               {"300-40", false},  {"10-300", false},  {"40-30000", false}, {"40", false},
               {"-300", false},    {"40-", false},     {"a-b", false},      {"40-300x", false},
               {"300-300", false}, {"nan-300", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(ParseBand(c.text).has_value(), c.ok) << c.text;
}

// Through the tempo stream the stage is primed ahead: the output starts with the first
// frame, ends with the last, and the position is the source's.
TEST(ListenFilter, TempoStreamKeepsTimeWithTheStage) {
  const int frames = Rate + 12345;
  const std::vector<int16_t> source = Make(2, frames, [](int i, int c) {
    return c == 0 ? Sine(CentreHz, i) + (i % 97) * 30 : -Sine(LeftHz, i) - (i % 89) * 30;
  });
  std::vector<int16_t> leftOnly(source.size());
  for (size_t i = 0; i < source.size(); i += 2) leftOnly[i] = leftOnly[i + 1] = source[i];

  TTempoStream stream(std::make_unique<TFramesStream>(source, 2));
  stream.SetListen({cmLeft, 0, 0});
  EXPECT_TRUE(ReadAll(stream) == leftOnly);
  EXPECT_EQ(stream.GetPosition(), stream.GetLength());
  EXPECT_FALSE(stream.IsActive());

  // Switched on and back off mid-stream: nothing lost, nothing doubled, and the source
  // again bit for bit once the stage has gone.
  ASSERT_TRUE(stream.SetPosition(0));
  stream.SetListen({cmStereo, 0, 0});
  std::vector<int16_t> out, block(2000);
  int64_t lastPosition = 0;
  for (int turn = 0;; ++turn) {
    if (turn == 5) stream.SetListen({cmRight, 0, 0});
    if (turn == 12) stream.SetListen({cmStereo, 0, 0});
    const int got = stream.GetData(block.data(), static_cast<int>(block.size() * 2));
    if (got <= 0) break;
    out.insert(out.end(), block.begin(), block.begin() + got / 2);
    // The position follows what was given out, never ahead of it.
    EXPECT_LE(stream.GetPosition(), static_cast<int64_t>(out.size()) * 2);
    EXPECT_GE(stream.GetPosition(), lastPosition);
    lastPosition = stream.GetPosition();
  }
  ASSERT_EQ(out.size(), source.size());
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 5 * 2000, source.begin()));
  EXPECT_TRUE(std::equal(out.end() - Rate, out.end(), source.end() - Rate));
  EXPECT_EQ(stream.GetPosition(), stream.GetLength());
}

// Played through the render seam: a change while playing comes in within the channel's
// lead, faded, and the position stays with what is heard.
TEST(ListenFilter, PlayingChannelTakesAChangeAtOnceAndKeepsItsPosition) {
  for (const float tempo : {0.0f, -20.0f}) {
    SCOPED_TRACE(tempo);
    TManualOutput output;
    TPlaybackChannel channel(std::make_unique<TFramesStream>(PannedSines(8 * Rate), 2), &output);
    channel.SetTempo(tempo);
    channel.Play();
    std::vector<int16_t> heard = output.Take(Rate / 2);
    channel.SetListen({cmNoCentre, 0, 0});
    const std::vector<int16_t> after = output.Take(2 * Rate);
    ASSERT_EQ(after.size(), static_cast<size_t>(4 * Rate));
    // Heard 2.5 s: at -20 % that covers 2 s of the file.
    EXPECT_NEAR(channel.Bytes2Seconds(channel.GetPosition()), 2.5 * (1 + tempo / 100), 0.01);
    heard.insert(heard.end(), after.begin(), after.end());
    // Half a second after the change, against the half second before it (the engine's
    // own changes of level alike in both): the centre is gone, the sides are as they were.
    const auto change = [&](int side, double hz) {
      return Db(Level(heard, 2, side, hz, Rate, Rate / 2)) -
             Db(Level(heard, 2, side, hz, 0, Rate / 2));
    };
    EXPECT_LE(change(0, CentreHz), -30);
    EXPECT_LE(change(1, CentreHz), -30);
    // Stretched, a pure tone's level ripples with the engine's splices, wherever the
    // change happened to come in: a wider margin there.
    const double margin = tempo == 0 ? 1.0 : 3.0;
    EXPECT_NEAR(change(0, LeftHz), 0, margin);
    EXPECT_NEAR(change(1, RightHz), 0, margin);
    EXPECT_LE(Db(Level(heard, 2, 1, LeftHz, Rate, Rate / 2)), -30);
    // No click where the change came in: no step beyond the music's own before it.
    int step = 0, ownStep = 0;
    for (size_t i = 2; i < heard.size(); ++i) {
      int& largest = i < static_cast<size_t>(Rate) ? ownStep : step;
      largest = std::max(largest, std::abs(heard[i] - heard[i - 2]));
    }
    EXPECT_LE(step, ownStep * 1.2);
  }
}

}  // namespace
