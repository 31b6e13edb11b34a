// Tempo and pitch engines behind one interface, and the stage after them that keeps
// peaks in range.
//
// An engine takes interleaved float frames at the source's rate and gives them out
// changed in tempo and pitch and, when asked, converted to another rate. Frames out
// line up with frames in: the first frame out belongs to the first frame in, and the
// amount out follows the ratios in force.
//
// Threads: an object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Which engine changes tempo and pitch: the fast one or the one that sounds best.
enum TSoundQuality : int { sqStandard = 0, sqHigh = 1 };

class TStretcher {
 public:
  virtual ~TStretcher() = default;

  // `tempo` is the speed factor (1.2 plays 20 % faster), `pitch` the frequency factor as
  // heard, `rate` the source's rate over the rate wanted out. Takes effect with the next
  // frames put in; frames already processed keep the ratios they had.
  virtual void SetChange(double tempo, double pitch, double rate) = 0;
  // Forgets everything put in, as for a seek; the ratios stay.
  virtual void Clear() = 0;
  virtual void Put(const float* frames, int count) = 0;
  // No more input: what is left comes out (padded with silence where the engine needs it).
  virtual void Finish() = 0;
  // Frames ready; returns how many were copied out, 0 when more input is needed.
  virtual int Receive(float* frames, int maxCount) = 0;
  // When a change of ratios would make the engine click, a fresh one is needed.
  virtual bool ChangeNeedsRestart(double tempo, double pitch, double rate) const {
    (void)tempo, (void)pitch, (void)rate;
    return false;
  }
};

// SoundTouch (sqStandard) or Rubber Band's finer engine (sqHigh).
std::unique_ptr<TStretcher> MakeStretcher(TSoundQuality quality, int sampleRate, int channels);
// Only the rate conversion (tempo and pitch are ignored): the source unchanged, at
// another rate.
std::unique_ptr<TStretcher> MakeRateConverter(int sampleRate, int channels);

// Brings peaks that would clip 16-bit output under full scale with a short look-ahead
// gain curve, and leaves every other stretch of audio exactly as it is.
class TPeakLimiter {
 public:
  TPeakLimiter(int channels, int sampleRate);
  void Reset();
  // Takes `count` frames (1.0 is full scale) and gives out as many, Delay() frames later:
  // after a Reset the first Delay() frames out are silence.
  void Process(const float* in, float* out, int count);
  int Delay() const { return FLength - 1; }

 private:
  // The common case, nothing near full scale: the block is only delayed.
  bool PassThrough(const float* in, float* out, int count);

  int FChannels;
  int FLength;                   // look-ahead and smoothing span, frames
  int64_t FAt = 0;               // frames taken since the reset
  int64_t FLastBelow;            // the last frame that needed less than unity gain
  std::vector<float> FAudio;     // the last FLength frames, a ring
  std::vector<float> FRequired;  // the gain each of them needs, a ring
  std::vector<double> FTargets;  // the last FLength targets, a ring
  double FSum = 0;
  int FTargetsBelow = 0;
};
