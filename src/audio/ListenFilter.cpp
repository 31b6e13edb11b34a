#include "audio/ListenFilter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

extern "C" {
#include <libavutil/tx.h>
}

namespace {

// Mode changes and edges switched on or off fade over this long: short enough to be
// heard as immediate, long enough not to click.
constexpr double FadeSeconds = 0.02;
// Band edges glide to a new frequency at this many octaves a second, their filters
// recomputed every GlideFrames frames.
constexpr double GlideOctavesPerSecond = 100;
constexpr int GlideFrames = 16;
// An eighth-order Butterworth slope per edge: 48 dB an octave, so one octave outside an
// edge is well below the band even close to the edge.
constexpr int Sections = 4;

const char* const ModeNames[] = {"stereo", "left", "right", "mono", "no-centre", "centre"};

// About 46 ms at 44.1 kHz: fine enough in frequency to tell a voice from the
// instruments around it, short enough that attacks stay crisp.
int TransformSize(int rate) {
  return rate > 96000 ? 8192 : rate > 48000 ? 4096 : 2048;
}

}  // namespace

const char* ChannelModeName(TChannelMode mode) {
  const int i = static_cast<int>(mode);
  return i >= 0 && i < 6 ? ModeNames[i] : ModeNames[0];
}

std::optional<TChannelMode> ChannelModeOf(std::string_view name) {
  for (int i = 0; i < 6; ++i)
    if (name == ModeNames[i]) return static_cast<TChannelMode>(i);
  return std::nullopt;
}

bool IsValidBand(double low, double high) {
  const auto edgeOk = [](double hz) {
    return hz == 0 || (std::isfinite(hz) && hz >= MinBandHz && hz <= MaxBandHz);
  };
  if (!edgeOk(low) || !edgeOk(high)) return false;
  return low == 0 || high == 0 || low < high;
}

