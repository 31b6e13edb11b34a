// The preview on a busy machine: real music plays through SDL's dummy device, which asks
// for audio at real-time pace as a sound card does, while N busy loops (child processes
// at normal priority) keep every core busy. Counts the gaps the output met (underruns)
// over a minute of preview for each engine, with a tempo or pitch change every few
// seconds and a seek halfway, as a user previewing makes them. Beside each run: the
// decoding thread's priority, how fast the engine renders at normal priority beside the
// loops just before (below 1x no priority short of the highest keeps up), and the load
// average, which shows other programs on a shared machine.
//
// Usage: busy_bench [--loops N ...] [--seconds S] [--engine standard|high] [--every S]
//   default: 2 and then 8 loops, 60 s per engine, both engines, a change every 3 s (0:
//   none, so only keeping up is measured). The music is the corpus of
//   bench/make-corpus.sh ($CORPUS, default build/corpus of the repository).

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "ChildProcess.h"
#include "audio/AudioLibrary.h"
#include "audio/AudioStream.h"
#include "audio/Player.h"
#include "audio/TempoStream.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int Rate = 44100;

// The argument that makes this program a busy loop instead of the benchmark.
constexpr const char* BusyLoopArgument = "--busy-loop";

// Child processes (this program with BusyLoopArgument) spinning on a core each, at the
// priority they were born with; they die with the benchmark however it ends.
class TBusyLoops {
 public:
  explicit TBusyLoops(int count) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    TChildOptions options;
    options.DieWithParent = true;
    for (int i = 0; i < count; ++i) {
      TChildProcess loop({self, BusyLoopArgument}, options);
      if (loop.Started()) FLoops.push_back(std::move(loop));
    }
  }
  int Count() const { return static_cast<int>(FLoops.size()); }

 private:
  std::vector<TChildProcess> FLoops;  // killed and reaped when they go
};

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one;
}

struct TRun {
  std::string File;
  TPlaybackHealth Health;
  int Changes = 0;
  bool Whole = true;  // played the whole time
};

// A minute of preview as a user makes it: steps of tempo and pitch, a seek halfway.
TRun Preview(const std::string& file, TSoundQuality quality, double seconds, double every) {
  struct TStep {
    float Tempo, Pitch;
  };
  static constexpr TStep Steps[] = {{20, 0}, {20, -3}, {-30, -3}, {-30, 5}, {0, 5}, {0, 0}};
  TRun run;
  run.File = fs::path(file).filename().string();
  TPlayer player;
  player.SetQuality(quality);
  player.Open(file);
  player.Play();
  const auto start = std::chrono::steady_clock::now();
  const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(every));
  auto next = start + interval;
  bool sought = false;
  size_t step = 0;
  for (;;) {
    std::this_thread::sleep_for(20ms);
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - start).count();
    if (elapsed >= seconds) break;
    if (!player.IsPlaying()) {
      run.Whole = false;
      break;
    }
    if (!sought && elapsed >= seconds / 2) {
      player.SeekMs(static_cast<uint32_t>(player.GetPosition() * 1000 / 2));
      sought = true;
    }
    if (every > 0 && now >= next) {
      const TStep& s = Steps[step++ % std::size(Steps)];
      player.SetTempo(s.Tempo);
      player.SetPitch(s.Pitch);
      ++run.Changes;
      next += interval;
    }
  }
  run.Health = player.GetHealth();
  player.Close();
  return run;
}

// How fast the engine renders the file at the moment, on a thread of normal priority
// beside the loops, in multiples of real time: below 1 nothing can keep up.
double EngineSpeed(const std::string& file, TSoundQuality quality) {
  TTempoStream stream(OpenAudioStream(file, STREAM_DECODE), Rate, quality);
  stream.SetTempo(20);
  stream.SetPitch(-3);
  std::vector<char> block(4096);
  const int64_t wanted = int64_t{Rate} * stream.BytesPerFrame() * 3;
  int64_t bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  while (bytes < wanted) {
    const int got = stream.GetData(block.data(), static_cast<int>(block.size()));
    if (got <= 0) break;
    bytes += got;
  }
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return static_cast<double>(bytes) / stream.BytesPerFrame() / Rate / took;
}

std::vector<std::string> CorpusFiles(const std::string& corpus) {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(corpus + "/input", error))
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], BusyLoopArgument) == 0) {
    volatile unsigned long spin = 0;
    for (;;) spin = spin + 1;
  }
  std::vector<int> loops;
  double seconds = 60;
  double every = 3;  // seconds between changes; 0: none
  std::vector<TSoundQuality> engines = {sqStandard, sqHigh};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--loops" && i + 1 < argc) {
      loops.push_back(std::atoi(argv[++i]));
    } else if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (arg == "--every" && i + 1 < argc) {
      every = std::atof(argv[++i]);
    } else if (arg == "--engine" && i + 1 < argc) {
      engines = {std::strcmp(argv[++i], "high") == 0 ? sqHigh : sqStandard};
    } else {
      std::fprintf(stderr,
                   "usage: busy_bench [--loops N ...] [--seconds S] [--engine standard|high] "
                   "[--every S]\n");
      return 2;
    }
  }
  if (loops.empty()) loops = {2, 8};
  const std::string corpus = CorpusFolder();
  const std::vector<std::string> files = CorpusFiles(corpus);
  if (files.empty()) {
    std::fprintf(stderr, "No corpus in %s: make it with bench/make-corpus.sh (CORPUS=%s).\n",
                 corpus.c_str(), corpus.c_str());
    return 2;
  }
  // A device that asks at the pace of a sound card without needing one.
  setenv("SDL_AUDIODRIVER", "dummy", 1);

  std::printf("Preview on a busy machine: %u cores, %.0f s per engine, ",
              std::thread::hardware_concurrency(), seconds);
  if (every > 0) {
    std::printf("a change every %.0f s\n", every);
  } else {
    std::printf("no changes\n");
  }
  std::printf("%5s  %-8s  %-22s %9s %11s %7s  %-8s %6s %5s\n", "loops", "engine", "file",
              "underruns", "missed ms", "changes", "priority", "speed", "load");
  size_t fileIndex = 0;
  for (const int count : loops) {
    // The loops start before any thread of ours: a child of a threaded process may only
    // spin.
    TBusyLoops busy(count);
    if (!AudioInit(Rate)) {
      std::fprintf(stderr, "no output device\n");
      return 1;
    }
    for (const TSoundQuality engine : engines) {
      // Every other file of the corpus: another format each time.
      const std::string& file = files[fileIndex % files.size()];
      fileIndex += 2;
      const double speed = EngineSpeed(file, engine);
      const TRun run = Preview(file, engine, seconds, every);
      std::printf("%5d  %-8s  %-22s %9u %11.1f %7d  %-8s %5.1fx %5s%s\n", busy.Count(),
                  engine == sqHigh ? "high" : "standard", run.File.c_str(), run.Health.Underruns,
                  run.Health.MissedFrames * 1000.0 / Rate, run.Changes,
                  run.Health.RaisedPriority ? "raised" : "normal", speed, LoadAverage().c_str(),
                  run.Whole ? "" : "  (the file ended early)");
      std::fflush(stdout);
    }
    AudioFree();
  }
  return 0;
}
