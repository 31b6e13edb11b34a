// Conversion speed and memory against the encoder alone and against what a user would
// otherwise type.
//
// A corpus of ten music-like files, 30 minutes in all, in mp3/flac/ogg/wav/m4a, is
// converted three ways, one file after another:
//   (a) lorvane-convert --tempo 20 --pitch -2 --bitrate 128
//   (b) the floor: lame --preset cbr 128 over 16-bit WAV files as long as (a)'s outputs
//   (c) ffmpeg -af rubberband=tempo=1.2:pitch=0.8909 -c:a libmp3lame -b:a 128k
// and the wall times, the ratios a/b and a/c and lorvane-convert's peak memory printed.
// Usage: conversion_bench [total minutes]   (default 30)
//
// With --real, the real-music corpus (ten tracks, 34.9 minutes), which bench/make-corpus.sh
// of this repository makes or checks first in its folder (the next argument, default
// $CORPUS or build/corpus of the repository), goes through, in each of several rounds
// (--rounds N, default 4):
//   (1) lorvane-convert --jobs 1
//   (2) lorvane-convert with its default (one file per core)
//   (3) ffmpeg | soundstretch | lame, one file after another (where soundstretch is installed)
//   (4) the floor: lame over the corpus's WAV copies stretched to the outputs' length
// all at tempo +20 %, pitch -2, 128 kbps, and prints each round's wall times and then
// the medians: the speed-ups of (2), the machine's limit for (1)/(2) beside it (see
// MachineLimit), the peak memory of (2) and whether the audio frames of (1) and (2) are
// the same.
//
// With --formats, the same corpus (its folder as the next argument) at tempo +20 % and
// pitch -2 in every output format, one file per core (--rounds N, default 4): each
// format's median time beside MP3's and its peak memory (FormatsBench.h).

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "FormatsBench.h"
#include "conversion/FindEncoder.h"

namespace {

namespace fs = std::filesystem;

std::string ProgramBeside(const std::string& name) {
  return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// The MPEG audio frames of an output: the file without its ID3v2 tag in front and its
// ID3v1 tag at the end.
std::string AudioFrames(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  size_t begin = 0;
  if (bytes.size() >= 10 && bytes.compare(0, 3, "ID3") == 0) {
    const auto b = [&](size_t i) {
      return static_cast<size_t>(static_cast<unsigned char>(bytes[i]));
    };
    begin = 10 + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9));
    if (b(5) & 0x10) begin += 10;  // a footer
  }
  size_t end = bytes.size();
  if (end >= begin + 128 && bytes.compare(end - 128, 3, "TAG") == 0) end -= 128;
  return begin < end ? bytes.substr(begin, end - begin) : std::string();
}

// lorvane-convert at the settings every run of this benchmark uses, writing `sources`
// into `out`, with `extra` options.
std::vector<std::string> ConvertCommand(const std::string& out,
                                        const std::vector<std::string>& extra,
                                        const std::vector<std::string>& sources) {
  std::vector<std::string> args = {ProgramBeside("lorvane-convert"),
                                   "--tempo",
                                   "20",
                                   "--pitch",
                                   "-2",
                                   "--bitrate",
                                   "128",
                                   "--output-dir",
                                   out};
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), sources.begin(), sources.end());
  return args;
}

