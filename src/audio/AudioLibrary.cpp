#include "audio/AudioLibrary.h"

#include <memory>

#include "audio/AudioOutput.h"

namespace {

// The output stands for the sound card: one per process, like the library state it
// replaces. Set up and released on the UI thread only.
std::unique_ptr<TAudioOutput> Output;

}  // namespace

bool AudioInit(int frequency) {
  if (Output && Output->IsOpen()) return true;
  Output = std::make_unique<TAudioOutput>(frequency);
  return Output->IsOpen();
}

void AudioFree() {
  Output.reset();
}

TAudioOutput* AudioGetOutput() {
  return Output.get();
}
