// Conversion speed: a music-like file through decoding, tempo and pitch and the encoder
// process, in multiples of real time, next to the encoder alone on the same audio; and
// the peak memory of our process.
// Usage: conversion_bench [minutes]   (default 5)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "audio/AudioStream.h"
#include "conversion/FileConverter.h"
#include "conversion/FindEncoder.h"

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const double minutes = argc > 1 ? std::atof(argv[1]) : 5;
  const std::string dir = BenchFolder("conversion");
  const std::string tag = std::to_string(static_cast<int>(minutes)) + "min";
  const std::string flac = dir + "/music-" + tag + ".flac", wav = dir + "/music-" + tag + ".wav";
  std::printf("Making %.0f-minute test files in %s ...\n", minutes, dir.c_str());
  auto args = MusicLikeSignal(minutes * 60);
  MakeWithFfmpeg(flac, args);
  MakeWithFfmpeg(wav, args);
  const double audioSeconds = [&] {
    auto stream = OpenAudioStream(flac, STREAM_DECODE);
    return stream->Bytes2Seconds(stream->GetLength());
  }();

  const std::string encoder = FindEncoder();
  const std::string out = dir + "/out.mp3";
  auto start = std::chrono::steady_clock::now();
  if (RunProgram({encoder, "--quiet", "--alt-preset", "cbr", "128", wav, out}) != 0) return 1;
  const double lameAlone = SecondsSince(start);

  std::printf("%-34s %12s\n", "", "x-realtime");
  std::printf("%-34s %12.1f\n", "encoder alone (WAV file)", audioSeconds / lameAlone);
  for (const auto& [tempo, pitch] : {std::pair{0, 0}, std::pair{20, -2}}) {
    TOutputConfig config;
    config.TempoPercent = tempo;
    config.PitchSemitones = pitch;
    config.CopyTags = false;
    TFileConverter converter(config, encoder, nullptr, {});
    std::filesystem::remove(out);
    start = std::chrono::steady_clock::now();
    converter.ConvertFile(flac, out);
    const std::string label =
        "FLAC, tempo " + std::to_string(tempo) + ", pitch " + std::to_string(pitch);
    std::printf("%-34s %12.1f\n", label.c_str(), audioSeconds / SecondsSince(start));
  }
  std::printf("peak memory of this process: %.1f MiB\n", PeakMemoryMiB());
  std::filesystem::remove(out);
  return 0;
}
