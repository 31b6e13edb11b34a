// How the tempo and pitch change sounds, measured on generated signals, for each engine
// of our stream and, where installed, for the soundstretch and rubberband programs.
//
// Signals (44.1 kHz): a 220 Hz and a 440 Hz sine, a harmonic tone (220 Hz, 8 partials),
// a steady four-note chord (A major spread over four octaves: 220, 554.4, 1318.5,
// 2637 Hz, so that each partial can be followed on its own quickly), a click train (40 one-sample
// impulses, 0.25 s apart) and a loud stereo music-like mix (peaks at -0.1 dBFS, the
// channels partly correlated, mastered loud: -8.5 dBFS RMS, the tops rounded off as a
// mastering limiter does). Settings: tempo -50, -30, +20, +50 % and pitch -10, -2,
// +3, +10 semitones. Every output is 16-bit, as the encoder gets it.
//
// Columns:
//   pitch c    the worst pitch error of the two sines, cents (zero crossings, middle part)
//   stray      energy outside the partials against the whole, dB: 220 Hz sine / harmonic
//              tone (Blackman-Harris 8192-point spectra, partials +-5 bins)
//   chord %    amplitude modulation of the chord's partials: the RMS deviation of each
//              partial's amplitude (a DFT at its exact frequency, Blackman 1024, hop
//              128, so flutter up to about 40 Hz shows) over its mean, averaged over
//              the four
//   clicks     kept (peak within 12 dB of the source's) / doubled (a second peak within
//              12 dB more than 2 ms from the first) / 90 %-energy width, mean, ms
//   drift      the largest distance of a kept click's peak from where the tempo puts it, ms
//   corr       stereo correlation of the music's output minus the source's
//   level      the music's RMS level against the source's, dB
//   clip       samples of the music's output at full scale (the source has none)
//   lim        what the peak limiter changes in the engine's float output of the music,
//              against the whole, dB ("-": it left every sample as it was); our engines
//              only. all: every change; fast: what a gain varying per 5 ms block cannot
//              explain (the reference scaled by its best gain in each block taken away),
//              heard as distortion rather than as a change of level
// Speed: processing-thread CPU time of our stream (× real time on one core) on a 5- and
// a 60-minute music-like input; the programs' CPU time on the 5-minute one as a file.
//
// Usage: quality_bench [--quick | --standard | --high]
//   --quick: no 60-minute runs; --standard, --high: that engine's table alone
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "audio/AudioStream.h"
#include "audio/Stretcher.h"
#include "audio/TempoStream.h"

namespace {

constexpr int Rate = 44100;
constexpr double Pi = std::numbers::pi;

using TSamples = std::vector<int16_t>;  // interleaved

struct TSignal {
  TSamples Audio;
  int Channels = 1;
};

// A generated signal as a stream, sample-exact; optionally repeated up to `frames`.
class TMemoryStream : public TAudioStream {
 public:
  TMemoryStream(const TSignal& signal, int64_t frames = -1)
      : FSignal(signal),
        FLoop(static_cast<int64_t>(signal.Audio.size()) / signal.Channels),
        FFrames(frames < 0 ? FLoop : frames) {}
  int SampleRate() const override { return Rate; }
  int Channels() const override { return FSignal.Channels; }
  int64_t GetLength() const override { return FFrames * BytesPerFrame(); }
  int64_t GetPosition() const override { return FAt * BytesPerFrame(); }
  bool SetPosition(int64_t bytes) override {
    FAt = std::clamp<int64_t>(bytes / BytesPerFrame(), 0, FFrames);
    return true;
  }
  int GetData(void* buffer, int bytes) override {
    const int ch = FSignal.Channels;
    int64_t frames = std::min<int64_t>(bytes / BytesPerFrame(), FFrames - FAt);
    auto* out = static_cast<int16_t*>(buffer);
    int64_t done = 0;
    while (done < frames) {
      const int64_t at = (FAt + done) % FLoop;
      const int64_t n = std::min(frames - done, FLoop - at);
      std::memcpy(out + done * ch, FSignal.Audio.data() + at * ch,
                  static_cast<size_t>(n * ch) * sizeof(int16_t));
      done += n;
    }
    FAt += frames;
    return static_cast<int>(frames * BytesPerFrame());
  }

