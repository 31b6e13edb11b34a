// The beat of a piece of music, found in the audio of a file or a span of it, for the
// count-in of a loop when the user does not know the tempo.
//
// Threads: any thread; it opens the file for itself. `stop` may be set on another thread.
#pragma once

#include <atomic>
#include <optional>
#include <string>

// How much audio the detection reads at most, from the span's begin: enough for a steady
// beat, and a bound on the work however long the file.
inline constexpr double BeatDetectMostSeconds = 60;

// Beats per minute of the audio from `beginSeconds` to `endSeconds` of the file (an end
// not after the begin: to the file's end); nothing when no steady beat is found or `stop`
// was set. Throws EAudioError when the file cannot be opened.
std::optional<double> DetectBeatsPerMinute(const std::string& path, double beginSeconds = 0,
                                           double endSeconds = 0,
                                           const std::atomic<bool>* stop = nullptr);
