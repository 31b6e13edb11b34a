#include "audio/Stretcher.h"

#include <SoundTouch.h>
#include <rubberband/RubberBandStretcher.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

// Which side of 1 a resampling factor lies on, 0 for exactly 1.
int Side(double resampling) {
  return resampling < 1 ? -1 : resampling > 1 ? 1 : 0;
}

// SoundTouch with settings chosen by measurement (bench/quality_bench). Left to itself it
// shortens its sequences as it stretches more, and at large downward pitch shifts, where
// it stretches most, that is heard as flutter of held chords and a rough tone. Longer
// sequences with a wider search cure that; the wider search costs time, so it is spent
// only on large downward shifts, and elsewhere a moderate fixed setting keeps more
// transients than the automatic one at no great cost.
class TSoundTouchStretcher : public TStretcher {
 public:
  TSoundTouchStretcher(int sampleRate, int channels) {
    FTouch.setSampleRate(static_cast<uint>(sampleRate));
    FTouch.setChannels(static_cast<uint>(channels));
  }
  void SetChange(double tempo, double pitch, double rate) override {
    const bool drop = LargeDrop(pitch);
    if (!FTuned || drop != FLargeDrop) {
      FTouch.setSetting(SETTING_SEQUENCE_MS, 80);
      FTouch.setSetting(SETTING_SEEKWINDOW_MS, drop ? 30 : 20);
      FTouch.setSetting(SETTING_OVERLAP_MS, drop ? 16 : 12);
      FTuned = true;
      FLargeDrop = drop;
    }
    FTouch.setTempo(tempo);
    FTouch.setPitch(pitch);
    FTouch.setRate(rate);
    FAppliedResampling = pitch * rate;
  }
  void Clear() override { FTouch.clear(); }
  void Put(const float* frames, int count) override {
    FTouch.putSamples(frames, static_cast<uint>(count));
  }
  void Finish() override { FTouch.flush(); }
  int Receive(float* frames, int maxCount) override {
    return static_cast<int>(FTouch.receiveSamples(frames, static_cast<uint>(maxCount)));
  }
  // SoundTouch reorders its rate and tempo stages when the factor it resamples by
  // crosses 1, and skips the resampler at exactly 1: either step is heard as a click. So
  // is a change of its sequence settings while it runs.
  bool ChangeNeedsRestart(double tempo, double pitch, double rate) const override {
    (void)tempo;
    return Side(pitch * rate) != Side(FAppliedResampling) || LargeDrop(pitch) != FLargeDrop;
  }

 private:
  // More than four and a half semitones down.
  static bool LargeDrop(double pitch) { return pitch < std::exp2(-4.5 / 12); }

  soundtouch::SoundTouch FTouch;
  double FAppliedResampling = 1;
  bool FTuned = false;
  bool FLargeDrop = false;
};

// Rubber Band's finer engine, in its real-time mode: it keeps no history of the whole
// input, so its pace is the same on a file of an hour as on one of a minute, and the
// ratios may change while it runs. The channels are analysed together so the stereo
// image stays as it was.
class TRubberBandStretcher : public TStretcher {
 public:
  TRubberBandStretcher(int sampleRate, int channels)
      : FChannels(channels),
        FBand(static_cast<size_t>(sampleRate), static_cast<size_t>(channels),
              RubberBand::RubberBandStretcher::OptionProcessRealTime |
                  RubberBand::RubberBandStretcher::OptionEngineFiner |
                  RubberBand::RubberBandStretcher::OptionChannelsTogether |
                  RubberBand::RubberBandStretcher::OptionThreadingNever),
        FPlanar(static_cast<size_t>(channels), std::vector<float>(MaxBlock)) {
    FBand.setMaxProcessSize(MaxBlock);
    for (auto& p : FPlanar) FPointers.push_back(p.data());
  }
  void SetChange(double tempo, double pitch, double rate) override {
    FBand.setTimeRatio(1.0 / (tempo * rate));
    FBand.setPitchScale(pitch * rate);
    FAppliedSpeed = tempo * rate;
    FAppliedResampling = pitch * rate;
  }
  // Its own change of ratios glides over about 175 ms (bench/quality_bench), too slow for
  // a preview that answers at once; a fresh engine faded in is heard at once. (Its
  // resampler also turns round where the pitch scale crosses 1, which would be heard as
  // a jump.)
  bool ChangeNeedsRestart(double tempo, double pitch, double rate) const override {
    return tempo * rate != FAppliedSpeed || pitch * rate != FAppliedResampling;
  }
  void Clear() override {
    FBand.reset();
    FStarted = false;
  }
  void Put(const float* frames, int count) override {
    Start();
    while (count > 0) {
      const int n = std::min(count, MaxBlock);
      for (int c = 0; c < FChannels; ++c)
        for (int i = 0; i < n; ++i)
          FPlanar[static_cast<size_t>(c)][static_cast<size_t>(i)] = frames[i * FChannels + c];
      FBand.process(FPointers.data(), static_cast<size_t>(n), false);
      frames += static_cast<ptrdiff_t>(n) * FChannels;
      count -= n;
    }
  }
  void Finish() override {
    Start();
    // Silence after the end pushes the last of the audio through the engine's delay.
    Silence(static_cast<int>(FBand.getPreferredStartPad()) + MaxBlock);
    FBand.process(FPointers.data(), 0, true);
  }
  int Receive(float* frames, int maxCount) override {
    for (;;) {
      const int available = FBand.available();
      if (available <= 0) return 0;
      int n = std::min({available, maxCount, MaxBlock});
      if (FDrop > 0) n = std::min(n, FDrop);
      FBand.retrieve(FPointers.data(), static_cast<size_t>(n));
      // The engine's start delay: what comes out first belongs before the input.
      if (FDrop > 0) {
        FDrop -= n;
        continue;
      }
      for (int c = 0; c < FChannels; ++c)
        for (int i = 0; i < n; ++i)
          frames[i * FChannels + c] = FPlanar[static_cast<size_t>(c)][static_cast<size_t>(i)];
      return n;
    }
  }