 private:
  const TSignal& FSignal;
  int64_t FLoop, FFrames, FAt = 0;
};

int16_t ToPcm(double v) {
  return static_cast<int16_t>(std::lrint(std::clamp(v * 32768.0, -32768.0, 32767.0)));
}

TSignal Tone(double seconds, const std::vector<std::pair<double, double>>& partials) {
  TSignal s;
  const int64_t n = static_cast<int64_t>(seconds * Rate);
  s.Audio.resize(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    double v = 0;
    for (const auto& [f, a] : partials)
      v += a * std::sin(2 * Pi * f * static_cast<double>(i) / Rate);
    s.Audio[static_cast<size_t>(i)] = ToPcm(v);
  }
  return s;
}

constexpr int Clicks = 40;
constexpr double ClickSpacing = 0.25, ClickStart = 0.5, ClickPeak = 0.9;

TSignal ClickTrain() {
  TSignal s;
  s.Audio.assign(static_cast<size_t>((ClickStart + Clicks * ClickSpacing + 0.5) * Rate), 0);
  for (int k = 0; k < Clicks; ++k)
    s.Audio[static_cast<size_t>(std::lrint((ClickStart + k * ClickSpacing) * Rate))] =
        ToPcm(ClickPeak);
  return s;
}

// Chords changing every half second, a plucked voice on each side, a little noise; the
// whole mastered loud, with peaks just under full scale.
TSignal MusicLike(double seconds) {
  TSignal s;
  s.Channels = 2;
  const int64_t n = static_cast<int64_t>(seconds * Rate);
  std::vector<double> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0, 1);
  const double roots[] = {220, 246.94, 196, 261.63, 174.61, 220, 293.66, 164.81};
  const double pluckL[] = {659.25, 587.33, 523.25, 783.99, 698.46, 880};
  const double pluckR[] = {440, 392, 493.88, 329.63, 523.25};
  for (int64_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / Rate;
    const double root = roots[static_cast<size_t>(t * 2) % 8];
    double common = 0;
    for (const double m : {1.0, 1.26, 1.5, 2.0}) common += 0.16 * std::sin(2 * Pi * root * m * t);
    const double tl = std::fmod(t, 0.375), tr = std::fmod(t + 0.1, 0.3);
    const double fl = pluckL[static_cast<size_t>(t / 0.375) % 6];
    const double fr = pluckR[static_cast<size_t>((t + 0.1) / 0.3) % 5];
    const double vl = 0.35 * std::exp(-tl * 9) * std::sin(2 * Pi * fl * t);
    const double vr = 0.35 * std::exp(-tr * 11) * std::sin(2 * Pi * fr * t);
    l[static_cast<size_t>(i)] = common + vl + 0.03 * noise(random);
    r[static_cast<size_t>(i)] = 0.5 * common + vr + 0.03 * noise(random);
  }
  // Mastered loud: 4 dB more gain, the tops above 0.8 rounded off under full scale, as a
  // mastering limiter leaves them (about -8.5 dBFS RMS).
  double raw = 0;
  for (int64_t i = 0; i < n; ++i)
    raw =
        std::max({raw, std::fabs(l[static_cast<size_t>(i)]), std::fabs(r[static_cast<size_t>(i)])});
  for (auto* channel : {&l, &r})
    for (double& v : *channel) {
      const double a = std::fabs(v) / raw * 1.6;
      const double shaped = a < 0.8 ? a : 0.8 + 0.19 * std::tanh((a - 0.8) / 0.19);
      v = std::copysign(shaped, v);
    }
  double peak = 0;
  for (int64_t i = 0; i < n; ++i)
    peak = std::max(
        {peak, std::fabs(l[static_cast<size_t>(i)]), std::fabs(r[static_cast<size_t>(i)])});
  const double gain = 0.989 / peak;  // -0.1 dBFS
  s.Audio.resize(static_cast<size_t>(2 * n));
  for (int64_t i = 0; i < n; ++i) {
    s.Audio[static_cast<size_t>(2 * i)] = ToPcm(l[static_cast<size_t>(i)] * gain);
    s.Audio[static_cast<size_t>(2 * i + 1)] = ToPcm(r[static_cast<size_t>(i)] * gain);
  }
  return s;
}

struct TSetting {
  int Tempo, Pitch;
  double Speed() const { return 1 + Tempo / 100.0; }
  double Factor() const { return std::exp2(Pitch / 12.0); }
  std::string Name() const {
    char text[16];
    std::snprintf(text, sizeof text, Tempo ? "T%+d" : "P%+d", Tempo ? Tempo : Pitch);
    return text;
  }
};

// ---- the engines --------------------------------------------------------------------

using TEngine = std::function<std::optional<TSignal>(const TSignal&, const TSetting&)>;

