#include "audio/AudioLibrary.h"

bool AudioInit(int) { return false; }
void AudioFree() {}
TAudioOutput* AudioGetOutput() { return nullptr; }
