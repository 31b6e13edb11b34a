// The command-line converter: the same conversion as the window's, for scripts.
// Main thread only.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

class TConfiguration;

// Exit codes.
enum : int {
  ccOk = 0,          // every file converted
  ccFileFailed = 1,  // at least one file failed; the others were converted
  ccUsage = 2,       // bad arguments or set-up; nothing was written
};

// Runs "lorvane-convert" with its arguments (without the program name). Output paths go
// to `out`, one a line; messages to `err`. `settings` gives the bitrate, pattern and tag
// option not given as arguments; null means the stored defaults. Progress goes to `err`
// when `showProgress`.
int RunConvertCommand(const std::vector<std::string>& args, const TConfiguration* settings,
                      std::ostream& out, std::ostream& err, bool showProgress);