TEngine OurStream(TSoundQuality quality) {
  return [quality](const TSignal& in, const TSetting& s) -> std::optional<TSignal> {
    TTempoStream stream(std::make_unique<TMemoryStream>(in), 0, quality);
    stream.SetTempo(static_cast<float>(s.Tempo));
    stream.SetPitch(static_cast<float>(s.Pitch));
    TSignal out;
    out.Channels = in.Channels;
    std::vector<int16_t> block(8192);
    for (;;) {
      const int got = stream.GetData(block.data(), static_cast<int>(block.size() * 2));
      if (got <= 0) break;
      out.Audio.insert(out.Audio.end(), block.begin(), block.begin() + got / 2);
    }
    return out;
  };
}

void WriteWav(const std::string& path, const TSignal& s) {
  std::ofstream f(path, std::ios::binary);
  const auto put32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  const auto put16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  const uint32_t bytes = static_cast<uint32_t>(s.Audio.size() * 2);
  f.write("RIFF", 4);
  put32(36 + bytes);
  f.write("WAVEfmt ", 8);
  put32(16);
  put16(1);
  put16(static_cast<uint16_t>(s.Channels));
  put32(Rate);
  put32(static_cast<uint32_t>(Rate * s.Channels * 2));
  put16(static_cast<uint16_t>(s.Channels * 2));
  put16(16);
  f.write("data", 4);
  put32(bytes);
  f.write(reinterpret_cast<const char*>(s.Audio.data()), bytes);
}

std::optional<TSignal> ReadAudio(const std::string& path) {
  try {
    auto stream = OpenAudioStream(path, STREAM_DECODE);
    TSignal s;
    s.Channels = stream->Channels();
    std::vector<int16_t> block(8192);
    for (;;) {
      const int got = stream->GetData(block.data(), static_cast<int>(block.size() * 2));
      if (got <= 0) break;
      s.Audio.insert(s.Audio.end(), block.begin(), block.begin() + got / 2);
    }
    return s;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Runs a program to its end; returns its CPU seconds (user and system), -1 on failure.
double RunForCpu(const std::vector<std::string>& argv) {
  std::fflush(stdout);
  const TRunResult run = RunTimed(argv);
  return run.ExitStatus == 0 ? run.CpuSeconds : -1;
}

std::string Folder() {
  static const std::string dir = BenchFolder("quality");
  return dir;
}

std::vector<std::string> ProgramArgs(const std::string& program, const std::string& in,
                                     const std::string& out, const TSetting& s) {
  if (program == "soundstretch")
    return {"soundstretch", in, out, "-tempo=" + std::to_string(s.Tempo),
            "-pitch=" + std::to_string(s.Pitch)};
  return {"rubberband", "-3", "-T" + std::to_string(s.Speed()), "-p" + std::to_string(s.Pitch),
          in,           out};
}

TEngine Program(const std::string& program) {
  return [program](const TSignal& in, const TSetting& s) -> std::optional<TSignal> {
    const std::string a = Folder() + "/in.wav", b = Folder() + "/out.wav";
    WriteWav(a, in);
    std::filesystem::remove(b);
    if (RunForCpu(ProgramArgs(program, a, b, s)) < 0) return std::nullopt;
    return ReadAudio(b);
  };
}

// ---- measuring ----------------------------------------------------------------------

std::vector<double> Channel(const TSignal& s, int c) {
  std::vector<double> x(s.Audio.size() / static_cast<size_t>(s.Channels));
  for (size_t i = 0; i < x.size(); ++i)
    x[i] = s.Audio[i * static_cast<size_t>(s.Channels) + static_cast<size_t>(c)] / 32768.0;
  return x;
}

// The middle of a signal, leaving out the start and end where engines settle.
std::pair<size_t, size_t> Middle(size_t n) {
  return {n / 5, n - n / 5};
}

double Frequency(const std::vector<double>& x) {
  const auto [from, to] = Middle(x.size());
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  return crossings < 2 ? 0 : (crossings - 1) * Rate / (last - first);
}

void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * Pi / static_cast<double>(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> wn(1);
      for (size_t k = 0; k < len / 2; ++k) {
        const auto u = a[i + k], v = a[i + k + len / 2] * wn;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        wn *= w;
      }
    }
  }
}