 private:
  static constexpr int MaxBlock = 2048;

  void Start() {
    if (FStarted) return;
    FStarted = true;
    // Silence before the start, and its output dropped, so that output lines up with input.
    Silence(static_cast<int>(FBand.getPreferredStartPad()));
    FDrop = static_cast<int>(FBand.getStartDelay());
  }
  void Silence(int count) {
    for (auto& p : FPlanar) std::fill(p.begin(), p.end(), 0.0f);
    while (count > 0) {
      const int n = std::min(count, MaxBlock);
      FBand.process(FPointers.data(), static_cast<size_t>(n), false);
      count -= n;
    }
  }

  int FChannels;
  RubberBand::RubberBandStretcher FBand;
  std::vector<std::vector<float>> FPlanar;
  std::vector<float*> FPointers;
  bool FStarted = false;
  int FDrop = 0;
  double FAppliedSpeed = 1;
  double FAppliedResampling = 1;
};

struct TSwrFree {
  void operator()(SwrContext* context) const { swr_free(&context); }
};

class TRateConverter : public TStretcher {
 public:
  TRateConverter(int sampleRate, int channels) : FRate(sampleRate), FChannels(channels) {
    Open(sampleRate);
  }
  void SetChange(double, double, double rate) override {
    const int outRate = static_cast<int>(std::lround(FRate / rate));
    if (outRate != FOutRate) Open(outRate);
  }
  void Clear() override { Open(FOutRate); }
  void Put(const float* frames, int count) override { Convert(frames, count); }
  void Finish() override { Convert(nullptr, 0); }
  int Receive(float* frames, int maxCount) override {
    const int have = static_cast<int>(FReady.size() / static_cast<size_t>(FChannels)) - FTaken;
    const int n = std::min(have, maxCount);
    if (n <= 0) return 0;
    std::memcpy(frames, FReady.data() + static_cast<size_t>(FTaken * FChannels),
                static_cast<size_t>(n * FChannels) * sizeof(float));
    FTaken += n;
    return n;
  }

 private:
  void Open(int outRate) {
    FOutRate = outRate;
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, FChannels);
    SwrContext* context = nullptr;
    if (swr_alloc_set_opts2(&context, &layout, AV_SAMPLE_FMT_FLT, outRate, &layout,
                            AV_SAMPLE_FMT_FLT, FRate, 0, nullptr) < 0 ||
        swr_init(context) < 0) {
      swr_free(&context);
      throw std::runtime_error("the rate converter cannot be set up");
    }
    FContext.reset(context);
    FReady.clear();
    FTaken = 0;
  }
  void Convert(const float* frames, int count) {
    // Let go of what was taken before growing the buffer.
    FReady.erase(FReady.begin(), FReady.begin() + static_cast<ptrdiff_t>(FTaken * FChannels));
    FTaken = 0;
    const int room = swr_get_out_samples(FContext.get(), count);
    if (room <= 0) return;
    const size_t old = FReady.size();
    FReady.resize(old + static_cast<size_t>(room * FChannels));
    auto* out = reinterpret_cast<uint8_t*>(FReady.data() + old);
    const auto* in = reinterpret_cast<const uint8_t*>(frames);
    const int got = swr_convert(FContext.get(), &out, room, frames ? &in : nullptr, count);
    FReady.resize(old + static_cast<size_t>(std::max(got, 0) * FChannels));
  }

  int FRate, FChannels, FOutRate = 0;
  std::unique_ptr<SwrContext, TSwrFree> FContext;
  std::vector<float> FReady;
  int FTaken = 0;
};

}  // namespace

std::unique_ptr<TStretcher> MakeStretcher(TSoundQuality quality, int sampleRate, int channels) {
  if (quality == sqHigh) return std::make_unique<TRubberBandStretcher>(sampleRate, channels);
  return std::make_unique<TSoundTouchStretcher>(sampleRate, channels);
}