std::optional<std::pair<double, double>> ParseBand(std::string_view text) {
  const size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto number = [](std::string_view part) -> std::optional<double> {
    if (part.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    return value;
  };
  const auto low = number(text.substr(0, dash)), high = number(text.substr(dash + 1));
  if (!low || !high || !IsValidBand(*low, *high)) return std::nullopt;
  return std::make_pair(*low, *high);
}

struct TListenFilter::TTransform {
  TTransform(int size, bool inverse) {
    const float scale = 1.0f;
    if (av_tx_init(&Context, &Run, AV_TX_FLOAT_RDFT, inverse ? 1 : 0, size, &scale,
                   AV_TX_UNALIGNED) < 0)
      throw std::runtime_error("the Fourier transform could not be set up");
  }
  ~TTransform() { av_tx_uninit(&Context); }
  TTransform(const TTransform&) = delete;
  TTransform& operator=(const TTransform&) = delete;

  AVTXContext* Context = nullptr;
  av_tx_fn Run = nullptr;
};

// One band edge: a cascade of second-order sections (high-pass for the low edge,
// low-pass for the high edge), mixed with the input by Wet while it is switched on or off.
struct TListenFilter::TEdge {
  TEdge(bool highPass, int rate)
      : HighPass(highPass), Open(highPass ? 10.0 : 0.45 * rate), Hz(Open), Rate(rate) {}

  const bool HighPass;
  const double Open;  // where the edge takes nothing audible away
  double Hz;          // in force now
  double Target = 0;  // 0: off
  double Wet = 0;
  int Countdown = 0;
  double B[Sections][3]{}, A[Sections][2]{};
  double State[2][Sections][2]{};
  const int Rate;

  bool Idle() const { return Target <= 0 && Wet <= 0; }
  void ClearState() { std::memset(State, 0, sizeof State); }
  void Design() {
    const double w0 = 2 * std::numbers::pi * std::clamp(Hz, 1.0, 0.45 * Rate) / Rate;
    const double c = std::cos(w0), s = std::sin(w0);
    for (int k = 0; k < Sections; ++k) {
      const double q = 1 / (2 * std::cos((2 * k + 1) * std::numbers::pi / (4 * Sections)));
      const double alpha = s / (2 * q), a0 = 1 + alpha;
      const double b = HighPass ? (1 + c) / 2 : (1 - c) / 2;
      B[k][0] = b / a0;
      B[k][1] = (HighPass ? -2 * b : 2 * b) / a0;
      B[k][2] = b / a0;
      A[k][0] = -2 * c / a0;
      A[k][1] = (1 - alpha) / a0;
    }
  }
  double Run(int channel, double x) {
    for (int k = 0; k < Sections; ++k) {
      double* z = State[channel][k];
      const double y = B[k][0] * x + z[0];
      z[0] = B[k][1] * x - A[k][0] * y + z[1];
      z[1] = B[k][2] * x - A[k][1] * y;
      x = y;
    }
    return x;
  }
};

TListenFilter::TListenFilter(int sampleRate, int channels, const TListenSettings& settings)
    : FRate(sampleRate),
      FChannels(std::clamp(channels, 1, 2)),
      FSize(TransformSize(sampleRate)),
      FHop(FSize / 4),
      FLatency(FSize),
      FFadeFrames(std::max(1, static_cast<int>(FadeSeconds * sampleRate))),
      FWantMode(settings.Channels),
      FWantLow(settings.BandLow),
      FWantHigh(settings.BandHigh),
      FMode(settings.Channels),
      FFromMode(settings.Channels),
      FLow(std::make_unique<TEdge>(true, sampleRate)),
      FHigh(std::make_unique<TEdge>(false, sampleRate)),
      FRover(FSize - FHop) {
  // A periodic Hann window split between analysis and synthesis, so that the frames
  // overlapping by three quarters add up to a constant.
  FWindow.resize(static_cast<size_t>(FSize));
  for (int i = 0; i < FSize; ++i)
    FWindow[static_cast<size_t>(i)] =
        static_cast<float>(std::sqrt(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / FSize)));
  for (int c = 0; c < 2; ++c) {
    FIn[c].assign(static_cast<size_t>(FSize), 0);
    FCentre[c].assign(static_cast<size_t>(FHop), 0);
    FSum[c].assign(static_cast<size_t>(FSize), 0);
    FSpectrum[c].assign(static_cast<size_t>(FSize + 2), 0);
  }
  FDry.assign(static_cast<size_t>(FLatency * FChannels), 0);
  FFrame.assign(static_cast<size_t>(FSize), 0);
  FTime.assign(static_cast<size_t>(FSize), 0);
  if (FChannels == 2) {
    FForward = std::make_unique<TTransform>(FSize, false);
    FInverse = std::make_unique<TTransform>(FSize, true);
  }
  Reset();
}

TListenFilter::~TListenFilter() = default;

void TListenFilter::SetSettings(const TListenSettings& settings) {
  FWantMode = settings.Channels;
  FWantLow = settings.BandLow;
  FWantHigh = settings.BandHigh;
  FChanged = true;
}

TListenSettings TListenFilter::Settings() const {
  return {static_cast<TChannelMode>(FWantMode.load()), FWantLow.load(), FWantHigh.load()};
}

void TListenFilter::TakeSettings() noexcept {
  FChanged = false;
  const TListenSettings want = Settings();
  if (want.Channels != FMode) {
    FFromMode = FMode;
    FMode = want.Channels;
    FModeFade = FFadeFrames;
  }
  FLow->Target = want.BandLow;
  FHigh->Target = want.BandHigh >= 0.45 * FRate ? 0 : want.BandHigh;
}