// Energy outside the partials k*f (k = 1..partials) against the whole, dB.
double Stray(const std::vector<double>& x, double f, int partials) {
  constexpr size_t N = 8192;
  const auto [from, to] = Middle(x.size());
  std::vector<double> window(N);
  for (size_t i = 0; i < N; ++i) {
    const double p = 2 * Pi * static_cast<double>(i) / (N - 1);
    window[i] =
        0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2 * p) - 0.01168 * std::cos(3 * p);
  }
  const double bin = static_cast<double>(Rate) / N;
  double inside = 0, all = 0;
  std::vector<std::complex<double>> a(N);
  for (size_t at = from; at + N <= to; at += N / 2) {
    for (size_t i = 0; i < N; ++i) a[i] = x[at + i] * window[i];
    Fft(a);
    for (size_t k = 1; k < N / 2; ++k) {
      const double e = std::norm(a[k]);
      all += e;
      const double fk = static_cast<double>(k) * bin;
      for (int p = 1; p <= partials; ++p)
        if (std::fabs(fk - p * f) <= 5 * bin) {
          inside += e;
          break;
        }
    }
  }
  return all > 0 ? 10 * std::log10(std::max(all - inside, 1e-30) / all) : 0;
}

// RMS amplitude modulation of the partials, percent.
double Modulation(const std::vector<double>& x, const std::vector<double>& freqs) {
  constexpr size_t N = 1024, Hop = 128;
  const auto [from, to] = Middle(x.size());
  double sum = 0;
  for (const double f : freqs) {
    std::vector<double> amp;
    for (size_t at = from; at + N <= to; at += Hop) {
      std::complex<double> acc = 0;
      const std::complex<double> step = std::polar(1.0, -2 * Pi * f / Rate);
      std::complex<double> w = 1;
      for (size_t i = 0; i < N; ++i) {
        const double p = 2 * Pi * static_cast<double>(i) / N;
        const double blackman = 0.42 - 0.5 * std::cos(p) + 0.08 * std::cos(2 * p);
        acc += x[at + i] * blackman * w;
        w *= step;
      }
      amp.push_back(std::abs(acc));
    }
    double mean = 0, var = 0;
    for (const double a : amp) mean += a;
    mean /= static_cast<double>(amp.size());
    for (const double a : amp) var += (a - mean) * (a - mean);
    var /= static_cast<double>(amp.size());
    sum += std::sqrt(var) / mean * 100;
  }
  return sum / static_cast<double>(freqs.size());
}

struct TClicks {
  int Kept = 0, Doubled = 0;
  double WidthMs = 0, DriftMs = 0;
};

TClicks MeasureClicks(const std::vector<double>& x, double speed) {
  TClicks r;
  const double spacing = ClickSpacing / speed * Rate;
  double widths = 0;
  for (int k = 0; k < Clicks; ++k) {
    const double expected = (ClickStart + k * ClickSpacing) / speed * Rate;
    const auto lo = static_cast<size_t>(std::max(0.0, expected - 0.4 * spacing));
    const auto hi = std::min(x.size(), static_cast<size_t>(expected + 0.4 * spacing));
    if (lo >= hi) continue;
    size_t peakAt = lo;
    double energy = 0;
    for (size_t i = lo; i < hi; ++i) {
      if (std::fabs(x[i]) > std::fabs(x[peakAt])) peakAt = i;
      energy += x[i] * x[i];
    }
    const double peak = std::fabs(x[peakAt]);
    if (peak < ClickPeak / 4) continue;
    ++r.Kept;
    r.DriftMs =
        std::max(r.DriftMs, std::fabs(static_cast<double>(peakAt) - expected) * 1000 / Rate);
    // A second peak within 12 dB, more than 2 ms away from the first.
    for (size_t i = lo; i < hi; ++i) {
      if (std::fabs(x[i]) >= peak / 4 &&
          std::fabs(static_cast<double>(i) - static_cast<double>(peakAt)) > 0.002 * Rate) {
        ++r.Doubled;
        break;
      }
    }
    double cumulative = 0, start = -1, end = -1;
    for (size_t i = lo; i < hi; ++i) {
      cumulative += x[i] * x[i];
      if (start < 0 && cumulative >= 0.05 * energy) start = static_cast<double>(i);
      if (end < 0 && cumulative >= 0.95 * energy) end = static_cast<double>(i);
    }
    widths += (end - start + 1) * 1000 / Rate;
  }
  if (r.Kept > 0) r.WidthMs = widths / r.Kept;
  return r;
}

double Correlation(const TSignal& s) {
  const auto l = Channel(s, 0), r = Channel(s, 1);
  double ll = 0, rr = 0, lr = 0, ml = 0, mr = 0;
  for (size_t i = 0; i < l.size(); ++i) ml += l[i], mr += r[i];
  ml /= static_cast<double>(l.size());
  mr /= static_cast<double>(l.size());
  for (size_t i = 0; i < l.size(); ++i) {
    ll += (l[i] - ml) * (l[i] - ml);
    rr += (r[i] - mr) * (r[i] - mr);
    lr += (l[i] - ml) * (r[i] - mr);
  }
  return lr / std::sqrt(ll * rr);
}

