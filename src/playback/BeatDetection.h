// The beat of a file's music, found in its sound. Any thread; a call takes as long as
// decoding the part of the file it listens to.
#pragma once

#include <string>

// Listens to at most this much of the start of a file: the beat of a practice piece holds,
// and closing the window waits for a detection under way.
inline constexpr double BeatDetectionSeconds = 120;

// The beat of the music at its own tempo, in beats per minute; 0 when none is found (no
// clear beat, silence, too short). Throws EAudioError when the file cannot be opened.
double DetectBeatsPerMinute(const std::string& fileName);
