// The loop of a section, judged from the samples the playing engine renders: over 100
// passes of a 1 s section of a sine, the gaps (runs of silent frames) and the largest
// step at the seams beside the sine's own largest step; the length of every pass, as the
// loop marks where each begins; and how far count-in clicks land from their beat at tempo
// -30 %, 0 and +30 %. No device: the bench renders the blocks itself, as fast as the
// decoding thread gives them, so the figures do not depend on the machine's load.
//
// Usage: loop_bench [--passes N]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/PlaybackChannel.h"
#include "audio/RenderSource.h"
#include "audio/SectionLoop.h"
#include "audio/TempoStream.h"

namespace {

constexpr int Rate = 44100;

// A sine as a stream, sample-exact in length and seeking.
class TSine : public TAudioStream {
 public:
  TSine(double hertz, double seconds)
      : FHertz(hertz), FFrames(static_cast<int64_t>(seconds * Rate)) {}
  int SampleRate() const override { return Rate; }
  int Channels() const override { return 2; }
  int64_t GetLength() const override { return FFrames * 4; }
  int64_t GetPosition() const override { return FAt * 4; }
  bool SetPosition(int64_t bytes) override {
    if (bytes < 0 || bytes / 4 > FFrames) return false;
    FAt = bytes / 4;
    return true;
  }
  int GetData(void* buffer, int bytes) override {
    const int64_t frames = std::min<int64_t>(bytes / 4, FFrames - FAt);
    auto* out = static_cast<int16_t*>(buffer);
    for (int64_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(FAt + i) / Rate;
      out[i * 2] = out[i * 2 + 1] =
          static_cast<int16_t>(std::lrint(16000 * std::sin(2 * std::numbers::pi * FHertz * t)));
    }
    FAt += frames;
    return static_cast<int>(frames * 4);
  }

 private:
  double FHertz;
  int64_t FFrames, FAt = 0;
};

// An output the bench renders itself.
class TBlockOutput : public TRenderTarget {
 public:
  int Frequency() const override { return Rate; }
  void Attach(TRenderSource* source) override { FSource = source; }
  void Detach(TRenderSource*) noexcept override { FSource = nullptr; }
  void HoldRender() noexcept override { FHold.lock(); }
  void ReleaseRender() noexcept override { FHold.unlock(); }

