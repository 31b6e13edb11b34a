// Saving a short section of a long recording: a 10-second section from the middle of a
// 60-minute source, at tempo +20 %, by lorvane-convert --section, for each of several
// source formats. The section is reached by seeking, not by decoding what lies before it,
// so each takes well under a second (target: under 1 s, the program's start included).
// Each is run a few times (--runs N, default 3) and the medians of the wall time and of
// the CPU time (the program's and the encoder's) printed, beside the time the whole
// file's decoding alone takes (ffmpeg to nowhere), which reading up to the section would
// cost. On a machine others keep busy the wall time also holds the waits for a core; the
// CPU time is the work itself.
// Usage: section_bench [--runs N]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"

namespace {

namespace fs = std::filesystem;

std::string ProgramBeside(const std::string& name) {
  return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
  const std::string dir = BenchFolder("section");
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);

  // A minute of music-like sound, looped to an hour and encoded in each format.
  const std::string minute = dir + "/minute.wav";
  MakeWithFfmpeg(minute, [] {
    auto args = MusicLikeSignal(60);
    args.insert(args.end(), {"-c:a", "pcm_s16le"});
    return args;
  }());
  struct TKind {
    const char* Ext;
    std::vector<std::string> Codec;
  } kinds[] = {
      {"mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
      {"flac", {"-c:a", "flac"}},
      {"ogg", {"-c:a", "libvorbis", "-q:a", "5"}},
      {"m4a", {"-c:a", "aac", "-b:a", "192k"}},
      {"wav", {"-c:a", "pcm_s16le"}},
  };
  std::printf("60-minute sources in %s (made once) ...\n", dir.c_str());
  std::fflush(stdout);
  int failures = 0;
  double worst = 0;
  for (const TKind& kind : kinds) {
    const std::string source = dir + "/hour." + kind.Ext;
    std::vector<std::string> args = {"-stream_loop", "59", "-i", minute};
    args.insert(args.end(), kind.Codec.begin(), kind.Codec.end());
    MakeWithFfmpeg(source, args);

    std::vector<double> seconds, cpu;
    for (int run = 0; run < runs; ++run) {
      const std::string out = dir + "/out";
      fs::remove_all(out);
      const TRunResult r = RunTimed({ProgramBeside("lorvane-convert"), "--tempo", "20", "--no-tags",
                                     "--section", "30:00-30:10", "--output-dir", out, source});
      if (r.ExitStatus != 0) ++failures;
      seconds.push_back(r.Seconds);
      cpu.push_back(r.CpuSeconds);
    }
    const TRunResult decode =
        RunTimed({"ffmpeg", "-nostdin", "-v", "error", "-i", source, "-f", "null", "-"});
    const double median = Median(seconds);
    worst = std::max(worst, median);
    std::printf(
        "%-5s 10 s section of 60 min: %.2f s, CPU %.2f s (medians of %d)   whole file "
        "decoded: %.1f s, CPU %.1f s\n",
        kind.Ext, median, Median(cpu), runs, decode.Seconds, decode.CpuSeconds);
    std::fflush(stdout);
  }
  std::printf("slowest: %.2f s (target under 1 s)%s\n", worst, failures ? "  FAILED" : "");
  return failures == 0 && worst < 1 ? 0 : 1;
}
