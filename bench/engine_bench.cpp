// Decoding and tempo processing speed, in multiples of real time, and peak memory.
// Usage: engine_bench [minutes]   (default 10)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "audio/AudioStream.h"
#include "audio/TempoStream.h"

namespace {

// Times how long it takes to drain the source to its end. It reads 10 000-byte blocks until
// GetData returns zero or less, adds every byte read to `bytes`, and returns the elapsed
// wall-clock seconds.
template <typename Source>
double TimeReading(Source& source, int64_t& bytes) {
  std::vector<char> block(10000);
  const auto start = std::chrono::steady_clock::now();
  bytes = 0;
  for (;;) {
    const int got = source.GetData(block.data(), static_cast<int>(block.size()));
    if (got <= 0) break;
    bytes += got;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const double minutes = argc > 1 ? std::atof(argv[1]) : 10;
  const double seconds = minutes * 60;
  const std::string dir = BenchFolder("engine");
  // The tag truncates the length, so 2.5 minutes gives "2min".
  const std::string tag = std::to_string(static_cast<int>(minutes)) + "min";
  struct Input {
    std::string name, path;
    std::vector<std::string> codec;
  } inputs[] = {
      {"MP3", dir + "/music-" + tag + ".mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
      {"FLAC", dir + "/music-" + tag + ".flac", {"-c:a", "flac"}},
  };
  std::printf("Making %.0f-minute test files in %s ...\n", minutes, dir.c_str());
  for (const auto& in : inputs) {
    auto args = MusicLikeSignal(seconds);
    args.insert(args.end(), in.codec.begin(), in.codec.end());
    MakeWithFfmpeg(in.path, args);
  }
  std::printf("%-5s %16s %24s %10s %14s\n", "file", "decode x-realtime", "decode+tempo x-realtime",
              "time ratio", "peak memory");
  for (const auto& in : inputs) {
    int64_t bytes = 0;
    auto decoder = OpenAudioStream(in.path, STREAM_DECODE);
    // The source length is read before any decoding. It serves as the reference for both runs, so
    // the tempo figure is source seconds per second of work, not output seconds.
    const double audioSeconds = decoder->Bytes2Seconds(decoder->GetLength());
    const double decode = TimeReading(*decoder, bytes);
    // The tempo stage opens a new stream because the first decoder has already been read to its
    // end.
    TTempoStream tempo(OpenAudioStream(in.path, STREAM_DECODE));
    tempo.SetTempo(20);
    tempo.SetPitch(-2);
    const double both = TimeReading(tempo, bytes);
    // Example: a decode taking 0.5 s and decode+tempo taking 2 s prints a time ratio of 4.00.
    std::printf("%-5s %16.1f %24.1f %10.2f %11.1f MiB\n", in.name.c_str(), audioSeconds / decode,
                audioSeconds / both, both / decode, PeakMemoryMiB());
  }
  return 0;
}
