/*
 * Helpers the benchmarks share: running a child program while measuring its wall time, CPU time
 * and memory, making test audio once with ffmpeg, and picking folders and an output device from
 * the environment. RunProgram and MakeWithFfmpeg go through RunTimed. UseDiskDevice must run
 * before the audio library starts, and DeviceFrames then follows the file it names.
 */
#include "BenchSupport.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "ChildProcess.h"
#include "util/ProgramPath.h"

TRunResult RunTimed(const std::vector<std::string>& argv) {
  TRunResult result;
  const auto start = std::chrono::steady_clock::now();
  const TChildRun run = RunChild(argv);
  // A child that did not start or did not exit by itself keeps the default result: ExitStatus -1
  // and zero times.
  if (!run.Started || !run.Exit) return result;
  result.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.PeakMiB = static_cast<double>(run.Usage.ru_maxrss) / 1024.0;
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  result.CpuSeconds = seconds(run.Usage.ru_utime) + seconds(run.Usage.ru_stime);
  result.ExitStatus = run.Code();
  return result;
}

void MakeWithFfmpeg(const std::string& path, const std::vector<std::string>& args) {
  if (std::filesystem::exists(path)) return;
  // ffmpeg writes /x/a.wav first as /x/.tmp-a.wav, which keeps the extension it picks the format
  // from; only the rename creates path, so an interrupted run is not taken as done next time.
  const std::string temp = std::filesystem::path(path).replace_filename(
      ".tmp-" + std::filesystem::path(path).filename().string());
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y", "-v", "error"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(temp);
  if (RunProgram(argv) != 0) throw std::runtime_error("ffmpeg failed to make " + path);
  std::filesystem::rename(temp, path);
}

std::vector<std::string> MusicLikeSignal(double seconds) {
  // Three voices stepping through a few chords, plus quiet pink noise for "texture".
  const std::string expr =
      "0.25*sin(2*PI*t*(220+55*floor(mod(t*2\\,4))))"
      "+0.2*sin(2*PI*t*(277+37*floor(mod(t*2\\,3))))"
      "+0.15*sin(2*PI*t*(330+20*floor(mod(t\\,5))))";  // commas escaped from the graph
  // Both channels get the same expression through "|", and normalize=0 adds the noise without
  // scaling either input down.
  const std::string d = std::to_string(seconds);
  return {"-f",
          "lavfi",
          "-i",
          "aevalsrc=" + expr + "|" + expr + ":s=44100:d=" + d,
          "-f",
          "lavfi",
          "-i",
          "anoisesrc=color=pink:amplitude=0.02:r=44100:d=" + d,
          "-filter_complex",
          "[0:a][1:a]amix=inputs=2:normalize=0[a]",
          "-map",
          "[a]"};
}

bool Installed(const std::string& program) {
  const char* path = std::getenv("PATH");
  return !FindOnPath(program, path ? path : "/usr/bin:/bin").empty();
}

double PeakMemoryMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::string CorpusFolder() {
  const char* corpus = std::getenv("CORPUS");
  return corpus && *corpus ? corpus : LORVANE_DEFAULT_CORPUS;
}

std::string BenchFolder(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  const std::filesystem::path dir =
      std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / ("lorvane-bench-" + name);
  // The same name gives the same folder on each run, so files generated there earlier are reused.
  std::filesystem::create_directories(dir);
  return dir.string();
}

void UseDiskDevice(const std::string& path) {
  std::remove(path.c_str());
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "10", 1);  // ms after each 11.6 ms buffer: about real time
}

int64_t DeviceFrames(const std::string& path) {
  struct stat st {};
  // A 16-bit stereo frame is 4 bytes, so 17640 bytes hold 4410 frames; a missing file gives 0.
  return stat(path.c_str(), &st) == 0 ? st.st_size / 4 : 0;
}

// Polls each millisecond with no timeout until the device has written that many frames.
void WaitForDeviceFrames(const std::string& path, int64_t frames) {
  while (DeviceFrames(path) < frames) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
