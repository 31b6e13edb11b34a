// A sound output without a device: the test renders each block itself, as SDL's callback
// would, so the engine is judged by the samples it gives and never by the clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/RenderSource.h"

class TManualOutput : public TRenderTarget {
 public:
  explicit TManualOutput(int frequency = 44100) : FFrequency(frequency) {}
  ~TManualOutput() override;

  int Frequency() const override { return FFrequency; }
  void Attach(TRenderSource* source) override;
  void Detach(TRenderSource* source) noexcept override;
  void HoldRender() noexcept override { FHold.lock(); }
  void ReleaseRender() noexcept override { FHold.unlock(); }

  // The next Attach throws, as a failing registration would.
  void FailNextAttach() { FFailAttach = true; }
  size_t Attached();

  // One block from every attached source, mixed; returns the most frames any source wrote.
  int Render(int16_t* out, int frames);
  // Renders until `frames` frames of audio came, in blocks of the device's size, giving the
  // decoding thread the time it needs (up to `limit`). Fewer come back only when the
  // sources stopped giving audio for that long (the end, a pause, the limit).
  std::vector<int16_t> Take(int64_t frames,
                            std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Renders blocks until `done()` holds or `limit` passes; returns the frames written.
  template <typename Pred>
  int64_t RenderUntil(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(30));

  // Tells the sources the output is closing, as the device's destructor does.
  void Close();

 private:
  int FFrequency;
  bool FFailAttach = false;
  std::recursive_mutex FHold;  // like SDL's device lock
  std::vector<TRenderSource*> FSources;
};

template <typename Pred>
int64_t TManualOutput::RenderUntil(Pred done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  int16_t block[512 * 2];
  int64_t written = 0;
  while (!done() && std::chrono::steady_clock::now() < until) {
    const int got = Render(block, 512);
    written += got;
    // Nothing yet: leave the decoding thread the core a moment.
    if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return written;
}
