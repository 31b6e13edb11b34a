// The decoding libraries' own log lines ("[mp3 @ 0x...] Header missing", "[SWR] ...",
// "fluidsynth: warning: ...") are not for the user's terminal: they name the library's
// insides, not the file, and come in bursts. From QuietLibraryLogs on they are caught
// instead of printed; the last error line of each thread is kept, for a message of ours
// that needs to explain a failure. Any thread.
#pragma once

#include <string>

// Installs the catchers of FFmpeg and FluidSynth once per process; later calls do nothing.
void QuietLibraryLogs();
// The last error line a library logged on this thread, without its "[name @ 0x...]"
// prefix; empty when there was none since the last ClearLibraryError.
std::string LastLibraryError();
void ClearLibraryError();
