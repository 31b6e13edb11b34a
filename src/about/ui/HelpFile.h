// The manual "lorvane.html": beside the program, or in an installed program's data
// folder. UI thread only.
#pragma once

#include <string>

// The running program's manual, by FindHelpFile: the program's folder, a "/" and
// "lorvane.html" unless only the data folder of an installed program holds it.
std::string HelpFilePath();

// Opens the manual at `path` in its viewer; when it is missing, an information box with
// the application's title says: Open "<path>" failed. When no viewer can show it, now or
// once the desktop's opener has given up, the box says so after that sentence.
void OpenHelpFile(const std::string& path);
