/*
 * Makes sine tones as a seekable stream and measures the frequency of a tone from its zero
 * crossings.
 */
#include "support/Signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

TToneStream::TToneStream(double frequency, int sampleRate, int channels, int64_t frames)
    : FFrequency(frequency), FRate(sampleRate), FChannels(channels), FFrames(frames) {}

bool TToneStream::SetPosition(int64_t bytes) {
  // Bytes that do not fill a whole frame round down. A frame past the end is refused, but the end
  // itself is allowed.
  const int64_t frame = bytes / BytesPerFrame();
  if (frame < 0 || frame > FFrames) return false;
  FAt = frame;
  return true;
}

int TToneStream::GetData(void* buffer, int bytes) {
  // Only whole frames are written, never more than remain, so at the end this returns 0.
  const int64_t frames = std::min<int64_t>(bytes / BytesPerFrame(), FFrames - FAt);
  auto* out = static_cast<int16_t*>(buffer);
  for (int64_t i = 0; i < frames; ++i) {
    // Each sample comes from the absolute frame index, so after a seek the phase carries on as if
    // the tone had played through.
    const double t = static_cast<double>(FAt + i) / FRate;
    const auto v =
        static_cast<int16_t>(std::lrint(16000 * std::sin(2 * std::numbers::pi * FFrequency * t)));
    for (int c = 0; c < FChannels; ++c) out[i * FChannels + c] = v;
  }
  FAt += frames;
  return static_cast<int>(frames * BytesPerFrame());
}

double EstimateFrequency(const std::vector<int16_t>& interleaved, int channels, int sampleRate,
                         int64_t fromFrame, int64_t toFrame) {
  const int64_t total = static_cast<int64_t>(interleaved.size()) / channels;
  if (toFrame < 0 || toFrame > total) toFrame = total;
  double first = -1, last = -1;
  int crossings = 0;
  for (int64_t i = std::max<int64_t>(fromFrame, 1); i < toFrame; ++i) {
    const double a = interleaved[static_cast<size_t>((i - 1) * channels)];
    const double b = interleaved[static_cast<size_t>(i * channels)];
    if (a < 0 && b >= 0) {
      // The crossing is found by linear interpolation: a=-100, b=300 at i=10 places it at 9 +
      // 100/400 = 9.25.
      const double at = static_cast<double>(i - 1) + a / (a - b);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  // The crossings minus one give the whole periods between the first and last crossing; 5
  // crossings over 400 frames at 44100 Hz give 4*44100/400 = 441 Hz.
  return (crossings - 1) * sampleRate / (last - first);
}
