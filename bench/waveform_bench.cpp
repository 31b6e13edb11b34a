// The waveform's peaks of an hour-long MP3 and FLAC: how soon the first peaks arrive, how
// soon the whole file is there (wall time, and the computing thread's own processor time,
// which is what one core would need), the memory the peaks take, and whether the preview
// playing at the same time runs short of audio.
//
// The hour is real music when the corpus of make-corpus.sh is there ($CORPUS, default
// build/corpus of the repository: its decoded tracks are joined and repeated up to 60 minutes),
// else a music-like generated signal. The preview plays a steady tone on SDL's disk driver, which
// writes exactly the frames the output produced, a little faster than real time; any run of silence
// in it is an underrun. The same playing without peaks is measured first, so the machine's own load
// can be told apart.
//
// Each file is measured with the computing thread at its own lowest priority, as the
// program runs it, and at normal priority: on a busy machine the first shows how little
// it takes from others, the second what it costs by itself. Decoding alone gives the floor.
// Build with LORVANE_WERROR=OFF in Release: GCC 12 warns falsely at -O3 in other code.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "audio/AudioLibrary.h"
#include "audio/AudioStream.h"
#include "audio/Player.h"
#include "playback/PeaksComputer.h"

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr int Rate = 44100;
constexpr double HourSeconds = 3600;
// Silence in the output of a steady tone longer than this is an underrun (~0.7 ms).
constexpr int MinGapFrames = 32;

std::string OutputFile;

struct TGaps {
  int Count = 0;
  int64_t Frames = 0;
};

// Runs of all-zero stereo frames in the device's output between two frames.
TGaps CountGaps(int64_t from, int64_t to) {
  std::ifstream in(OutputFile, std::ios::binary);
  in.seekg(from * 4);
  TGaps gaps;
  int64_t run = 0;
  std::vector<int16_t> buffer(8192 * 2);
  for (int64_t at = from; at < to;) {
    const int64_t want = std::min<int64_t>(8192, to - at);
    in.read(reinterpret_cast<char*>(buffer.data()), want * 4);
    const int64_t got = in.gcount() / 4;
    if (got <= 0) break;
    for (int64_t i = 0; i < got; ++i) {
      if (buffer[static_cast<size_t>(2 * i)] == 0 && buffer[static_cast<size_t>(2 * i + 1)] == 0) {
        ++run;
      } else {
        if (run >= MinGapFrames) {
          ++gaps.Count;
          gaps.Frames += run;
        }
        run = 0;
      }
    }
    at += got;
  }
  if (run >= MinGapFrames) {
    ++gaps.Count;
    gaps.Frames += run;
  }
  return gaps;
}

size_t HeapInUse() {
  return mallinfo2().uordblks;
}

// An hour of real music from the corpus, joined and repeated; empty without the corpus.
std::vector<std::string> CorpusHour(const std::string& dir) {
  const std::filesystem::path decoded = std::filesystem::path(CorpusFolder()) / "decoded";
  std::vector<std::string> tracks;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(decoded, ec))
    if (entry.path().extension() == ".wav") tracks.push_back(entry.path().string());
  if (tracks.empty()) return {};
  std::sort(tracks.begin(), tracks.end());
  const std::string list = dir + "/corpus-hour.txt";
  std::ofstream out(list);
  for (int round = 0; round < 3; ++round)  // the corpus is some 35 minutes
    for (const auto& t : tracks) out << "file '" << t << "'\n";
  return {"-f", "concat", "-safe", "0", "-i", list, "-t", std::to_string(HourSeconds)};
}

struct TResult {
  double FirstMs = -1;
  double CompleteSeconds = -1;
  double CpuSeconds = 0;
  double Seconds = 0;
  size_t Bytes = 0;
  size_t HeapBytes = 0;
  TGaps Gaps;
  int64_t PlayedFrames = 0;
};

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The processor time of decoding the file alone, the floor under any peaks.
double DecodeOnlyCpuSeconds(const std::string& file) {
  const double from = ThreadCpuSeconds();
  TAudioStreamPtr stream = OpenAudioStream(file, STREAM_DECODE);
  std::vector<char> buffer(65536);
  while (stream->GetData(buffer.data(), static_cast<int>(buffer.size())) > 0) {
  }
  return ThreadCpuSeconds() - from;
}

