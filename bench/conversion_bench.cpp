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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "conversion/FindEncoder.h"

namespace {

namespace fs = std::filesystem;

struct TRun {
  double Seconds = 0;
  double PeakMiB = 0;
  bool Ok = true;
};

TRun Timed(const std::vector<std::string>& argv) {
  const TRunResult r = RunTimed(argv);
  return {r.Seconds, r.PeakMiB, r.ExitStatus == 0};
}

std::string ProgramBeside(const std::string& name) {
  return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}

}  // namespace

int main(int argc, char** argv) {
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
  for (const auto& d : {outA, outB, outC}) {
    fs::remove_all(d);
    fs::create_directories(d);
  }

  std::vector<std::string> a = {ProgramBeside("lorvane-convert"),
                                "--tempo",
                                "20",
                                "--pitch",
                                "-2",
                                "--bitrate",
                                "128",
                                "--no-tags",
                                "--output-dir",
                                outA};
  a.insert(a.end(), corpus.begin(), corpus.end());
  const TRun ours = Timed(a);

  const std::string lame = FindEncoder();
  TRun floor;
  for (size_t i = 0; i < floorWavs.size(); ++i) {
    const TRun one = Timed({lame, "--quiet", "--preset", "cbr", "128", floorWavs[i],
                            outB + "/" + std::to_string(i) + ".mp3"});
    floor.Seconds += one.Seconds;
    floor.Ok = floor.Ok && one.Ok;
  }

  TRun theirs;
  for (size_t i = 0; i < corpus.size(); ++i) {
    const TRun one = Timed({"ffmpeg", "-nostdin", "-y", "-v", "error", "-i", corpus[i], "-af",
                            "rubberband=tempo=1.2:pitch=0.8909", "-c:a", "libmp3lame", "-b:a",
                            "128k", outC + "/" + std::to_string(i) + ".mp3"});
    theirs.Seconds += one.Seconds;
    theirs.Ok = theirs.Ok && one.Ok;
  }

  std::printf("(a) lorvane-convert --tempo 20 --pitch -2 --bitrate 128  %7.1f s%s\n", ours.Seconds,
              ours.Ok ? "" : "  FAILED");
  std::printf("(b) lame --preset cbr 128 on the processed audio        %7.1f s%s\n", floor.Seconds,
              floor.Ok ? "" : "  FAILED");
  std::printf("(c) ffmpeg rubberband + libmp3lame 128k                 %7.1f s%s\n", theirs.Seconds,
              theirs.Ok ? "" : "  FAILED");
  std::printf("a/b = %.2f (target at most 1.15)\n", ours.Seconds / floor.Seconds);
  std::printf("a/c = %.2f (target below 1)\n", ours.Seconds / theirs.Seconds);
  std::printf("peak memory of lorvane-convert: %.1f MiB (target under 80)\n", ours.PeakMiB);
  return ours.Ok && floor.Ok && theirs.Ok ? 0 : 1;
}
