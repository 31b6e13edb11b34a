// The manual "lorvane.html": beside the program, or in an installed program's data
// folder. UI thread only.
#pragma once

#include <string>

// The running program's manual, by FindHelpFile: the program's folder, a "/" and
// "lorvane.html" unless only the data folder of an installed program holds it.
std::string HelpFilePath();

// Opens the manual at `path` in its viewer; when it is missing or no viewer starts, an
// information box with the application's title says: Open "<path>" failed.
void OpenHelpFile(const std::string& path);
