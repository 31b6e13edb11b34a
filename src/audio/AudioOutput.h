// The sound output: one SDL audio device, 16-bit stereo at a fixed rate, mixing the
// playback channels attached to it.
//
// Threads: Open, Attach and Detach on the UI thread. The device's callback runs on SDL's
// audio thread and only reads the channels' ring buffers: it never waits for file I/O.
#pragma once

#include <SDL_audio.h>

#include <cstdint>
#include <vector>

class TPlaybackChannel;

class TAudioOutput {
 public:
  // Opens the default device; IsOpen() tells whether that worked.
  explicit TAudioOutput(int frequency);
  ~TAudioOutput();
  TAudioOutput(const TAudioOutput&) = delete;
  TAudioOutput& operator=(const TAudioOutput&) = delete;

  bool IsOpen() const { return FDevice != 0; }
  int Frequency() const { return FFrequency; }
  static constexpr int Channels = 2;

  void Attach(TPlaybackChannel* channel);
  void Detach(TPlaybackChannel* channel);

  // Runs `f` while the callback is held off, for changes the callback must see whole.
  template <typename F>
  void Locked(F&& f) {
    if (FDevice) SDL_LockAudioDevice(FDevice);
    f();
    if (FDevice) SDL_UnlockAudioDevice(FDevice);
  }

 private:
  static void Callback(void* self, Uint8* stream, int len);
  void Mix(int16_t* out, int frames);

  SDL_AudioDeviceID FDevice = 0;
  int FFrequency;
  bool FSubsystemStarted = false;
  std::vector<TPlaybackChannel*> FChannels;  // changed only with the callback held off
  std::vector<int16_t> FMixBuffer;
};
