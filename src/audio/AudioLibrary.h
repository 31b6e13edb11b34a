// The process's audio set-up: the sound output and the default SoundFont for MIDI.
// Like the sound card it stands for, this is one per process: set up by the main window
// when it is created and released when it closes. UI thread only, except where noted.
#pragma once

#include <string>

class TAudioOutput;

// Opens the default output device at `frequency`. A failure is not reported here: it
// shows later, when a file is opened for preview (AUDIO_ERROR_INIT). Decoding, measuring
// and converting never need the output. Returns whether the output is there.
bool AudioInit(int frequency = 44100);
// Stops everything playing and closes the output.
void AudioFree();
// The open output, or null when AudioInit failed or was not called. Any thread.
TAudioOutput* AudioGetOutput();

// The default SoundFont record of MIDI streams made from now on.
struct TMidiFont {
  std::string Path;  // empty = no SoundFont: MIDI files then play silent
  int Preset = -1;   // all presets
  int Bank = 0;
};

// True when `path` is a readable SoundFont (sf2) file.
bool MidiFontInit(const std::string& path);
void MidiStreamSetFonts(const TMidiFont& font);
// The SoundFont MIDI streams use. Any thread.
TMidiFont MidiGetDefaultFont();
// The system's General MIDI SoundFont, used when none lies beside the program.
inline constexpr const char* SystemMidiFontPath = "/usr/share/sounds/sf2/default-GM.sf2";
