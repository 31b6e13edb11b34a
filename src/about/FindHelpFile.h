// Where the manual is, worked out from the program's folder without a window. Any thread.
#pragma once

#include <string>

inline constexpr const char* HelpFileName = "lorvane.html";

// The manual of a program whose file lies in `programFolder` (with or without a trailing
// "/"): beside the program when it is there (a build tree, or a program kept in one
// folder), else in the data folder of an installed program (for /usr/local/bin that is
// /usr/local/share/lorvane). When neither holds it, the path beside the program, which
// the failure message then names.
std::string FindHelpFile(const std::string& programFolder);