TResult Measure(TPlayer& player, const std::string& tone, const std::string* file,
                int niceness = TPeaksComputer::DefaultNiceness) {
  player.Open(tone);
  player.Play();
  WaitForDeviceFrames(OutputFile, DeviceFrames(OutputFile) + Rate / 2);
  const int64_t from = DeviceFrames(OutputFile);
  TResult result;
  if (file) {
    const size_t heapBefore = HeapInUse();
    TPeaksComputer computer(niceness);
    std::atomic<int64_t> firstNs{-1};
    const auto start = TClock::now();
    std::shared_ptr<const TPeaks> peaks;
    std::atomic<bool> asked{false};
    computer.OnChanged = [&](const std::string&) {
      if (firstNs < 0 && asked && peaks->Blocks() > 0)
        firstNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(TClock::now() - start).count();
    };
    peaks = computer.Request(*file);
    asked = true;
    while (!peaks->IsComplete()) std::this_thread::sleep_for(1ms);
    const auto end = TClock::now();
    result.FirstMs = firstNs / 1e6;
    result.CompleteSeconds = std::chrono::duration<double>(end - start).count();
    result.CpuSeconds = peaks->CpuSeconds();
    result.Seconds = peaks->Seconds();
    result.Bytes = computer.MemoryBytes();
    // Once the thread has closed its stream, the heap holds the peaks and little else.
    std::this_thread::sleep_for(100ms);
    result.HeapBytes = HeapInUse() - heapBefore;
  } else {
    std::this_thread::sleep_for(30s);
  }
  const int64_t to = DeviceFrames(OutputFile);
  player.Close();
  result.Gaps = CountGaps(from, to);
  result.PlayedFrames = to - from;
  return result;
}

}  // namespace

int main() {
  const std::string dir = BenchFolder("waveform");
  std::vector<std::string> source = CorpusHour(dir);
  const bool music = !source.empty();
  if (!music) source = MusicLikeSignal(HourSeconds);
  const std::string kind = music ? "corpus" : "generated";
  const std::string mp3 = dir + "/hour-" + kind + ".mp3";
  const std::string flac = dir + "/hour-" + kind + ".flac";
  std::printf("Making an hour of %s audio as MP3 and FLAC in %s ...\n",
              music ? "real music" : "music-like signal", dir.c_str());
  std::fflush(stdout);
  auto with = [&](std::vector<std::string> args, const std::vector<std::string>& codec) {
    args.insert(args.end(), codec.begin(), codec.end());
    return args;
  };
  MakeWithFfmpeg(mp3,
                 with(source, {"-ac", "2", "-ar", "44100", "-c:a", "libmp3lame", "-b:a", "192k"}));
  MakeWithFfmpeg(flac, with(source, {"-ac", "2", "-ar", "44100", "-c:a", "flac"}));
  const std::string tone = dir + "/tone.flac";
  MakeWithFfmpeg(tone, {"-f", "lavfi", "-i", "sine=frequency=441:sample_rate=44100:duration=3600",
                        "-ac", "2", "-c:a", "flac"});

  OutputFile = dir + "/device.raw";
  UseDiskDevice(OutputFile);
  if (!AudioInit()) {
    std::fprintf(stderr, "no output\n");
    return 1;
  }
  TPlayer player;

  auto printUnderruns = [](const TResult& r) {
    const double played = r.PlayedFrames / double(Rate);
    std::printf("%d in %.1f s played (%.1f per minute, %.1f ms silent)\n", r.Gaps.Count, played,
                played > 0 ? r.Gaps.Count * 60 / played : 0, r.Gaps.Frames * 1000.0 / Rate);
  };
  std::printf("\ndecoding alone, one thread at normal priority: MP3 %.2f s, FLAC %.2f s of cpu\n",
              DecodeOnlyCpuSeconds(mp3), DecodeOnlyCpuSeconds(flac));
  const TResult idle = Measure(player, tone, nullptr);
  std::printf("preview alone, underruns: ");
  printUnderruns(idle);
  std::printf("\n%-5s %5s %9s %11s %7s %9s %6s %8s  %s\n", "file", "nice", "first ms", "complete s",
              "cpu s", "audio min", "KB", "heap KB", "preview underruns");
  for (const int niceness : {TPeaksComputer::DefaultNiceness, 0}) {
    for (const auto& [name, path] : {std::pair{"MP3", mp3}, std::pair{"FLAC", flac}}) {
      const TResult r = Measure(player, tone, &path, niceness);
      std::printf("%-5s %5d %9.1f %11.2f %7.2f %9.1f %6.0f %8.0f  ", name, niceness, r.FirstMs,
                  r.CompleteSeconds, r.CpuSeconds, r.Seconds / 60, r.Bytes / 1024.0,
                  r.HeapBytes / 1024.0);
      printUnderruns(r);
      std::fflush(stdout);
    }
  }
  AudioFree();
  std::printf(
      "\ntargets: first peaks within 200 ms, complete within 4 s of one core, under 1 MB per "
      "hour, 0 underruns\n");
  return 0;
}