double RmsDb(const TSignal& s) {
  double e = 0;
  for (const int16_t v : s.Audio) e += static_cast<double>(v) * v;
  return 10 * std::log10(e / static_cast<double>(s.Audio.size()) / (32768.0 * 32768.0));
}

int Clipped(const TSignal& s) {
  return static_cast<int>(std::count_if(s.Audio.begin(), s.Audio.end(),
                                        [](int16_t v) { return v >= 32767 || v <= -32767; }));
}

struct TLimiterChange {
  double All = 0, Fast = 0;  // dB against the whole; -inf when nothing changed
};

struct TRow {
  bool Ok = false;
  double PitchCents = 0, StraySine = 0, StrayHarmonic = 0, Chord = 0;
  TClicks ClickResult;
  double Corr = 0, Level = 0;
  int Clip = 0;
  std::optional<TLimiterChange> Limiter;  // none when not measured
};

// The engine's float output for the music, then the limiter over it, as the stream
// runs them: everything the limiter changed, and what a gain changing per 5 ms block
// cannot explain.
TLimiterChange LimiterDistortion(TSoundQuality quality, const TSignal& music, const TSetting& s) {
  const int ch = music.Channels;
  auto stretcher = MakeStretcher(quality, Rate, ch);
  stretcher->SetChange(s.Speed(), s.Factor(), 1);
  std::vector<float> in(music.Audio.size()), engine, block(static_cast<size_t>(4096 * ch));
  for (size_t i = 0; i < in.size(); ++i) in[i] = music.Audio[i] / 32768.0f;
  const auto drain = [&] {
    while (const int got = stretcher->Receive(block.data(), 4096))
      engine.insert(engine.end(), block.begin(), block.begin() + got * ch);
  };
  const int frames = static_cast<int>(in.size()) / ch;
  for (int at = 0; at < frames; at += 2048) {
    stretcher->Put(in.data() + static_cast<size_t>(at * ch), std::min(2048, frames - at));
    drain();
  }
  stretcher->Finish();
  drain();
  TPeakLimiter limiter(ch, Rate);
  const int n = static_cast<int>(engine.size()) / ch, delay = limiter.Delay();
  engine.resize(static_cast<size_t>((n + delay) * ch), 0.0f);
  std::vector<float> limited(engine.size());
  limiter.Process(engine.data(), limited.data(), n + delay);
  const size_t blockFrames = Rate / 200;
  double rest = 0, all = 0, changed = 0;
  for (size_t at = 0; at + blockFrames <= static_cast<size_t>(n); at += blockFrames) {
    double xy = 0, yy = 0;
    for (size_t i = at * ch; i < (at + blockFrames) * ch; ++i) {
      const double x = limited[i + static_cast<size_t>(delay * ch)], y = engine[i];
      xy += x * y;
      yy += y * y;
    }
    const double gain = yy > 0 ? xy / yy : 1;
    for (size_t i = at * ch; i < (at + blockFrames) * ch; ++i) {
      const double x = limited[i + static_cast<size_t>(delay * ch)], y = engine[i];
      rest += (x - gain * y) * (x - gain * y);
      changed += (x - y) * (x - y);
      all += y * y;
    }
  }
  const auto db = [&](double e) { return e > 0 ? 10 * std::log10(e / all) : -INFINITY; };
  return {db(changed), db(rest)};
}

struct TSignals {
  TSignal Sine220 = Tone(6, {{220, 0.5}});
  TSignal Sine440 = Tone(6, {{440, 0.5}});
  TSignal Harmonic = [] {
    std::vector<std::pair<double, double>> p;
    for (int k = 1; k <= 8; ++k) p.emplace_back(220.0 * k, 0.4 / k);
    return Tone(6, p);
  }();
  std::vector<double> ChordNotes{220, 554.37, 1318.51, 2637.02};
  TSignal Chord = [this] {
    std::vector<std::pair<double, double>> p;
    for (const double f : ChordNotes) p.emplace_back(f, 0.2);
    return Tone(8, p);
  }();
  TSignal ClickTrainSignal = ClickTrain();
  TSignal Music = MusicLike(10);
};

