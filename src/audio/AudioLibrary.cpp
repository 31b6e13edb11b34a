#include "audio/AudioLibrary.h"

bool AudioInit(int) { return false; }
void AudioFree() {}
TAudioOutput* AudioGetOutput() { return nullptr; }
bool MidiFontInit(const std::string&) { return false; }
void MidiStreamSetFonts(const TMidiFont&) {}
TMidiFont MidiGetDefaultFont() { return {}; }
