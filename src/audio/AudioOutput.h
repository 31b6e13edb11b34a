// The sound output: one SDL audio device, 16-bit stereo at a fixed rate, mixing the
// render sources (playing channels) attached to it.
//
// Threads: construction, destruction, Attach and Detach on the UI thread; HoldRender and
// ReleaseRender on any thread. The device's callback runs on SDL's audio thread and only
// calls the sources' Render: it never waits for file I/O.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/RenderSource.h"

class TAudioOutput : public TRenderTarget {
 public:
  // Opens the default device; IsOpen() tells whether that worked.
  explicit TAudioOutput(int frequency);
  ~TAudioOutput() override;
  TAudioOutput(const TAudioOutput&) = delete;
  TAudioOutput& operator=(const TAudioOutput&) = delete;

  bool IsOpen() const { return FDevice != 0; }
  int Frequency() const override { return FFrequency; }
  static constexpr int Channels = 2;

  void Attach(TRenderSource* source) override;
  void Detach(TRenderSource* source) noexcept override;
  // SDL's device lock: the callback is not running while it is held.
  void HoldRender() noexcept override;
  void ReleaseRender() noexcept override;

 private:
  static void Callback(void* self, uint8_t* stream, int len);
  void Mix(int16_t* out, int frames) noexcept;

  uint32_t FDevice = 0;  // SDL_AudioDeviceID
  int FFrequency;
  bool FSubsystemStarted = false;
  std::vector<TRenderSource*> FSources;  // changed only with rendering held off
  std::vector<int16_t> FMixBuffer;
};
