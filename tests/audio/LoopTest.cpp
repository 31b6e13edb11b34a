// A section played over and over through the render seam: seams, periods, gaps and
// count-in clicks are judged by the samples rendered, never by the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/PlaybackChannel.h"
#include "audio/Player.h"
#include "audio/SectionLoop.h"
#include "audio/TempoStream.h"
#include "support/Fixtures.h"
#include "support/ManualOutput.h"
#include "support/Signal.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;

constexpr int Rate = 44100;
const int Fade = static_cast<int>(TSectionLoop::FadeSeconds * Rate);

TAudioStreamPtr Tone(double seconds, double hertz = 440) {
  return std::make_unique<TToneStream>(hertz, Rate, 2, static_cast<int64_t>(seconds * Rate));
}

int64_t Bytes(double seconds) {
  return static_cast<int64_t>(std::llround(seconds * Rate)) * 4;
}

std::vector<int16_t> Left(const std::vector<int16_t>& stereo) {
  std::vector<int16_t> left(stereo.size() / 2);
  for (size_t i = 0; i < left.size(); ++i) left[i] = stereo[i * 2];
  return left;
}

// The largest step between neighbouring samples of [from, to).
int LargestStep(const std::vector<int16_t>& x, size_t from = 0, size_t to = SIZE_MAX) {
  int most = 0;
  for (size_t i = std::max<size_t>(from, 1); i < std::min(to, x.size()); ++i)
    most = std::max(most, std::abs(x[i] - x[i - 1]));
  return most;
}

// Runs of two or more silent frames in the middle of a sine: the gaps a listener hears.
int Gaps(const std::vector<int16_t>& x) {
  int gaps = 0, run = 0;
  for (const int16_t v : x) {
    run = v == 0 ? run + 1 : 0;
    if (run == 2) ++gaps;
  }
  return gaps;
}

