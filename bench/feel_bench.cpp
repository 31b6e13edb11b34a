// How quickly the preview answers: a pitch change, a tempo change, a seek and a pause, in
// milliseconds of audio between the command and the change in what the device received;
// where a seek lands and where a section pauses, in the file's own time.
//
// The device is SDL's disk driver, which writes exactly the frames the callback produced
// to a file, at about real-time pace. The source is a sweep whose frequency tells the
// source time of every 10 ms of output: f = 300 Hz + 100 Hz per second.
//
// Usage: feel_bench [--high]   (the high engine instead of the standard one)

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "audio/AudioLibrary.h"
#include "audio/Player.h"

namespace {

using namespace std::chrono_literals;

constexpr int Rate = 44100;
constexpr int Window = Rate / 100;  // 10 ms

std::string OutputFile;

std::vector<int16_t> ReadOutput() {
  std::ifstream in(OutputFile, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> left(bytes.size() / 4);
  for (size_t i = 0; i < left.size(); ++i)
    left[i] = static_cast<int16_t>((static_cast<uint8_t>(bytes[i * 4 + 1]) << 8) |
                                   static_cast<uint8_t>(bytes[i * 4]));
  return left;
}

// Frequency of one window from its rising zero crossings; 0 for silence.
double WindowFrequency(const std::vector<int16_t>& s, int64_t from) {
  double first = -1, last = -1, peak = 0;
  int n = 0;
  for (int64_t i = from + 1; i < from + Window && i < static_cast<int64_t>(s.size()); ++i) {
    peak = std::max(peak, std::fabs(static_cast<double>(s[static_cast<size_t>(i)])));
    const double a = s[static_cast<size_t>(i - 1)], b = s[static_cast<size_t>(i)];
    if (a < 0 && b >= 0) {
      const double at = static_cast<double>(i - 1) + a / (a - b);
      if (first < 0) first = at;
      last = at;
      ++n;
    }
  }
  if (peak < 200 || n < 2) return 0;
  return (n - 1) * Rate / (last - first);
}

double SourceTime(double frequency, double pitchFactor = 1) {
  return (frequency / pitchFactor - 300) / 100;
}

double Ms(int64_t frames) {
  return frames * 1000.0 / Rate;
}

// First window at or after `from` for which `pred(window start)` holds; -1 if none.
template <typename Pred>
int64_t FirstWindow(const std::vector<int16_t>& s, int64_t from, Pred pred) {
  for (int64_t w = from; w + Window < static_cast<int64_t>(s.size()); w += Window / 4)
    if (pred(w)) return w;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool high = argc > 1 && std::string(argv[1]) == "--high";
  const std::string dir = BenchFolder("feel");
  // Vorbis: its seeks land up to 0.8 s before the target in the codec, so where the
  // preview lands shows whether the frames before the target are dropped.
  const std::string sweep = dir + "/sweep.ogg";
  MakeWithFfmpeg(sweep, {"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*(300*t+50*t*t)):s=44100:d=20",
                         "-ac", "2", "-c:a", "libvorbis", "-q:a", "6"});
  OutputFile = dir + "/device.raw";
  UseDiskDevice(OutputFile);
  if (!AudioInit()) {
    std::fprintf(stderr, "no output\n");
    return 1;
  }
  TPlayer player;
  std::atomic<bool> sectionEnded{false};
  player.OnSectionEnd = [&](TPlayer*, uint32_t) { sectionEnded = true; };
  player.SetQuality(high ? sqHigh : sqStandard);
  player.Open(sweep);
  player.Play();

  // Each command at a known frame of the device's output.
  WaitForDeviceFrames(OutputFile, Rate);
  const int64_t pitchAt = DeviceFrames(OutputFile);
  player.SetPitch(12);
  WaitForDeviceFrames(OutputFile, pitchAt + Rate / 2);
  player.SetPitch(0);
  WaitForDeviceFrames(OutputFile, pitchAt + Rate);
  const int64_t tempoAt = DeviceFrames(OutputFile);
  player.SetTempo(50);
  WaitForDeviceFrames(OutputFile, tempoAt + Rate / 2);
  player.SetTempo(0);
  WaitForDeviceFrames(OutputFile, tempoAt + Rate);
  const int64_t seekAt = DeviceFrames(OutputFile);
  player.Seek(15);
  WaitForDeviceFrames(OutputFile, seekAt + Rate / 2);
  const int64_t pauseAt = DeviceFrames(OutputFile);
  player.Pause();
  WaitForDeviceFrames(OutputFile, pauseAt + Rate / 4);
  player.PlaySection(3000, 4000);
  while (!sectionEnded) std::this_thread::sleep_for(1ms);
  const double sectionEnd = player.GetPosition();
  WaitForDeviceFrames(OutputFile, DeviceFrames(OutputFile) + Rate / 10);
  player.Close();
  AudioFree();

  const auto s = ReadOutput();
  // Pitch: the frequency doubles against the sweep's own rise.
  const int64_t pitchHeard = FirstWindow(s, pitchAt, [&](int64_t w) {
    const double f = WindowFrequency(s, w);
    return f > 1.6 * (300 + 100 * (SourceTime(WindowFrequency(s, pitchAt - Window)) +
                                   Ms(w - pitchAt) / 1000));
  });
  // Tempo: the source time advances 1.5 times faster than the output.
  const int64_t tempoHeard = FirstWindow(s, tempoAt, [&](int64_t w) {
    const double a = SourceTime(WindowFrequency(s, w)),
                 b = SourceTime(WindowFrequency(s, w + 4 * Window));
    return b - a > 0.05;  // 40 ms of output covering more than 50 ms of the source
  });
  // Seek: the sweep jumps to 15 s.
  const int64_t seekHeard =
      FirstWindow(s, seekAt, [&](int64_t w) { return SourceTime(WindowFrequency(s, w)) > 14.5; });
  const double landed =
      seekHeard < 0 ? -1 : SourceTime(WindowFrequency(s, seekHeard + Window)) - 0.01;
  const int64_t pauseHeard =
      FirstWindow(s, pauseAt, [&](int64_t w) { return WindowFrequency(s, w) == 0; });

  std::printf("%s engine\n", high ? "High" : "Standard");
  std::printf("pitch change heard after   %6.1f ms\n", Ms(pitchHeard - pitchAt));
  std::printf(
      "tempo change heard after   %6.1f ms (includes up to 40 ms of the measuring window)\n",
      Ms(tempoHeard - tempoAt));
  std::printf("seek heard after           %6.1f ms, landing at %.3f s for 15 s asked\n",
              Ms(seekHeard - seekAt), landed);
  std::printf("pause heard after          %6.1f ms\n", Ms(pauseHeard - pauseAt));
  std::printf("section end 4.000 s paused at %.4f s (%+.1f ms)\n", sectionEnd,
              (sectionEnd - 4) * 1000);
  return 0;
}
