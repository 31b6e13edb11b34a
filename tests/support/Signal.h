// Measuring test audio: generated sources and the frequency of a tone.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/AudioStream.h"

// A sine tone as a stream, sample-exact in length and seeking; no file involved. For
// testing the stages after decoding in isolation.
class TToneStream : public TAudioStream {
 public:
  TToneStream(double frequency, int sampleRate, int channels, int64_t frames);
  int SampleRate() const override { return FRate; }
  int Channels() const override { return FChannels; }
  int64_t GetLength() const override { return FFrames * BytesPerFrame(); }
  int64_t GetPosition() const override { return FAt * BytesPerFrame(); }
  bool SetPosition(int64_t bytes) override;
  int GetData(void* buffer, int bytes) override;

 private:
  double FFrequency;
  int FRate, FChannels;
  int64_t FFrames, FAt = 0;
};

// The frequency of the dominant tone in the first channel of interleaved 16-bit audio,
// from the spacing of its rising zero crossings (interpolated), over [from, to) frames.
double EstimateFrequency(const std::vector<int16_t>& interleaved, int channels, int sampleRate,
                         int64_t fromFrame = 0, int64_t toFrame = -1);