// Frames where a click begins: above `threshold` after 10 ms below it.
std::vector<int64_t> Onsets(const std::vector<int16_t>& x, int64_t from, int64_t to,
                            int threshold = 6000) {
  std::vector<int64_t> onsets;
  int64_t quiet = Rate;
  for (int64_t i = from; i < std::min<int64_t>(to, static_cast<int64_t>(x.size())); ++i) {
    if (std::abs(x[static_cast<size_t>(i)]) > threshold) {
      if (quiet >= Rate / 100) onsets.push_back(i);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return onsets;
}

TEST(Loop, TheSeamHasNoGapNoStepAndAnExactPeriodOverAHundredPasses) {
  // 440 Hz runs whole cycles in a second, so a seam in the right place is invisible:
  // the loop of a 1 s section must be the sine itself, pass after pass.
  TManualOutput output;
  TPlaybackChannel channel(Tone(3), &output);
  ASSERT_TRUE(channel.StartLoop(Bytes(0.5), Bytes(1.5), {}, nullptr));
  ASSERT_TRUE(channel.Play());
  constexpr int Passes = 100;
  const auto heard = Left(output.Take(int64_t{Passes} * Rate + Rate / 10));
  ASSERT_EQ(heard.size(), static_cast<size_t>(Passes * Rate + Rate / 10));
  TToneStream straight(440, Rate, 1, int64_t{Passes + 1} * Rate);
  std::vector<int16_t> sine(heard.size());
  straight.SetPosition(Rate / 2 * 2);
  straight.GetData(sine.data(), static_cast<int>(sine.size() * 2));
  const int own = LargestStep(sine);
  EXPECT_EQ(Gaps(heard), 0);
  int over = 0, differing = 0;
  for (size_t i = 1; i < heard.size(); ++i) {
    if (std::abs(heard[i] - heard[i - 1]) > own) ++over;
    // Where two passes overlap, the crossfade mixes the sine with itself: the last bit
    // of the two roundings may differ, nothing more.
    if (std::abs(heard[i] - sine[i]) > 1) ++differing;
  }
  EXPECT_EQ(over, 0) << "the sine's own largest step: " << own;
  EXPECT_EQ(differing, 0);
}

TEST(Loop, AtEveryTempoTheSeamStepsNoFurtherThanTheSineItself) {
  struct TCase {
    float Tempo;
    double Hertz;  // 441.5 Hz: the section ends half a cycle away from its begin
  } cases[] = {{0, 441.5}, {-30, 440}, {-30, 441.5}, {30, 440}, {30, 441.5}};
  for (const auto& c : cases) {
    TManualOutput output;
    TPlaybackChannel channel(Tone(3, c.Hertz), &output);
    channel.SetTempo(c.Tempo);
    ASSERT_TRUE(channel.StartLoop(Bytes(0.5), Bytes(1.5), {}, nullptr));
    ASSERT_TRUE(channel.Play());
    const auto period = static_cast<size_t>(std::llround(Rate / (1 + c.Tempo / 100.0)));
    constexpr int Passes = 8;
    const auto heard = Left(output.Take(static_cast<int64_t>(Passes * period)));
    ASSERT_EQ(heard.size(), Passes * period) << c.Tempo;
    EXPECT_EQ(Gaps(heard), 0) << c.Tempo;
    // The middle of a pass plays the sine's own steps; no seam steps further, but for the
    // last bit the mix of two 16-bit signals rounds.
    const int own = LargestStep(heard, period + period / 4, period + period * 3 / 4);
    int worst = 0;
    for (size_t seam = period; seam < heard.size(); seam += period)
      worst = std::max(worst, LargestStep(heard, seam - 2 * Fade, seam + 2 * Fade));
    EXPECT_LE(worst, own + 1) << c.Tempo << " " << c.Hertz;
    // The file's own samples, untouched by an engine: from the second pass on each pass
    // is the last one again, to the frame.
    if (c.Tempo == 0) {
      int differing = 0;
      for (size_t i = period; i + period < heard.size(); ++i)
        if (heard[i] != heard[i + period]) ++differing;
      EXPECT_EQ(differing, 0) << c.Hertz;
    }
  }
}

// The loop read straight from the tempo stream, as the channel's thread reads it: each
// frame says which pass it belongs to, so every pass's length is counted exactly.
std::vector<int64_t> PassLengths(TSectionLoop& loop, int passes,
                                 const std::function<void(uint32_t pass)>& atPass = nullptr) {
  std::vector<int64_t> lengths{0};
  std::vector<int16_t> block(1000 * 2);
  std::vector<TLoopFrame> marks(1000);
  uint32_t pass = 1;
  while (lengths.size() <= static_cast<size_t>(passes)) {
    const int got = loop.Produce(block.data(), 1000, marks.data());
    if (got == 0) break;
    for (int i = 0; i < got; ++i) {
      if (marks[static_cast<size_t>(i)].Pass != pass) {
        pass = marks[static_cast<size_t>(i)].Pass;
        lengths.push_back(0);
      }
      ++lengths.back();
    }
    if (atPass) atPass(pass);
  }
  lengths.pop_back();  // the one cut short
  return lengths;
}

TEST(Loop, EveryPassLastsTheSectionAtItsTempoToTheFrame) {
  for (const float tempo : {0.0f, -30.0f, 30.0f, -50.0f}) {
    TTempoStream stream(Tone(3, 441.5), Rate);
    stream.SetTempo(tempo);
    TSectionLoop loop(stream, Rate / 2, Rate * 3 / 2, {});
    loop.Start();
    const auto expected = std::llround(Rate / (1 + tempo / 100.0));
    for (const int64_t length : PassLengths(loop, 5)) EXPECT_EQ(length, expected) << tempo;
  }
  // A tempo changed in the second pass: as the channel takes a change up, the loop goes on
  // from where it stands with the new tempo, and the passes after last the new length.
  TTempoStream stream(Tone(3, 441.5), Rate);
  TSectionLoop loop(stream, Rate / 2, Rate * 3 / 2, {});
  loop.Start();
  bool changed = false;
  const auto lengths = PassLengths(loop, 5, [&](uint32_t pass) {
    if (pass == 2 && !changed) {
      changed = true;
      stream.SetTempo(-30);
      loop.ResumeAt(loop.Next(), loop.Options());
    }
  });
  ASSERT_EQ(lengths.size(), 5u);
  EXPECT_EQ(lengths[0], Rate);
  EXPECT_GT(lengths[1], Rate);
  EXPECT_LT(lengths[1], Rate * 10 / 7);
  for (size_t i = 2; i < lengths.size(); ++i) EXPECT_EQ(lengths[i], Rate * 10 / 7) << i;
}

TEST(Loop, OptionsBeyondTheirBoundsAreHeldToThem) {
  struct TCase {
    TLoopOptions Options;
    int64_t LeadIn;  // frames before the second pass's audio
  } cases[] = {
      {{60000, 0, false, 0}, 10 * Rate},   // the longest gap
      {{0, 20, true, 120}, 8 * Rate / 2},  // the most clicks
      {{0, 4, true, 5}, 0},                // a beat too slow to be one
      {{0, 4, true, 4000}, 0},             // and too fast
      {{250, 2, true, 60}, Rate / 4 + 2 * Rate},
  };
  for (const auto& c : cases) {
    TTempoStream stream(Tone(2), Rate);
    TSectionLoop loop(stream, Rate / 2, Rate, c.Options);
    loop.Start();
    std::vector<int16_t> block(4096 * 2);
    std::vector<TLoopFrame> marks(4096);
    int64_t leadIn = 0;
    for (bool done = false; !done;) {
      ASSERT_EQ(loop.Produce(block.data(), 4096, marks.data()), 4096);
      for (const TLoopFrame& m : marks) {
        if (m.Pass == 2 && m.At >= 0) ++leadIn;
        if (m.Pass == 2 && m.At < 0) done = true;
      }
    }
    EXPECT_EQ(leadIn, c.LeadIn) << c.Options.GapMs << " " << c.Options.CountInClicks;
  }
}

TEST(Loop, TheGapIsExactSilenceAndThePassesAroundItAreWhole) {
  TManualOutput output;
  TPlaybackChannel channel(Tone(2), &output);
  TLoopOptions options;
  options.GapMs = 300;
  ASSERT_TRUE(channel.StartLoop(Bytes(0.25), Bytes(0.75), options, nullptr));
  ASSERT_TRUE(channel.Play());
  const size_t pass = Rate / 2, gap = Rate * 3 / 10;
  const auto heard = Left(output.Take(static_cast<int64_t>(3 * pass + 2 * gap)));
  ASSERT_EQ(heard.size(), 3 * pass + 2 * gap);
  for (const size_t silence : {pass, 2 * pass + gap})
    EXPECT_TRUE(std::all_of(heard.begin() + static_cast<ptrdiff_t>(silence),
                            heard.begin() + static_cast<ptrdiff_t>(silence + gap),
                            [](int16_t v) { return v == 0; }))
        << silence;
  // The second pass is the first again (past the fades at its edges), the third the
  // second: the gap is neither a frame longer nor shorter.
  for (size_t i = Fade; i + Fade < pass; ++i) {
    ASSERT_EQ(heard[pass + gap + i], heard[i]) << i;
    ASSERT_EQ(heard[2 * (pass + gap) + i], heard[pass + gap + i]) << i;
  }
  // The edges fade: no step into or out of the silence beyond the sine's own.
  EXPECT_LE(LargestStep(heard, pass - Fade, pass + 2), LargestStep(heard, pass / 4, pass * 3 / 4));
  EXPECT_LE(LargestStep(heard, pass + gap - 2, pass + gap + Fade),
            LargestStep(heard, pass / 4, pass * 3 / 4));
}

TEST(Loop, CountInClicksLandOnTheBeatAtTheTempoPlayed) {
  struct TCase {
    float Tempo;
    uint32_t GapMs;
    bool EveryPass;
  } cases[] = {{-30, 0, false}, {0, 0, false}, {30, 0, false}, {0, 200, true}};
  constexpr double Bpm = 120;
  constexpr int Clicks = 4;
  for (const auto& c : cases) {
    TManualOutput output;
    TPlaybackChannel channel(Tone(3), &output);
    channel.SetTempo(c.Tempo);
    const TLoopOptions options{c.GapMs, Clicks, c.EveryPass, Bpm};
    ASSERT_TRUE(channel.StartLoop(Bytes(0.5), Bytes(1.0), options, nullptr));
    ASSERT_TRUE(channel.Play());
    const double factor = 1 + c.Tempo / 100.0;
    const double beat = 60 / Bpm / factor * Rate;
    const auto wake = static_cast<int64_t>(TSectionLoop::WakeSeconds * Rate);
    const auto pass = static_cast<int64_t>(std::llround(Rate / 2 / factor));
    const int64_t first = wake + std::llround(Clicks * beat);  // the first pass's audio
    const int64_t gap = c.GapMs * Rate / 1000;
    const int64_t lead = c.EveryPass ? gap + std::llround(Clicks * beat) : 0;
    const int64_t second = first + pass + lead;
    const auto heard = Left(output.Take(second + pass));
    ASSERT_EQ(heard.size(), static_cast<size_t>(second + pass)) << c.Tempo;
    // Before the first click, a sound too faint to be heard, but a sound.
    const int wakeMost =
        LargestStep(heard, 0, static_cast<size_t>(wake)) > 0
            ? *std::max_element(heard.begin(), heard.begin() + wake,
                                [](int16_t a, int16_t b) { return std::abs(a) < std::abs(b); })
            : 0;
    EXPECT_GT(std::abs(wakeMost), 10) << c.Tempo;
    EXPECT_LT(std::abs(wakeMost), 400) << c.Tempo;
    const auto clicks = Onsets(heard, 0, first);
    ASSERT_EQ(clicks.size(), static_cast<size_t>(Clicks)) << c.Tempo;
    for (int i = 0; i < Clicks; ++i)
      EXPECT_NEAR(static_cast<double>(clicks[static_cast<size_t>(i)]), wake + i * beat,
                  0.005 * Rate)
          << c.Tempo << " click " << i;
    // The section follows the last click by one beat, and nothing sounds between.
    EXPECT_TRUE(std::all_of(heard.begin() + clicks.back() + Rate / 20, heard.begin() + first,
                            [](int16_t v) { return v == 0; }))
        << c.Tempo;
    EXPECT_NE(heard[static_cast<size_t>(first + Fade)], 0) << c.Tempo;
    // The next pass: counted in again after the gap, or straight on.
    const auto again = Onsets(heard, first + pass, second);
    if (c.EveryPass) {
      ASSERT_EQ(again.size(), static_cast<size_t>(Clicks));
      for (int i = 0; i < Clicks; ++i)
        EXPECT_NEAR(static_cast<double>(again[static_cast<size_t>(i)]),
                    first + pass + gap + i * beat, 0.005 * Rate)
            << "click " << i;
    } else {
      // (past the fade-in, whose first frames round to silence)
      EXPECT_EQ(Gaps(std::vector<int16_t>(heard.begin() + first + Fade, heard.end())), 0)
          << c.Tempo;
    }
  }
}

TEST(Loop, PassesAreToldAsTheyBeginToBeHeardOnTheChannelsThread) {
  TManualOutput output;
  TPlaybackChannel channel(Tone(3), &output);
  std::mutex lock;
  std::vector<uint32_t> told;
  std::atomic<bool> onTestThread{false};
  const auto testThread = std::this_thread::get_id();
  std::vector<double> at;
  ASSERT_TRUE(channel.StartLoop(Bytes(1), Bytes(1.5), {}, [&](uint32_t pass) {
    if (std::this_thread::get_id() == testThread) onTestThread = true;
    std::lock_guard<std::mutex> hold(lock);
    told.push_back(pass);
    at.push_back(channel.GetRenderedSeconds());
  }));
  EXPECT_TRUE(channel.IsLooping());
  ASSERT_TRUE(channel.Play());
  output.RenderUntil([&] {
    std::lock_guard<std::mutex> hold(lock);
    return told.size() >= 3;
  });
  {
    std::lock_guard<std::mutex> hold(lock);
    // Each once and in order, also when rendering ran through several before the
    // channel's thread came round.
    ASSERT_GE(told.size(), 3u);
    for (size_t i = 0; i < told.size(); ++i) EXPECT_EQ(told[i], i + 1);
    // Told once its first frames were rendered, not when they were decoded ahead.
    EXPECT_GE(at[1], 0.5);
    EXPECT_GE(at[2], 1.0);
  }
  EXPECT_FALSE(onTestThread.load());
  channel.StopLoop();
  EXPECT_FALSE(channel.IsLooping());
  const size_t before = told.size();
  // Played on past the section's end, through to the file's end, and no pass more.
  const int64_t rest = output.RenderUntil([&] { return channel.IsActive() == caStopped; });
  EXPECT_LE(rest, 2 * Rate);
  EXPECT_EQ(channel.GetPosition(), channel.GetLength());
  std::lock_guard<std::mutex> hold(lock);
  EXPECT_EQ(told.size(), before);
}

TEST(Loop, ATempoChangeWhileLoopingIsHeardByTheNextPassWithoutAGap) {
  TManualOutput output;
  TPlaybackChannel channel(Tone(3, 441.5), &output);
  std::atomic<uint32_t> pass{0};
  ASSERT_TRUE(channel.StartLoop(Bytes(0.5), Bytes(1.5), {}, [&](uint32_t p) { pass = p; }));
  ASSERT_TRUE(channel.Play());
  auto heard = Left(output.Take(Rate * 3 / 2));
  channel.SetTempo(-30);
  // The rest of the second pass and at most one more at the old length, then 1/0.7 s a
  // pass: seven passes take 7 * 1/0.7 s but for the old audio before the change.
  const auto after = Left(output.Take(Rate * 10));
  heard.insert(heard.end(), after.begin(), after.end());
  ASSERT_EQ(heard.size(), static_cast<size_t>(Rate * 23 / 2));
  EXPECT_EQ(Gaps(heard), 0);
  ASSERT_TRUE(WaitFor([&] { return pass.load() >= 9; }));
  EXPECT_EQ(pass.load(), 9u);  // at the old tempo it would be the twelfth
  const int own = LargestStep(heard, Rate * 6, Rate * 23 / 2);
  EXPECT_LE(LargestStep(heard), own + 1);
}

TEST(Loop, ANewSpanTakesOverAtTheNextPassAndThePassHeardPlaysToItsOwnEnd) {
  TManualOutput output;
  TPlaybackChannel channel(Tone(3, 441.5), &output);
  ASSERT_TRUE(channel.StartLoop(Bytes(0.5), Bytes(1.0), {}, nullptr));
  ASSERT_TRUE(channel.Play());
  auto heard = Left(output.Take(Rate / 10));
  channel.SetLoopSpan(Bytes(1.0), Bytes(1.25));
  const auto after = Left(output.Take(Rate * 2));
  heard.insert(heard.end(), after.begin(), after.end());
  ASSERT_EQ(heard.size(), static_cast<size_t>(Rate * 21 / 10));
  EXPECT_EQ(Gaps(heard), 0);
  // The first pass ran its whole half second; from the second on, a quarter (past the
  // crossfade at their starts, which fades out what followed each one's own end).
  constexpr size_t First = Rate / 2, Quarter = Rate / 4;
  for (size_t i = Fade; i < Quarter * 4; ++i)
    ASSERT_EQ(heard[First + i], heard[First + Quarter + i]) << i;
}

TEST(Loop, NothingToLoopAndSeeksEndTheLoop) {
  TManualOutput output;
  TPlaybackChannel channel(Tone(2), &output);
  EXPECT_FALSE(channel.StartLoop(Bytes(1), Bytes(1), {}, nullptr));
  EXPECT_FALSE(channel.StartLoop(Bytes(1.5), Bytes(1), {}, nullptr));
  EXPECT_FALSE(channel.IsLooping());
  // An end past the file's loops up to the file's end.
  ASSERT_TRUE(channel.StartLoop(Bytes(1.5), Bytes(5), {}, nullptr));
  ASSERT_TRUE(channel.Play());
  const auto heard = output.Take(3 * Rate / 2);
  ASSERT_EQ(heard.size(), static_cast<size_t>(3 * Rate));
  ASSERT_TRUE(channel.SetPosition(0));
  EXPECT_FALSE(channel.IsLooping());
  EXPECT_EQ(output.RenderUntil([&] { return channel.IsActive() == caStopped; }), 2 * Rate);
}

}  // namespace
