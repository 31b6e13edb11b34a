// Small helpers shared by the benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One finished run of a program.
struct TRunResult {
  int ExitStatus = -1;    // -1 when it could not be started or did not exit by itself
  double Seconds = 0;     // wall time
  double PeakMiB = 0;     // its peak resident memory (the largest of it and its children)
  double CpuSeconds = 0;  // user and system time, its children's included
};

// Runs a program with an argument vector (no shell) to its end; its input is empty and
// its output and errors are discarded.
TRunResult RunTimed(const std::vector<std::string>& argv);
inline int RunProgram(const std::vector<std::string>& argv) {
  return RunTimed(argv).ExitStatus;
}

// Whether `program` is found on the PATH.
bool Installed(const std::string& program);

// Makes `path` with `ffmpeg -y -v error <args> path` unless it exists; throws on failure.
void MakeWithFfmpeg(const std::string& path, const std::vector<std::string>& args);

// ffmpeg input arguments for `seconds` of a music-like stereo signal at 44.1 kHz: a
// chord whose notes change every half second, with a little noise.
std::vector<std::string> MusicLikeSignal(double seconds);

// The process's peak resident memory so far, in MiB.
double PeakMemoryMiB();

// The real-music corpus made by bench/make-corpus.sh: $CORPUS when set, else build/corpus
// of the repository the benchmarks were built from (where make-corpus.sh puts it).
std::string CorpusFolder();

// A folder for generated benchmark files (created), under $TMPDIR or /tmp.
std::string BenchFolder(const std::string& name);

// Plays into a file instead of a sound card: SDL's disk driver writes the device's 16-bit
// stereo output to `path` (emptied first) at about real time. Call before the audio
// library starts.
void UseDiskDevice(const std::string& path);
// Frames the device has received so far.
int64_t DeviceFrames(const std::string& path);
void WaitForDeviceFrames(const std::string& path, int64_t frames);
