// What the listening aids cost the preview: the processing of a minute of music with the
// channel mode and band focus over each engine, as the share of one core that playing in
// real time takes, and how long a change takes to be heard at most (the stage's delay).
// Usage: listen_bench [minutes]   (default 2)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "audio/AudioStream.h"
#include "audio/ListenFilter.h"
#include "audio/TempoStream.h"

namespace {

double TimeReading(TTempoStream& stream) {
  std::vector<char> block(4096);
  const auto start = std::chrono::steady_clock::now();
  while (stream.GetData(block.data(), static_cast<int>(block.size())) > 0) {
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const double minutes = argc > 1 ? std::atof(argv[1]) : 2;
  const std::string dir = BenchFolder("listen");
  const std::string path =
      dir + "/music-" + std::to_string(static_cast<int>(minutes * 60)) + "s.flac";
  auto args = MusicLikeSignal(minutes * 60);
  args.insert(args.end(), {"-c:a", "flac"});
  MakeWithFfmpeg(path, args);
  struct Case {
    const char* name;
    TSoundQuality quality;
    TListenSettings listen;
  } cases[] = {
      {"standard, no aids", sqStandard, {}},
      {"standard, no-centre + 250-4000 Hz", sqStandard, {cmNoCentre, 250, 4000}},
      {"high, no aids", sqHigh, {}},
      {"high, no-centre + 250-4000 Hz", sqHigh, {cmNoCentre, 250, 4000}},
      {"high, centre + 40-300 Hz", sqHigh, {cmCentre, 40, 300}},
  };
  std::printf("%-36s %14s %16s\n", "engine and aids", "x real time", "% of one core");
  for (const Case& c : cases) {
    TTempoStream stream(OpenAudioStream(path, STREAM_DECODE), 0, c.quality);
    stream.SetTempo(-20);
    stream.SetPitch(-2);
    stream.SetListen(c.listen);
    const double audio = stream.Bytes2Seconds(stream.GetLength()) / 0.8;
    const double took = TimeReading(stream);
    std::printf("%-36s %14.1f %15.1f%%\n", c.name, audio / took, 100 * took / audio);
  }
  const TListenFilter filter(44100, 2, {cmNoCentre, 0, 0});
  std::printf("The stage's delay at 44.1 kHz: %.1f ms (read ahead, so not heard as latency)\n",
              1000.0 * filter.Latency() / 44100);
  return 0;
}