void TListenFilter::Reset() noexcept {
  TakeSettings();
  FFromMode = FMode;
  FModeFade = 0;
  for (TEdge* edge : {FLow.get(), FHigh.get()}) {
    edge->ClearState();
    edge->Wet = edge->Target > 0 ? 1 : 0;
    edge->Hz = edge->Target > 0 ? edge->Target : edge->Open;
    edge->Countdown = 0;
    edge->Design();
  }
  for (int c = 0; c < 2; ++c) {
    std::fill(FIn[c].begin(), FIn[c].end(), 0.0f);
    std::fill(FCentre[c].begin(), FCentre[c].end(), 0.0f);
    std::fill(FSum[c].begin(), FSum[c].end(), 0.0f);
  }
  std::fill(FDry.begin(), FDry.end(), 0);
  FDryAt = 0;
  FRover = FSize - FHop;
}

bool TListenFilter::IsPassingThrough() const noexcept {
  const bool modeNeutral = FChannels == 1 || (FMode == cmStereo && FModeFade == 0);
  return modeNeutral && FLow->Idle() && FHigh->Idle() && !FChanged.load() &&
         (FChannels == 1 || FWantMode.load() == cmStereo);
}

void TListenFilter::Flush(int16_t* frames) const noexcept {
  for (int i = 0; i < FLatency; ++i)
    for (int c = 0; c < FChannels; ++c)
      frames[i * FChannels + c] =
          FDry[static_cast<size_t>(((FDryAt + i) % FLatency) * FChannels + c)];
}

void TListenFilter::Transform() noexcept {
  const size_t size = static_cast<size_t>(FSize);
  for (int c = 0; c < 2; ++c) {
    for (size_t i = 0; i < size; ++i) FFrame[i] = FIn[c][i] * FWindow[i];
    FForward->Run(FForward->Context, FSpectrum[c].data(), FFrame.data(), sizeof(float));
  }
  // The centre's share of each bin: 1 where both channels agree in level and phase,
  // falling to 0 as they differ in either and at a bin one channel holds alone.
  float* l = FSpectrum[0].data();
  float* r = FSpectrum[1].data();
  for (size_t k = 0; k <= size / 2; ++k) {
    const float lr = l[2 * k], li = l[2 * k + 1], rr = r[2 * k], ri = r[2 * k + 1];
    const float power = lr * lr + li * li + rr * rr + ri * ri;
    float share = power > 1e-20f ? std::max(0.0f, 2 * (lr * rr + li * ri) / power) : 0.0f;
    share *= share;
    l[2 * k] *= share, l[2 * k + 1] *= share, r[2 * k] *= share, r[2 * k + 1] *= share;
  }
  // The windows overlapping by three quarters add up to 2, the inverse to FSize.
  const float norm = 0.5f / static_cast<float>(FSize);
  const size_t hop = static_cast<size_t>(FHop);
  for (int c = 0; c < 2; ++c) {
    FInverse->Run(FInverse->Context, FTime.data(), FSpectrum[c].data(), sizeof(AVComplexFloat));
    std::vector<float>& sum = FSum[c];
    for (size_t i = 0; i < size; ++i) sum[i] += FTime[i] * FWindow[i] * norm;
    std::copy_n(sum.begin(), hop, FCentre[c].begin());
    std::move(sum.begin() + static_cast<ptrdiff_t>(hop), sum.end(), sum.begin());
    std::fill(sum.end() - static_cast<ptrdiff_t>(hop), sum.end(), 0.0f);
    std::move(FIn[c].begin() + static_cast<ptrdiff_t>(hop), FIn[c].end(), FIn[c].begin());
  }
  FRover = FSize - FHop;
}

void TListenFilter::Push(const int16_t* frame) noexcept {
  int16_t* dry = FDry.data() + static_cast<ptrdiff_t>(FDryAt) * FChannels;
  for (int c = 0; c < FChannels; ++c) dry[c] = frame[c];
  FDryAt = FDryAt + 1 == FLatency ? 0 : FDryAt + 1;
  if (FChannels == 1) return;
  FIn[0][static_cast<size_t>(FRover)] = frame[0] / 32768.0f;
  FIn[1][static_cast<size_t>(FRover)] = frame[1] / 32768.0f;
  if (++FRover == FSize) Transform();
}

void TListenFilter::Feed(const int16_t* frames, int count) noexcept {
  for (int i = 0; i < count; ++i) Push(frames + static_cast<ptrdiff_t>(i) * FChannels);
}