std::unique_ptr<TStretcher> MakeRateConverter(int sampleRate, int channels) {
  return std::make_unique<TRateConverter>(sampleRate, channels);
}

// The limiter. Each frame needs the gain that brings its highest sample to the
// threshold (1 when it is under). The gain applied to a frame is the average over the
// span before it of the lowest need within the span after each of those frames: so it
// never exceeds what the frame needs, bends down smoothly over the span before a peak
// and comes back over the span after it. Nothing lowers the gain farther from a peak:
// a release that held it down longer was measured (bench/quality_bench) to cost a
// loud master most of a decibel of level, where the peaks an engine makes come often,
// while a gain that comes back at once keeps it within a few tenths. Where nothing is
// near full scale the gain is exactly 1 and the audio passes unchanged.

namespace {

// Just under 16-bit full scale, so a limited peak rounds to a sample below the rail.
constexpr float LimitThreshold = 0.999f;

}  // namespace

TPeakLimiter::TPeakLimiter(int channels, int sampleRate)
    : FChannels(channels),
      FLength(std::max(2, sampleRate / 2000)),  // 0.5 ms
      FLastBelow(-FLength - 1),
      FAudio(static_cast<size_t>(FLength * channels)),
      FRequired(static_cast<size_t>(FLength)),
      FTargets(static_cast<size_t>(FLength)) {
  Reset();
}

void TPeakLimiter::Reset() {
  FAt = 0;
  FLastBelow = -FLength - 1;
  std::fill(FAudio.begin(), FAudio.end(), 0.0f);
  std::fill(FRequired.begin(), FRequired.end(), 1.0f);
  std::fill(FTargets.begin(), FTargets.end(), 1.0);
  FSum = FLength;
  FTargetsBelow = 0;
}

bool TPeakLimiter::PassThrough(const float* in, float* out, int count) {
  // Only when no gain is pending and nothing in the block comes near full scale.
  if (FTargetsBelow != 0 || FAt - FLastBelow < FLength) return false;
  const float* end = in + static_cast<ptrdiff_t>(count) * FChannels;
  if (std::any_of(in, end, [](float v) { return std::fabs(v) > LimitThreshold; })) return false;
  // The block only goes through the delay: out[i] = in[i - delay], the held frames first.
  const int delay = Delay();
  const size_t channels = static_cast<size_t>(FChannels);
  const int held = std::min(count, delay);
  for (int i = 0; i < held; ++i)
    std::copy_n(FAudio.data() + static_cast<size_t>((FAt + i + 1) % FLength) * channels, channels,
                out + static_cast<size_t>(i) * channels);
  if (count > delay)
    std::copy_n(in, static_cast<size_t>(count - delay) * channels,
                out + static_cast<size_t>(delay) * channels);
  // The last frames become the held ones, in their ring slots.
  const int keep = std::min(count, FLength);
  for (int i = count - keep; i < count; ++i)
    std::copy_n(in + static_cast<size_t>(i) * channels, channels,
                FAudio.data() + static_cast<size_t>((FAt + i) % FLength) * channels);
  FAt += count;
  return true;
}

void TPeakLimiter::Process(const float* in, float* out, int count) {
  if (PassThrough(in, out, count)) return;
  const size_t length = static_cast<size_t>(FLength);
  for (int i = 0; i < count; ++i) {
    const float* frame = in + static_cast<ptrdiff_t>(i) * FChannels;
    float peak = 0;
    for (int c = 0; c < FChannels; ++c) peak = std::max(peak, std::fabs(frame[c]));
    const float required = peak > LimitThreshold ? LimitThreshold / peak : 1.0f;
    const size_t slot = static_cast<size_t>(FAt % FLength);
    if (required < 1) FLastBelow = FAt;
    // The lowest need over the look-ahead span: the frame FLength - 1 back is the one
    // whose target this gives.
    float lowest = 1;
    FRequired[slot] = required;
    if (FAt - FLastBelow < FLength) lowest = *std::min_element(FRequired.begin(), FRequired.end());
    const double target = lowest;
    // Average of the last FLength targets, exactly 1 when all are.
    const double leaving = FTargets[slot];
    if (leaving < 1) --FTargetsBelow;
    if (target < 1) ++FTargetsBelow;
    FSum += target - leaving;
    FTargets[slot] = target;
    const double gain = FTargetsBelow == 0 ? 1.0 : FSum / static_cast<double>(length);
    // The frame FLength - 1 back goes out with this gain; this one takes its place.
    const size_t oldest = static_cast<size_t>((FAt + 1) % FLength);
    float* held = FAudio.data() + oldest * static_cast<size_t>(FChannels);
    float* result = out + static_cast<ptrdiff_t>(i) * FChannels;
    float* incoming = FAudio.data() + slot * static_cast<size_t>(FChannels);
    for (int c = 0; c < FChannels; ++c) result[c] = static_cast<float>(held[c] * gain);
    for (int c = 0; c < FChannels; ++c) incoming[c] = frame[c];
    ++FAt;
  }
}
