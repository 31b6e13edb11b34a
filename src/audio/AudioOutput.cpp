#include "audio/AudioOutput.h"

#include <SDL.h>

#include <algorithm>

namespace {

// About 12 ms at 44.1 kHz: small, so a pause or a seek is heard at once.
constexpr Uint16 DeviceFrames = 512;

}  // namespace

TAudioOutput::TAudioOutput(int frequency) : FFrequency(frequency) {
  // SDL would otherwise take SIGINT and SIGTERM for an event loop we do not run, and the
  // program would no longer end when the system asks it to.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
  FSubsystemStarted = true;
  SDL_AudioSpec want{};
  want.freq = frequency;
  want.format = AUDIO_S16SYS;
  want.channels = Channels;
  want.samples = DeviceFrames;
  want.callback = &TAudioOutput::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the hardware wants.
  FDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (FDevice == 0) return;
  FMixBuffer.resize(static_cast<size_t>(have.samples) * Channels * 4);
  FSources.reserve(8);
  SDL_PauseAudioDevice(FDevice, 0);
}

TAudioOutput::~TAudioOutput() {
  std::vector<TRenderSource*> sources;
  {
    TRenderHold hold(*this);
    sources.swap(FSources);
  }
  for (TRenderSource* s : sources) s->OutputGone();
  if (FDevice) SDL_CloseAudioDevice(FDevice);
  if (FSubsystemStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void TAudioOutput::Attach(TRenderSource* source) {
  // The push_back may throw; the hold lets the callback go on all the same.
  TRenderHold hold(*this);
  FSources.push_back(source);
}

void TAudioOutput::Detach(TRenderSource* source) noexcept {
  TRenderHold hold(*this);
  FSources.erase(std::remove(FSources.begin(), FSources.end(), source), FSources.end());
}

void TAudioOutput::HoldRender() noexcept {
  if (FDevice) SDL_LockAudioDevice(FDevice);
}

void TAudioOutput::ReleaseRender() noexcept {
  if (FDevice) SDL_UnlockAudioDevice(FDevice);
}

void TAudioOutput::Callback(void* self, uint8_t* stream, int len) {
  static_cast<TAudioOutput*>(self)->Mix(reinterpret_cast<int16_t*>(stream), len / (2 * Channels));
}

void TAudioOutput::Mix(int16_t* out, int frames) noexcept {
  std::fill(out, out + frames * Channels, int16_t{0});
  if (FSources.empty()) return;
  if (FSources.size() == 1) {
    FSources.front()->Render(out, frames);
    return;
  }
  const size_t samples = static_cast<size_t>(frames) * Channels;
  if (FMixBuffer.size() < samples) return;  // never allocate here
  for (TRenderSource* s : FSources) {
    std::fill(FMixBuffer.begin(), FMixBuffer.begin() + static_cast<long>(samples), int16_t{0});
    s->Render(FMixBuffer.data(), frames);
    for (size_t i = 0; i < samples; ++i)
      out[i] = static_cast<int16_t>(std::clamp(out[i] + FMixBuffer[i], -32768, 32767));
  }
}