namespace {

void ModeMix(TChannelMode mode, double dl, double dr, double cl, double cr, double& l, double& r) {
  switch (mode) {
    case cmLeft:
      l = r = dl;
      break;
    case cmRight:
      l = r = dr;
      break;
    case cmMono:
      l = r = (dl + dr) / 2;
      break;
    case cmNoCentre:
      l = dl - cl, r = dr - cr;
      break;
    case cmCentre:
      l = cl, r = cr;
      break;
    case cmStereo:
    default:
      l = dl, r = dr;
      break;
  }
}

}  // namespace

void TListenFilter::Glide(TEdge& edge) noexcept {
  const double goal = edge.Target > 0 ? edge.Target : edge.Open;
  const double wetGoal = edge.Target > 0 ? 1 : 0;
  if (edge.Wet <= 0 && edge.Target > 0) {
    // Switched on: starts at its frequency, faded in from the input.
    edge.ClearState();
    edge.Hz = goal;
    edge.Design();
  }
  edge.Wet = wetGoal > edge.Wet ? std::min(1.0, edge.Wet + 1.0 / FFadeFrames)
                                : std::max(0.0, edge.Wet - 1.0 / FFadeFrames);
  if (edge.Wet <= 0 && edge.Target <= 0) {
    edge.ClearState();
    edge.Hz = edge.Open;
    return;
  }
  if (--edge.Countdown > 0 || edge.Hz == goal) return;
  edge.Countdown = GlideFrames;
  const double step = GlideOctavesPerSecond * GlideFrames / FRate;
  const double octaves = std::clamp(std::log2(goal / edge.Hz), -step, step);
  edge.Hz = std::abs(octaves) < step ? goal : edge.Hz * std::exp2(octaves);
  edge.Design();
}

void TListenFilter::MixFrame(int16_t* frame) noexcept {
  // What left the delay now: the dry input and the centre found in it.
  const int16_t* dry = FDry.data() + static_cast<ptrdiff_t>(FDryAt) * FChannels;
  double out[2];
  if (FChannels == 1) {
    out[0] = dry[0];
  } else {
    const size_t at = static_cast<size_t>(FRover - (FSize - FHop));
    const double dl = dry[0], dr = dry[1];
    const double cl = FCentre[0][at] * 32768.0, cr = FCentre[1][at] * 32768.0;
    ModeMix(FMode, dl, dr, cl, cr, out[0], out[1]);
    if (FModeFade > 0) {
      double l = 0, r = 0;
      ModeMix(FFromMode, dl, dr, cl, cr, l, r);
      const double in = 1 - static_cast<double>(FModeFade) / (FFadeFrames + 1);
      out[0] = in * out[0] + (1 - in) * l;
      out[1] = in * out[1] + (1 - in) * r;
      --FModeFade;
    }
  }
  for (TEdge* edge : {FLow.get(), FHigh.get()}) {
    if (edge->Idle()) continue;
    Glide(*edge);
    for (int c = 0; c < FChannels; ++c)
      out[c] = edge->Wet * edge->Run(c, out[c]) + (1 - edge->Wet) * out[c];
  }
  for (int c = 0; c < FChannels; ++c)
    frame[c] = static_cast<int16_t>(std::lrint(std::clamp(out[c], -32768.0, 32767.0)));
}

void TListenFilter::Process(int16_t* frames, int count) noexcept {
  // A change waits for a fade under way to end, so that no fade starts from the middle of
  // another.
  if (FChanged.load() && FModeFade == 0) TakeSettings();
  for (int i = 0; i < count; ++i) {
    int16_t* frame = frames + static_cast<ptrdiff_t>(i) * FChannels;
    // The frame given out is read before this one is taken in: the delay holds exactly
    // Latency() frames.
    int16_t in[2] = {frame[0], FChannels == 2 ? frame[1] : frame[0]};
    MixFrame(frame);
    Push(in);
  }
}
