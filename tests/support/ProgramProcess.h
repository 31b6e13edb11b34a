// Runs the real program "lorvane" as a child process, as a user's desktop would start
// it, for tests of how it ends. Test main thread only.
#pragma once

#include <filesystem>

#include "ChildProcess.h"

// The program built beside the running test executable.
std::filesystem::path ProgramBesideTest();

// Starts the program on the offscreen platform with the dummy sound device, its
// settings under `configHome` (as XDG_CONFIG_HOME) and its practice database in the folder
// "data" there (as XDG_DATA_HOME), never the user's; the rest of the environment is the
// test's. With `blockedSignal` not 0 the program starts with that signal blocked, so one
// sent before it takes the signal over stays pending until it does. The handle's
// Started() says whether it could be started; the program is killed if the handle goes
// first.
TChildProcess StartProgram(const std::filesystem::path& configHome, int blockedSignal = 0);
