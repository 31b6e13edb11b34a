// The command-line converter: the same conversion as the window's, for scripts.
// Main thread only.
#pragma once

#include <csignal>
#include <iosfwd>
#include <string>
#include <vector>

#include "conversion/RunSettings.h"

class TConfiguration;

// Exit codes.
enum : int {
  ccOk = 0,          // every file converted
  ccFileFailed = 1,  // at least one file failed or was damaged; the others were converted
  ccUsage = 2,       // bad arguments or set-up; nothing was written
};

// The configuration of the run that `args` ask for, as RunConvertCommand converts with it:
// what the arguments do not give comes from `settings` (null: every setting at its
// default) through the window's own mapping (RunSettings.h). The output folder is made
// absolute, not made. Throws std::invalid_argument with the message of arguments the
// command refuses, and what RunConfiguration throws.
TRunConfiguration CommandRunConfiguration(const std::vector<std::string>& args,
                                          const TConfiguration* settings);

// Runs "lorvane-convert" with its arguments (without the program name). Output paths go
// to `out`, one a line; messages to `err`. `settings` gives the bitrate, pattern and tag
// option not given as arguments; null means the stored defaults. Progress goes to `err`
// when `showProgress`. `stopSignal`, when given, is read between blocks: a signal number
// there stops the run, drops the file being converted and returns 128 + that number.
int RunConvertCommand(const std::vector<std::string>& args, const TConfiguration* settings,
                      std::ostream& out, std::ostream& err, bool showProgress,
                      const volatile std::sig_atomic_t* stopSignal = nullptr);
