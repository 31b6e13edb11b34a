// Where the MP3 encoder program is found: beside our own program first, then on PATH.
// Any thread.
#pragma once

#include <stdexcept>
#include <string>

inline constexpr const char* EncoderFileName = "lame";

// The encoder is nowhere to be found; the message names where it should be placed.
class EEncoderNotFound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The folder of the running program file, with a trailing "/".
std::string ProgramFolder();

// The encoder's full path. Throws EEncoderNotFound with the message
// "Mp3 encoder(lame) not found. It should be placed at:<folder>lame".
std::string FindEncoder();
// The same with the folder and the PATH value given, so it can be tried without
// touching the process.
std::string FindEncoder(const std::string& programFolder, const std::string& pathVariable);
