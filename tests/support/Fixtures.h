// Test audio made at test time with the ffmpeg command, cached in the build folder, and
// the files kept in tests/data for formats no Debian tool encodes.
#pragma once

#include <string>
#include <vector>

// Full path of a file in tests/data.
std::string TestDataFile(const std::string& name);

// Runs a program with an argument vector (no shell); returns its exit status, -1 when it
// could not be started. Standard output and error are discarded unless `output` is given.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// Makes `name` in the fixture cache by running `ffmpeg -y -v error <args> <path>`, once;
// later calls return the cached path. Safe when tests run in parallel.
std::string MakeFixture(const std::string& name, const std::vector<std::string>& ffmpegArgs);

// A stereo 44.1 kHz test signal of `seconds` (440 Hz left, 660 Hz right), encoded by
// ffmpeg according to the extension of `name`, with extra encoder arguments.
std::string ToneFixture(const std::string& name, double seconds,
                        const std::vector<std::string>& encoderArgs = {});