// Each folder empty and ready, whatever an earlier run left in it.
void EmptyFolders(std::initializer_list<std::string> folders) {
  for (const auto& d : folders) {
    fs::remove_all(d);
    fs::create_directories(d);
  }
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
      files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// Runs `command(i)` for i = 0 .. count - 1, one after another: the sum of their wall
// times, the largest of their peak memories, and a failure when any of them failed.
TRunResult RunEach(size_t count, const std::function<std::vector<std::string>(size_t)>& command) {
  TRunResult sum;
  sum.ExitStatus = 0;
  for (size_t i = 0; i < count; ++i) {
    const TRunResult r = RunTimed(command(i));
    sum.Seconds += r.Seconds;
    sum.CpuSeconds += r.CpuSeconds;
    sum.PeakMiB = std::max(sum.PeakMiB, r.PeakMiB);
    if (r.ExitStatus != 0) sum.ExitStatus = r.ExitStatus;
  }
  return sum;
}

// The floor: the encoder alone over WAV files, one after another, into `out`.
TRunResult EncoderAlone(const std::vector<std::string>& wavs, const std::string& out) {
  const std::string lame = FindEncoder();
  return RunEach(wavs.size(), [&](size_t i) -> std::vector<std::string> {
    return {
        lame, "--quiet", "--preset", "cbr", "128", wavs[i], out + "/" + std::to_string(i) + ".mp3"};
  });
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The machine's CPU time so far, all cores together, from /proc/stat: in all, and spent
// idle (waiting for input and output counts as idle: nobody computes then).
struct TCpuTimes {
  double Total = 0, Idle = 0;  // seconds
};

TCpuTimes ReadCpuTimes() {
  TCpuTimes times;
  std::ifstream stat("/proc/stat");
  std::string cpu;
  stat >> cpu;
  if (cpu != "cpu") return times;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  // user nice system idle iowait irq softirq steal (guest time is within user already).
  for (int field = 0; field < 8; ++field) {
    double value = 0;
    if (!(stat >> value)) break;
    times.Total += value / tick;
    if (field == 3 || field == 4) times.Idle += value / tick;
  }
  return times;
}

// A run of ours with what the machine's cores did meanwhile.
struct TMeasuredRun {
  TRunResult Run;
  double IdleSeconds = 0;  // core-seconds the machine stood idle while it ran
  // The cores free to the run: its own CPU time and the idle time of every core while it
  // ran, per second of it. What other programs took was not free to it.
  double FreeCores(int cores) const {
    if (Run.Seconds <= 0) return 0;
    return std::min<double>(cores, (Run.CpuSeconds + IdleSeconds) / Run.Seconds);
  }
};

TMeasuredRun RunMeasured(const std::vector<std::string>& argv) {
  const TCpuTimes before = ReadCpuTimes();
  TMeasuredRun measured;
  measured.Run = RunTimed(argv);
  measured.IdleSeconds = std::max(0.0, ReadCpuTimes().Idle - before.Idle);
  return measured;
}

// The fastest (2) could be against (1) with the cores it really had: one worker's pace
// over (1)'s CPU time, times those cores. (1) needs One.CpuSeconds of CPU for the corpus;
// (2) had FreeCores of the machine while it ran, so it cannot take less than
// One.CpuSeconds / FreeCores; against (1)'s wall time that is the limit. The ratio
// reaches it only when (2) needs no more CPU than (1) and leaves no core idle (a long
// file converting alone at the end does). On an idle machine it is the cores over the
// cores (1) keeps busy (its encoder runs beside it).
double MachineLimit(const TRunResult& one, const TMeasuredRun& all, int cores) {
  return one.CpuSeconds > 0 ? one.Seconds * all.FreeCores(cores) / one.CpuSeconds : 0;
}

// Runs the corpus builder of this repository over `corpus`: it makes what is missing
// (installing the two music packages when they are not) and keeps what it made before.
bool MakeCorpus(const std::string& corpus) {
  setenv("CORPUS", corpus.c_str(), 1);
  std::printf("Corpus: %s, made or checked by %s\n", corpus.c_str(), LORVANE_CORPUS_SCRIPT);
  std::fflush(stdout);
  return RunProgram({"/bin/bash", LORVANE_CORPUS_SCRIPT}) == 0;
}

// One round of the real-music comparison: each way through the whole corpus once.
struct TRealRound {
  TRunResult One, Pipeline, Floor;
  TMeasuredRun All;
  size_t Same = 0;  // outputs of (1) and (2) with the same audio frames
};

int RealMusic(const std::string& corpus, int rounds) {
  const std::string input = corpus + "/input", decoded = corpus + "/decoded";
  if (!MakeCorpus(corpus) || !fs::is_directory(input) || !fs::is_directory(decoded)) {
    std::fprintf(stderr, "No corpus in %s: %s could not make it.\n", corpus.c_str(),
                 LORVANE_CORPUS_SCRIPT);
    return 2;
  }
  const std::vector<std::string> sources = FilesIn(input);
  const std::string dir = BenchFolder("conversion-real");
  // Our runs read no one's settings: the stock defaults hold.
  fs::create_directories(dir + "/config");
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

  // The floor's input: the WAV copies at the outputs' length.
  std::vector<std::string> floorWavs;
  for (const std::string& wav : FilesIn(decoded)) {
    floorWavs.push_back(dir + "/floor-" + fs::path(wav).filename().string());
    MakeWithFfmpeg(floorWavs.back(), {"-i", wav, "-af", "atempo=1.2", "-c:a", "pcm_s16le"});
  }

  const std::string outOne = dir + "/out-jobs1", outDefault = dir + "/out-default",
                    outPipe = dir + "/out-soundstretch", outFloor = dir + "/out-floor";
  const bool soundstretch = Installed("soundstretch");
  const auto ours = [&](const std::string& out, const std::vector<std::string>& jobs) {
    return RunTimed(ConvertCommand(out, jobs, sources));
  };
  const auto pipeline = [&] {
    return RunEach(sources.size(), [&](size_t i) -> std::vector<std::string> {
      // The pipeline a user would type; the paths go in as arguments, not into the text.
      return {"/bin/bash",
              "-c",
              "set -o pipefail; ffmpeg -nostdin -v error -i \"$1\" -f wav "
              "-c:a pcm_s16le - | soundstretch stdin stdout -tempo=20 -pitch=-2 | lame "
              "--quiet --preset cbr 128 - \"$2\"",
              "bash",
              sources[i],
              outPipe + "/" + std::to_string(i) + ".mp3"};
    });
  };
  const auto floor = [&] { return EncoderAlone(floorWavs, outFloor); };

  std::printf("Real-music corpus: %zu files in %s, %d cores, %d rounds\n", sources.size(),
              input.c_str(), cores, rounds);
  if (!soundstretch) std::printf("(3) not run: soundstretch is not installed\n");
  std::fflush(stdout);
  // The machine's pace drifts from minute to minute, so each ratio is taken between runs
  // that follow each other: every round runs (1) beside both (2) and (4), and (2) beside
  // (3), in an order that is reversed every other round so a steady drift favours neither
  // side. The medians of the rounds judge.
  std::vector<TRealRound> results;
  for (int round = 0; round < rounds; ++round) {
    EmptyFolders({outOne, outDefault, outPipe, outFloor});
    TRealRound r;
    const std::vector<int> order =
        round % 2 == 0 ? std::vector{3, 2, 1, 4} : std::vector{4, 1, 2, 3};
    for (const int way : order) {
      switch (way) {
        case 1:
          r.One = ours(outOne, {"--jobs", "1"});
          break;
        case 2:
          r.All = RunMeasured(ConvertCommand(outDefault, {}, sources));
          break;
        case 3:
          if (soundstretch) r.Pipeline = pipeline();
          break;
        case 4:
          r.Floor = floor();
          break;
      }
    }
    // The same audio frames from both runs of ours.
    const std::vector<std::string> a = FilesIn(outOne), b = FilesIn(outDefault);
    if (a.size() == sources.size() && b.size() == a.size())
      for (size_t i = 0; i < a.size(); ++i) {
        if (fs::path(a[i]).filename() != fs::path(b[i]).filename()) continue;
        const std::string frames = AudioFrames(a[i]);
        if (!frames.empty() && frames == AudioFrames(b[i])) ++r.Same;
      }
    const TRunResult& all = r.All.Run;
    std::printf("round %d: (1) %.1f s, CPU %.1f s  (2) %.1f s, CPU %.1f s, %.2f cores free",
                round + 1, r.One.Seconds, r.One.CpuSeconds, all.Seconds, all.CpuSeconds,
                r.All.FreeCores(cores));
    if (soundstretch) std::printf("  (3) %.1f s", r.Pipeline.Seconds);
    std::printf("  (4) %.1f s  (1)/(2) %.2f, limit %.2f", r.Floor.Seconds,
                r.One.Seconds / all.Seconds, MachineLimit(r.One, r.All, cores));
    if (soundstretch) std::printf("  (3)/(2) %.2f", r.Pipeline.Seconds / all.Seconds);
    std::printf("  (1)/(4) %.2f\n", r.One.Seconds / r.Floor.Seconds);
    std::fflush(stdout);
    results.push_back(r);
  }

  const auto median = [&](auto value) {
    std::vector<double> values;
    for (const TRealRound& r : results) values.push_back(value(r));
    return Median(values);
  };
  // Whether one way failed in any round.
  const auto failed = [&](TRunResult TRealRound::*way) {
    return std::any_of(results.begin(), results.end(),
                       [way](const TRealRound& r) { return (r.*way).ExitStatus != 0; });
  };
  const bool allFailed = std::any_of(results.begin(), results.end(),
                                     [](const TRealRound& r) { return r.All.Run.ExitStatus != 0; });
  const auto status = [&](TRunResult TRealRound::*way) { return failed(way) ? "  FAILED" : ""; };
  double peak = 0;
  size_t same = sources.size();
  for (const TRealRound& r : results) {
    peak = std::max(peak, r.All.Run.PeakMiB);
    same = std::min(same, r.Same);
  }
  const bool identical = same == sources.size();

  std::printf("Medians of %d rounds:\n", rounds);
  std::printf("(1) lorvane-convert --jobs 1            %7.1f s  (CPU %.1f s)%s\n",
              median([](auto& r) { return r.One.Seconds; }),
              median([](auto& r) { return r.One.CpuSeconds; }), status(&TRealRound::One));
  std::printf("(2) lorvane-convert (default, %d a time) %7.1f s  (CPU %.1f s)%s\n", cores,
              median([](auto& r) { return r.All.Run.Seconds; }),
              median([](auto& r) { return r.All.Run.CpuSeconds; }), allFailed ? "  FAILED" : "");
  if (soundstretch)
    std::printf("(3) ffmpeg | soundstretch | lame        %7.1f s%s\n",
                median([](auto& r) { return r.Pipeline.Seconds; }), status(&TRealRound::Pipeline));
  std::printf("(4) lame alone on stretched WAV (floor) %7.1f s%s\n",
              median([](auto& r) { return r.Floor.Seconds; }), status(&TRealRound::Floor));
  const double speedUp = median([](auto& r) { return r.One.Seconds / r.All.Run.Seconds; });
  const double limit = median([&](auto& r) { return MachineLimit(r.One, r.All, cores); });
  std::printf(
      "speed-up (1)/(2) = %.2f, the machine's limit %.2f: %.0f %% of it (target at least "
      "95 %%)\n",
      speedUp, limit, limit > 0 ? 100 * speedUp / limit : 0.0);
  std::printf(
      "  the limit: (2) can go no faster than (1)'s pace per CPU second times the cores it\n"
      "  had, so limit = wall of (1) x cores free to (2) / CPU of (1). The cores free to (2)\n"
      "  are its own CPU time plus the time every core stood idle while it ran (/proc/stat),\n"
      "  per second of it: %.2f of %d in the median, what other programs took being no one's\n"
      "  to give. An idle core (a long file left alone at the end) or extra work per file\n"
      "  lowers the ratio against it. (1) kept %.2f cores busy, (2) %.2f: on a machine\n"
      "  nobody else uses, (1) keeps more than one busy (its encoder runs beside it).\n",
      median([&](auto& r) { return r.All.FreeCores(cores); }), cores,
      median([](auto& r) { return r.One.CpuSeconds / r.One.Seconds; }),
      median([](auto& r) { return r.All.Run.CpuSeconds / r.All.Run.Seconds; }));
  if (soundstretch)
    std::printf("speed-up (3)/(2) = %.2f (target at least 1.5)\n",
                median([](auto& r) { return r.Pipeline.Seconds / r.All.Run.Seconds; }));
  std::printf("(1)/(4) = %.2f (the one-core gap; target at most 1.05)\n",
              median([](auto& r) { return r.One.Seconds / r.Floor.Seconds; }));
  std::printf("peak memory of (2): %.1f MiB (target under %d = 60 + 40 per worker)\n", peak,
              60 + 40 * cores);
  std::printf("audio frames of (1) and (2): %s (%zu of %zu files the same in every round)\n",
              identical ? "identical" : "DIFFERENT", same, sources.size());
  return !failed(&TRealRound::One) && !allFailed && identical ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // --formats and --real take the same arguments: a corpus folder and --rounds N.
  if (argc > 1 && (std::string(argv[1]) == "--formats" || std::string(argv[1]) == "--real")) {
    std::string folder = CorpusFolder();
    int rounds = 4;
    for (int i = 2; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--rounds" && i + 1 < argc)
        rounds = std::max(1, std::atoi(argv[++i]));
      else
        folder = arg;
    }
    return std::string(argv[1]) == "--formats" ? FormatsBench(folder, rounds)
                                               : RealMusic(folder, rounds);
  }
  const double totalMinutes = argc > 1 ? std::atof(argv[1]) : 30;
  const std::string dir = BenchFolder("conversion");
  struct TKind {
    const char* Ext;
    std::vector<std::string> Codec;
  } kinds[] = {
      {"mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}}, {"flac", {"-c:a", "flac"}},
      {"ogg", {"-c:a", "libvorbis", "-q:a", "5"}},     {"wav", {"-c:a", "pcm_s16le"}},
      {"m4a", {"-c:a", "aac", "-b:a", "192k"}},
  };
  const int files = 10;
  const double fileSeconds = totalMinutes * 60 / files;
  std::printf("Making a corpus of %d files, %.0f minutes in all, in %s ...\n", files, totalMinutes,
              dir.c_str());
  std::vector<std::string> corpus, floorWavs;
  for (int i = 0; i < files; ++i) {
    const TKind& kind = kinds[i % 5];
    const std::string stem =
        dir + "/corpus-" + std::to_string(static_cast<int>(totalMinutes)) + "-" + std::to_string(i);
    auto args = MusicLikeSignal(fileSeconds);
    args.insert(args.end(), kind.Codec.begin(), kind.Codec.end());
    corpus.push_back(stem + "." + kind.Ext);
    MakeWithFfmpeg(corpus.back(), args);
    // What (a) gives out, as plain 16-bit audio for the encoder alone.
    floorWavs.push_back(stem + "-floor.wav");
    MakeWithFfmpeg(floorWavs.back(),
                   {"-i", corpus.back(), "-af", "atempo=1.2", "-c:a", "pcm_s16le"});
  }

  const std::string outA = dir + "/out-a", outB = dir + "/out-b", outC = dir + "/out-c";
  EmptyFolders({outA, outB, outC});

  const TRunResult ours = RunTimed(ConvertCommand(outA, {"--no-tags"}, corpus));

  const TRunResult floor = EncoderAlone(floorWavs, outB);
  const TRunResult theirs = RunEach(corpus.size(), [&](size_t i) -> std::vector<std::string> {
    return {"ffmpeg",
            "-nostdin",
            "-y",
            "-v",
            "error",
            "-i",
            corpus[i],
            "-af",
            "rubberband=tempo=1.2:pitch=0.8909",
            "-c:a",
            "libmp3lame",
            "-b:a",
            "128k",
            outC + "/" + std::to_string(i) + ".mp3"};
  });

  const auto status = [](const TRunResult& r) { return r.ExitStatus == 0 ? "" : "  FAILED"; };
  std::printf("(a) lorvane-convert --tempo 20 --pitch -2 --bitrate 128  %7.1f s%s\n", ours.Seconds,
              status(ours));
  std::printf("(b) lame --preset cbr 128 on the processed audio        %7.1f s%s\n", floor.Seconds,
              status(floor));
  std::printf("(c) ffmpeg rubberband + libmp3lame 128k                 %7.1f s%s\n", theirs.Seconds,
              status(theirs));
  std::printf("a/b = %.2f (target at most 1.15)\n", ours.Seconds / floor.Seconds);
  std::printf("a/c = %.2f (target below 1)\n", ours.Seconds / theirs.Seconds);
  std::printf("peak memory of lorvane-convert: %.1f MiB (target under 80)\n", ours.PeakMiB);
  return ours.ExitStatus == 0 && floor.ExitStatus == 0 && theirs.ExitStatus == 0 ? 0 : 1;
}