  // The left channel of the next `frames` frames.
  std::vector<int16_t> Take(int64_t frames) {
    std::vector<int16_t> left;
    left.reserve(static_cast<size_t>(frames));
    int16_t block[512 * 2];
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (static_cast<int64_t>(left.size()) < frames && std::chrono::steady_clock::now() < limit) {
      const int want = static_cast<int>(std::min<int64_t>(512, frames - std::ssize(left)));
      std::memset(block, 0, sizeof block);
      int got = 0;
      {
        std::lock_guard<std::recursive_mutex> hold(FHold);
        if (FSource) got = FSource->Render(block, want);
      }
      for (int i = 0; i < got; ++i) left.push_back(block[i * 2]);
      if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return left;
  }

 private:
  std::recursive_mutex FHold;
  TRenderSource* FSource = nullptr;
};

int LargestStep(const std::vector<int16_t>& x, int64_t from, int64_t to) {
  int most = 0;
  for (int64_t i = std::max<int64_t>(from, 1); i < std::min<int64_t>(to, std::ssize(x)); ++i)
    most = std::max(most, std::abs(x[static_cast<size_t>(i)] - x[static_cast<size_t>(i - 1)]));
  return most;
}

int Gaps(const std::vector<int16_t>& x) {
  int gaps = 0, run = 0;
  for (const int16_t v : x) {
    run = v == 0 ? run + 1 : 0;
    if (run == 2) ++gaps;
  }
  return gaps;
}

// The shortest and the longest pass, in frames, as the loop itself marks where each
// begins: the same production the channel renders, read straight from the tempo stream.
std::pair<int64_t, int64_t> PassLengths(float tempo, double hertz, int passes) {
  TTempoStream stream(std::make_unique<TSine>(hertz, 3), Rate);
  stream.SetTempo(tempo);
  stream.SetPosition(Rate / 2 * 4);
  TSectionLoop loop(stream, Rate / 2, Rate * 3 / 2, {});
  loop.Start();
  std::vector<int16_t> block(4096 * 2);
  std::vector<TLoopFrame> marks(4096);
  int64_t shortest = INT64_MAX, longest = 0, length = 0;
  uint32_t pass = 1;
  while (pass <= static_cast<uint32_t>(passes)) {
    const int got = loop.Produce(block.data(), 4096, marks.data());
    if (got == 0) break;
    for (int i = 0; i < got; ++i) {
      if (marks[static_cast<size_t>(i)].Pass != pass) {
        shortest = std::min(shortest, length);
        longest = std::max(longest, length);
        length = 0;
        pass = marks[static_cast<size_t>(i)].Pass;
      }
      ++length;
    }
  }
  return {shortest, longest};
}

void Seam(float tempo, double hertz, int passes) {
  TBlockOutput output;
  TPlaybackChannel channel(std::make_unique<TSine>(hertz, 3), &output);
  channel.SetTempo(tempo);
  channel.StartLoop(Rate / 2 * 4, Rate * 3 / 2 * 4, {}, nullptr);
  channel.Play();
  const auto period = static_cast<int64_t>(std::llround(Rate / (1 + tempo / 100.0)));
  const auto start = std::chrono::steady_clock::now();
  const auto heard = output.Take(passes * period);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int own = LargestStep(heard, period + period / 4, period + period * 3 / 4);
  int worst = 0, over = 0;
  for (int64_t seam = period; seam < std::ssize(heard); seam += period) {
    const int step = LargestStep(heard, seam - Rate / 50, seam + Rate / 50);
    worst = std::max(worst, step);
    if (step > own) ++over;
  }
  const auto [shortest, longest] = PassLengths(tempo, hertz, passes);
  std::printf(
      "tempo %+4.0f %%  sine %6.1f Hz  %3d passes: gaps %d, seams stepping over the sine's "
      "own %d: %d (largest %d, %.2f %% of its own), passes %.3f..%.3f ms (section/tempo "
      "%.3f ms), rendered %.0fx real time\n",
      tempo, hertz, passes, Gaps(heard), own, over, worst, 100.0 * worst / own,
      1000.0 * static_cast<double>(shortest) / Rate, 1000.0 * static_cast<double>(longest) / Rate,
      1000.0 * static_cast<double>(period) / Rate,
      static_cast<double>(heard.size()) / Rate / seconds);
}

void Clicks(float tempo) {
  constexpr double Bpm = 120;
  constexpr int Count = 4;
  constexpr uint32_t Gap = 300;  // the clicks stand apart from the music before them
  TBlockOutput output;
  TPlaybackChannel channel(std::make_unique<TSine>(440, 3), &output);
  channel.SetTempo(tempo);
  channel.StartLoop(Rate / 2 * 4, Rate * 4, {Gap, Count, true, Bpm}, nullptr);
  channel.Play();
  const double factor = 1 + tempo / 100.0;
  const double beat = 60 / Bpm / factor * Rate;
  const auto wake = static_cast<int64_t>(TSectionLoop::WakeSeconds * Rate);
  const int64_t lead = std::llround(Count * beat);
  const auto pass = static_cast<int64_t>(std::llround(Rate / 2 / factor));
  const int64_t gap = Gap * Rate / 1000;
  const auto heard = output.Take(wake + 3 * (lead + pass) + 2 * gap);
  double worst = 0;
  int found = 0;
  for (int p = 0; p < 3; ++p) {
    const int64_t first = wake + p * (lead + pass + gap);
    for (int c = 0; c < Count; ++c) {
      const auto at = first + static_cast<int64_t>(std::llround(c * beat));
      // The click's first frame above a quarter of full scale, searched from 20 ms early.
      for (int64_t i = std::max<int64_t>(0, at - Rate / 50); i < at + Rate / 20; ++i) {
        if (std::abs(heard[static_cast<size_t>(i)]) > 8000) {
          worst = std::max(worst, std::abs(static_cast<double>(i - at)) * 1000 / Rate);
          ++found;
          break;
        }
      }
    }
  }
  std::printf(
      "tempo %+4.0f %%  count-in of %d at %.0f bpm, 3 passes: %d of %d clicks found, "
      "beat %.1f ms, farthest from its beat %.3f ms\n",
      tempo, Count, Bpm, found, 3 * Count, beat * 1000 / Rate, worst);
}

}  // namespace

int main(int argc, char** argv) {
  int passes = 100;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--passes") == 0 && i + 1 < argc) {
      passes = std::max(3, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: loop_bench [--passes N]\n");
      return 2;
    }
  }
  std::printf(
      "The seam (1 s section; 440 Hz runs whole cycles in it, 441.5 Hz half a cycle off):\n");
  for (const float tempo : {0.0f, -30.0f, 30.0f})
    for (const double hertz : {440.0, 441.5}) Seam(tempo, hertz, passes);
  std::printf("The count-in:\n");
  for (const float tempo : {-30.0f, 0.0f, 30.0f}) Clicks(tempo);
  return 0;
}