// `ours`: the quality when the engine is our stream's.
TRow Measure(const TEngine& engine, const TSignals& sig, const TSetting& s,
             std::optional<TSoundQuality> ours = std::nullopt) {
  TRow row;
  const double factor = s.Factor();
  double worst = 0;
  for (const auto& [signal, f] : {std::pair{&sig.Sine220, 220.0}, std::pair{&sig.Sine440, 440.0}}) {
    const auto out = engine(*signal, s);
    if (!out) return row;
    const double measured = Frequency(Channel(*out, 0));
    worst = std::max(worst, std::fabs(1200 * std::log2(measured / (f * factor))));
    if (f == 220) row.StraySine = Stray(Channel(*out, 0), 220 * factor, 1);
  }
  row.PitchCents = worst;
  const auto harmonic = engine(sig.Harmonic, s);
  const auto chord = engine(sig.Chord, s);
  const auto clicks = engine(sig.ClickTrainSignal, s);
  const auto music = engine(sig.Music, s);
  if (!harmonic || !chord || !clicks || !music) return row;
  row.StrayHarmonic = Stray(Channel(*harmonic, 0), 220 * factor, 8);
  std::vector<double> notes;
  for (const double f : sig.ChordNotes) notes.push_back(f * factor);
  row.Chord = Modulation(Channel(*chord, 0), notes);
  row.ClickResult = MeasureClicks(Channel(*clicks, 0), s.Speed());
  row.Corr = Correlation(*music) - Correlation(sig.Music);
  row.Level = RmsDb(*music) - RmsDb(sig.Music);
  row.Clip = Clipped(*music);
  if (ours) row.Limiter = LimiterDistortion(*ours, sig.Music, s);
  row.Ok = true;
  return row;
}

const TSetting Settings[] = {{-50, 0}, {-30, 0}, {20, 0}, {50, 0},
                             {0, -10}, {0, -2},  {0, 3},  {0, 10}};

void PrintHeader() {
  std::printf("  %-5s %8s %15s %8s %17s %8s %7s %7s %5s %13s\n", "", "pitch c", "stray sin/harm",
              "chord %", "clicks k/d/width", "drift", "corr", "level", "clip", "lim all/fast");
}

void PrintRow(const std::string& name, const TRow& r) {
  if (!r.Ok) {
    std::printf("  %-5s failed\n", name.c_str());
    return;
  }
  char limiter[32] = "";
  if (r.Limiter && std::isfinite(r.Limiter->All))
    std::snprintf(limiter, sizeof limiter, "%.1f/%.1f", r.Limiter->All, r.Limiter->Fast);
  else if (r.Limiter)
    std::snprintf(limiter, sizeof limiter, "-");
  std::printf("  %-5s %8.3f %7.1f/%-7.1f %8.2f %5d/%2d/%6.1fms %6.1fms %+7.3f %+7.2f %5d %13s\n",
              name.c_str(), r.PitchCents, r.StraySine, r.StrayHarmonic, r.Chord, r.ClickResult.Kept,
              r.ClickResult.Doubled, r.ClickResult.WidthMs, r.ClickResult.DriftMs, r.Corr, r.Level,
              r.Clip, limiter);
}

// ---- speed ---------------------------------------------------------------------------

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// × real time of our stream over `minutes` of music (a minute of it, repeated).
double OurSpeed(TSoundQuality quality, const TSignal& minute, double minutes, const TSetting& s) {
  const auto frames = static_cast<int64_t>(minutes * 60 * Rate);
  TTempoStream stream(std::make_unique<TMemoryStream>(minute, frames), 0, quality);
  stream.SetTempo(static_cast<float>(s.Tempo));
  stream.SetPitch(static_cast<float>(s.Pitch));
  std::vector<int16_t> block(5000);
  const double start = ThreadCpuSeconds();
  while (stream.GetData(block.data(), static_cast<int>(block.size() * 2)) > 0) {
  }
  return minutes * 60 / (ThreadCpuSeconds() - start);
}

// How long after a pitch change the output's tone is at the new pitch, in ms of output:
// a 440 Hz tone at +1 semitone, changed to +3 after 2 s.
double ResponseMs(TSoundQuality quality) {
  const TSignal tone = Tone(1, {{440, 0.5}});
  TTempoStream stream(std::make_unique<TMemoryStream>(tone, 6 * Rate), 0, quality);
  stream.SetPitch(1);
  std::vector<int16_t> out(2 * Rate);
  stream.GetData(out.data(), static_cast<int>(out.size() * 2));
  stream.SetPitch(3);
  out.assign(Rate, 0);
  stream.GetData(out.data(), static_cast<int>(out.size() * 2));
  // Periods from zero crossings: the first of 20 in a row within 2 cents of the target.
  const double target = 440 * std::exp2(3 / 12.0);
  std::vector<double> crossings;
  for (size_t i = 1; i < out.size(); ++i)
    if (out[i - 1] < 0 && out[i] >= 0)
      crossings.push_back(static_cast<double>(i - 1) +
                          out[i - 1] / static_cast<double>(out[i - 1] - out[i]));
  int run = 0;
  for (size_t k = 1; k < crossings.size(); ++k) {
    const double f = Rate / (crossings[k] - crossings[k - 1]);
    run = std::fabs(1200 * std::log2(f / target)) < 2 ? run + 1 : 0;
    if (run == 20) return crossings[k - 20] * 1000 / Rate;
  }
  return -1;
}

