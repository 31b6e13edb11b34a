// Reads an encoder's output back with the ffmpeg command, to check what came out; and
// what a source that cannot be read fails with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TDecodedAudio {
  int SampleRate = 0;
  std::vector<int16_t> Left;  // the first channel only

  double Seconds() const { return SampleRate ? double(Left.size()) / SampleRate : 0; }
  // The main frequency from upward zero crossings, leaving out the edges.
  double Frequency() const;
};

// Empty Left when ffmpeg cannot decode the file.
TDecodedAudio DecodeAudio(const std::string& path);

// What opening `path` for decoding fails with, in the opener's own words; empty when it
// opens.
std::string OpenError(const std::string& path);
