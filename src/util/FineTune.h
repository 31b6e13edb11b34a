// The fine tuning of the pitch: cents (hundredths of a semitone) added to the whole
// semitones of the pitch control, for recordings that are not at standard pitch.
// Any thread (constants and a pure function).
#pragma once

#include <cstdint>

// The tuning lies within -MaxFineTuneCents..MaxFineTuneCents.
inline constexpr int32_t MaxFineTuneCents = 50;

// The pitch change a tempo stream is given, in semitones.
inline float PitchWithFineTune(int32_t semitones, int32_t cents) {
  return static_cast<float>(semitones) + static_cast<float>(cents) / 100.0f;
}