// CPU share of one core while the preview's pitch is dragged: a change every 50 ms over
// 10 s of a music-like input, as a slider gives them.
double DragLoad(TSoundQuality quality, const TSignal& minute) {
  TTempoStream stream(std::make_unique<TMemoryStream>(minute), 0, quality);
  stream.SetPitch(1);
  std::vector<int16_t> block(static_cast<size_t>(Rate / 20 * 2));
  const double start = ThreadCpuSeconds();
  for (int i = 0; i < 200; ++i) {
    stream.SetPitch(static_cast<float>(1 + i % 5));
    stream.GetData(block.data(), static_cast<int>(block.size() * 2));
  }
  return (ThreadCpuSeconds() - start) / 10;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string option = argc > 1 ? argv[1] : "";
  const bool quick = option == "--quick";
  const TSignals sig;
  if (option == "--standard" || option == "--high") {
    // One engine's table only, for tuning.
    std::printf("%s\n", option.c_str());
    PrintHeader();
    const TSoundQuality quality = option == "--high" ? sqHigh : sqStandard;
    for (const TSetting& s : Settings)
      PrintRow(s.Name(), Measure(OurStream(quality), sig, s, quality));
    const TSignal minute = MusicLike(60);
    std::printf("  drag load %.0f %% of a core\n",
                100 * DragLoad(option == "--high" ? sqHigh : sqStandard, minute));
    std::printf("  speed T+20 %.1f P+3 %.1f, response %.0f ms\n",
                OurSpeed(option == "--high" ? sqHigh : sqStandard, minute, 5, {20, 0}),
                OurSpeed(option == "--high" ? sqHigh : sqStandard, minute, 5, {0, 3}),
                ResponseMs(option == "--high" ? sqHigh : sqStandard));
    return 0;
  }
  struct TNamed {
    std::string Name;
    TEngine Engine;
    std::optional<TSoundQuality> Quality;
  };
  std::vector<TNamed> engines = {
      {"lorvane standard (SoundTouch)", OurStream(sqStandard), sqStandard},
      {"lorvane high (Rubber Band R3)", OurStream(sqHigh), sqHigh}};
  for (const std::string program : {"soundstretch", "rubberband"}) {
    if (Installed(program))
      engines.push_back({program == "soundstretch" ? "soundstretch (SoundTouch, automatic)"
                                                   : "rubberband -3 (R3, offline)",
                         Program(program), std::nullopt});
    else
      std::printf("(%s is not installed: no row for it)\n", program.c_str());
  }

  std::printf("Source: chord modulation %.2f %%, stereo correlation %.3f, level %.2f dBFS RMS\n\n",
              Modulation(Channel(sig.Chord, 0), sig.ChordNotes), Correlation(sig.Music),
              RmsDb(sig.Music));
  std::vector<std::vector<TRow>> results;
  for (const auto& e : engines) {
    std::printf("%s\n", e.Name.c_str());
    PrintHeader();
    std::vector<TRow> rows;
    for (const TSetting& s : Settings) {
      rows.push_back(Measure(e.Engine, sig, s, e.Quality));
      PrintRow(s.Name(), rows.back());
      std::fflush(stdout);
    }
    results.push_back(rows);
    std::printf("\n");
  }

  // Speed.
  const TSignal minute = MusicLike(60);
  std::printf("Speed, x real time on one core (CPU time)\n");
  std::printf("  %-38s %10s %10s %10s %10s\n", "", "T+20 5min", "T+20 60min", "P+3 5min",
              "P+3 60min");
  const TSetting fast{20, 0}, up{0, 3};
  double speeds[2][4] = {};
  for (int q = 0; q < 2; ++q) {
    const auto quality = q ? sqHigh : sqStandard;
    speeds[q][0] = OurSpeed(quality, minute, 5, fast);
    speeds[q][1] = quick ? 0 : OurSpeed(quality, minute, 60, fast);
    speeds[q][2] = OurSpeed(quality, minute, 5, up);
    speeds[q][3] = quick ? 0 : OurSpeed(quality, minute, 60, up);
    std::printf("  %-38s %10.1f %10.1f %10.1f %10.1f\n",
                engines[static_cast<size_t>(q)].Name.c_str(), speeds[q][0], speeds[q][1],
                speeds[q][2], speeds[q][3]);
    std::fflush(stdout);
  }
  if (engines.size() > 2) {
    TSignal five;
    five.Channels = 2;
    for (int i = 0; i < 5; ++i)
      five.Audio.insert(five.Audio.end(), minute.Audio.begin(), minute.Audio.end());
    const std::string in = Folder() + "/five.wav", out = Folder() + "/five-out.wav";
    WriteWav(in, five);
    for (size_t e = 2; e < engines.size(); ++e) {
      const std::string program = engines[e].Name.substr(0, engines[e].Name.find(' '));
      const double a = RunForCpu(ProgramArgs(program, in, out, fast));
      const double b = RunForCpu(ProgramArgs(program, in, out, up));
      std::printf("  %-38s %10.1f %10s %10.1f %10s\n", engines[e].Name.c_str(), a > 0 ? 300 / a : 0,
                  "-", b > 0 ? 300 / b : 0, "-");
    }
    std::filesystem::remove(in);
    std::filesystem::remove(out);
  }
  std::printf("\nPreview: a pitch change is heard in the stream's output after\n");
  const double responseStandard = ResponseMs(sqStandard), responseHigh = ResponseMs(sqHigh);
  std::printf(
      "  standard %.0f ms, high %.0f ms (plus the player's 46 ms buffer and the device's)\n",
      responseStandard, responseHigh);
  const double dragStandard = DragLoad(sqStandard, minute), dragHigh = DragLoad(sqHigh, minute);
  std::printf(
      "  while the pitch is dragged (a change every 50 ms): standard %.0f %%, high %.0f %% "
      "of a core\n",
      100 * dragStandard, 100 * dragHigh);

  // Targets.
  std::printf("\nTargets\n");
  const auto row = [&](int engine, int tempo, int pitch) -> const TRow& {
    for (size_t i = 0; i < std::size(Settings); ++i)
      if (Settings[i].Tempo == tempo && Settings[i].Pitch == pitch)
        return results[static_cast<size_t>(engine)][i];
    return results[0][0];
  };
  const auto check = [](const char* what, bool met) {
    std::printf("  %-66s %s\n", what, met ? "met" : "NOT MET");
  };
  check("standard: chord at P-10 <= 2 % modulation", row(0, 0, -10).Chord <= 2);
  check("standard: 220 Hz sine at P-10 <= -50 dB stray", row(0, 0, -10).StraySine <= -50);
  check("standard: at least 37 of 40 clicks kept at T+20", row(0, 20, 0).ClickResult.Kept >= 37);
  double highPitch = 0, highChord = 0, highCorr = 0, highLevel = 0;
  int highClip = 0;
  for (const TRow& r : results[1]) {
    highPitch = std::max(highPitch, r.PitchCents);
    highChord = std::max(highChord, r.Chord);
    highCorr = std::max(highCorr, std::fabs(r.Corr));
    highLevel = std::max(highLevel, std::fabs(r.Level));
    highClip = std::max(highClip, r.Clip);
  }
  check("high: pitch <= 0.05 cents off", highPitch <= 0.05);
  check("high: chord <= 1 % modulation at every setting", highChord <= 1);
  check("high: 40 of 40 clicks kept at T+20", row(1, 20, 0).ClickResult.Kept == 40);
  check("high: click width at T-30 <= 5 ms", row(1, -30, 0).ClickResult.WidthMs <= 5);
  check("high: no clipped samples", highClip == 0);
  check("high: stereo correlation within 0.05 of the source", highCorr <= 0.05);
  check("high: level within 0.3 dB of the source", highLevel <= 0.3);
  check("high: >= 5x real time at T+20 and >= 3x at P+3", speeds[1][0] >= 5 && speeds[1][2] >= 3);
  if (!quick)
    check("high: 60 minutes as fast as 5 (within 10 %)",
          speeds[1][1] >= 0.9 * speeds[1][0] && speeds[1][3] >= 0.9 * speeds[1][2]);
  check("high: a change heard within 150 ms (with the 46 ms buffer)", responseHigh + 46 <= 150);
  check("high: the preview uses less than half a core, even while dragged",
        speeds[1][0] >= 2 && dragHigh < 0.5);
  return 0;
}
