// The manual "lorvane.html" beside the program. UI thread only.
#pragma once

#include <string>

// The program's folder, a "/" and "lorvane.html".
std::string HelpFilePath();

// Opens the manual at `path` in its viewer; when it is missing or no viewer starts, an
// information box with the application's title says: Open "<path>" failed.
void OpenHelpFile(const std::string& path);
