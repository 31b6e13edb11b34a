/*
 * Gives tests their audio files: paths into the test data folder, and files made by running ffmpeg
 * once and then reused from the fixture cache. RunProgram wraps a child run, MakeFixture builds an
 * ffmpeg command line on it and renames a temporary output into place, and ToneFixture gives
 * MakeFixture a two-tone stereo source.
 */
#include "support/Fixtures.h"

#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "ChildProcess.h"

std::string TestDataFile(const std::string& name) {
  return std::string(LORVANE_TEST_DATA) + "/" + name;
}

// Input is inherited; output is piped only when the caller asks for it, so run.Output is appended
// to `output` only in that case.
int RunProgram(const std::vector<std::string>& argv, std::string* output) {
  TChildOptions options;
  options.Input = TChildStream::Inherit;
  if (output) options.Output = TChildStream::Pipe;
  const TChildRun run = RunChild(argv, options);
  if (output) output->append(run.Output);
  return run.Code();
}

std::string MakeFixture(const std::string& name, const std::vector<std::string>& ffmpegArgs) {
  namespace fs = std::filesystem;
  const fs::path dir = LORVANE_FIXTURE_CACHE;
  const fs::path path = dir / name;
  // A file under its final name only gets there by the rename below, so its existence means it is
  // complete and no lock is needed.
  if (fs::exists(path)) return path.string();
  fs::create_directories(dir);
  // Each maker writes its own temporary file (same extension, so ffmpeg picks the same
  // muxer) and renames it, so parallel tests never read half a file.
  const fs::path temp = dir / (".tmp-" + std::to_string(getpid()) + "-" + name);
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y", "-v", "error"};
  argv.insert(argv.end(), ffmpegArgs.begin(), ffmpegArgs.end());
  argv.push_back(temp.string());
  // A nonzero exit or a missing output file throws, and the cache keeps no file under `name`.
  if (RunProgram(argv) != 0 || !fs::exists(temp))
    throw std::runtime_error("ffmpeg could not make fixture " + name);
  fs::rename(temp, path);
  return path.string();
}

std::string ToneFixture(const std::string& name, double seconds,
                        const std::vector<std::string>& encoderArgs) {
  // std::to_string gives six decimals (2.5 becomes "2.500000"), and both sines get this same
  // string, so their lengths match.
  const std::string d = std::to_string(seconds);
  // Two sine sources are merged by amerge into one two-channel stream, 440 Hz first and 660 Hz
  // second. The encoder arguments follow the map, and MakeFixture appends the output path last.
  std::vector<std::string> args = {"-f",
                                   "lavfi",
                                   "-i",
                                   "sine=frequency=440:sample_rate=44100:duration=" + d,
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "sine=frequency=660:sample_rate=44100:duration=" + d,
                                   "-filter_complex",
                                   "[0:a][1:a]amerge=inputs=2[a]",
                                   "-map",
                                   "[a]"};
  args.insert(args.end(), encoderArgs.begin(), encoderArgs.end());
  return MakeFixture(name, args);
}
