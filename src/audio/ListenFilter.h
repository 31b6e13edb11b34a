// Listening aids over 16-bit frames: which channels are heard (one side, both mixed, the
// centre of the stereo picture removed or kept alone) and a band focus (a steep high-pass
// at a low edge and a steep low-pass at a high edge).
//
// The centre is found in the frequency domain: a short-time Fourier transform with
// overlap-add compares the two channels bin by bin, and what is alike in both (in level
// and phase) is the centre. Whatever sits off the centre keeps its own sound and its
// place in the stereo picture, which a plain difference of the channels would not give.
// A mono source has no centre to find: the centre modes leave it as it is (see
// PlaysAsMono).
//
// The stage gives its output Latency() frames after its input, whatever the settings,
// so that a change between two settings is a crossfade of the same moment of the music.
// A change is heard from the next block on: modes fade into each other over a few
// milliseconds and band edges glide, so no change clicks.
//
// Threads: Process, Feed, Reset and Flush on one thread at a time; SetSettings and
// Settings from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

enum TChannelMode : int {
  cmStereo = 0,
  cmLeft = 1,
  cmRight = 2,
  cmMono = 3,
  cmNoCentre = 4,  // what is equal in both channels cancelled
  cmCentre = 5,    // only what is equal in both channels
};

// The words of settings files and command lines: stereo, left, right, mono, no-centre,
// centre.
const char* ChannelModeName(TChannelMode mode);
std::optional<TChannelMode> ChannelModeOf(std::string_view name);

// Band edges a user may set, in Hz; 0 leaves an edge off.
constexpr double MinBandHz = 20;
constexpr double MaxBandHz = 20000;

struct TListenSettings {
  TChannelMode Channels = cmStereo;
  double BandLow = 0;   // Hz, 0 = no low edge
  double BandHigh = 0;  // Hz, 0 = no high edge

  // Nothing to do: the audio passes untouched.
  bool IsNeutral() const { return Channels == cmStereo && BandLow <= 0 && BandHigh <= 0; }
  bool operator==(const TListenSettings&) const = default;
};

// Whether each edge is 0 or within MinBandHz..MaxBandHz and, both set, low below high.
bool IsValidBand(double low, double high);
// "LOW-HIGH" in Hz, as the command line takes it ("40-300"; "0-300" has no low edge).
std::optional<std::pair<double, double>> ParseBand(std::string_view text);

class TListenFilter {
 public:
  // `channels` 1 or 2.
  TListenFilter(int sampleRate, int channels, const TListenSettings& settings);
  ~TListenFilter();
  TListenFilter(const TListenFilter&) = delete;
  TListenFilter& operator=(const TListenFilter&) = delete;

  // Heard from the next block processed on (once a fade under way has ended), faded in.
  void SetSettings(const TListenSettings& settings);
  TListenSettings Settings() const;

  int Latency() const { return FLatency; }
  // A mono source: the channel modes leave it as it is.
  bool PlaysAsMono() const { return FChannels == 1; }

  // In place: `count` frames in, the frames of Latency() earlier out (silence before the
  // first input).
  void Process(int16_t* frames, int count) noexcept;
  // Takes `count` frames in without giving any out, as history for what follows: after
  // Feed of Latency() frames, Process gives out the first frame fed.
  void Feed(const int16_t* frames, int count) noexcept;
  // Forgets all history; the latest settings hold at once, without a fade.
  void Reset() noexcept;
  // Whether the stage now only delays its input: neutral settings, and nothing fading.
  bool IsPassingThrough() const noexcept;
  // The last Latency() frames taken in, oldest first: what a stage that passes through
  // still owes.
  void Flush(int16_t* frames) const noexcept;

 private:
  struct TEdge;
  void TakeSettings() noexcept;
  void Transform() noexcept;
  void Push(const int16_t* frame) noexcept;
  void MixFrame(int16_t* frame) noexcept;
  void Glide(TEdge& edge) noexcept;

  const int FRate;
  const int FChannels;
  const int FSize;     // transform length
  const int FHop;      // frames between transforms
  const int FLatency;  // FSize - FHop
  const int FFadeFrames;

  // Settings asked for, and whether they changed since the stage took them.
  std::atomic<int> FWantMode;
  std::atomic<double> FWantLow, FWantHigh;
  std::atomic<bool> FChanged{false};

  TChannelMode FMode, FFromMode;
  int FModeFade = 0;  // frames of the mode crossfade still to go
  std::unique_ptr<TEdge> FLow, FHigh;

  // Short-time transform: input history, the centre estimate ready to go out, its
  // overlap-add sum, one channel per row.
  int FRover;
  std::vector<float> FWindow;
  std::vector<float> FIn[2], FCentre[2], FSum[2];
  std::vector<float> FFrame, FSpectrum[2], FTime;
  // The input of the last Latency() frames as it came, a ring starting at FDryAt.
  std::vector<int16_t> FDry;
  int FDryAt = 0;
  struct TTransform;
  std::unique_ptr<TTransform> FForward, FInverse;
};
