// The seam between the sound output and what it plays: a render source gives frames when
// the output asks, and a render target is what a source attaches itself to. The output
// (TAudioOutput) and a playing channel (TPlaybackChannel) know each other only through
// these, so the engine can be driven by a test that renders blocks itself, with no device.
//
// Threads: Render on the output's audio thread only; every other call on the UI thread,
// except where noted.
#pragma once

#include <cstdint>

class TRenderSource {
 public:
  virtual ~TRenderSource() = default;

  // Writes the next `frames` frames of 16-bit interleaved stereo into `out`, which holds
  // silence, and returns how many it wrote; the rest stays silent. Audio thread: takes no
  // lock of ours, allocates nothing, does no I/O, never waits.
  virtual int Render(int16_t* out, int frames) noexcept = 0;
  // The target is going away: Render is not called again and the source must not touch
  // the target any more.
  virtual void OutputGone() noexcept = 0;
};

class TRenderTarget {
 public:
  virtual ~TRenderTarget() = default;

  // Frames per second the target renders at.
  virtual int Frequency() const = 0;
  // After Attach, Render may be called at any moment; after Detach it is not called any
  // more and no call is under way. Attach may throw (nothing is attached then).
  virtual void Attach(TRenderSource* source) = 0;
  virtual void Detach(TRenderSource* source) noexcept = 0;
  // While held (see TRenderHold), no Render is under way or begins: for changes a source
  // must see whole. Any thread; not from inside Render.
  virtual void HoldRender() noexcept = 0;
  virtual void ReleaseRender() noexcept = 0;
};

// Holds a target's rendering off for a scope, and lets it go however the scope is left.
class TRenderHold {
 public:
  explicit TRenderHold(TRenderTarget& target) : FTarget(target) { FTarget.HoldRender(); }
  ~TRenderHold() { FTarget.ReleaseRender(); }
  TRenderHold(const TRenderHold&) = delete;
  TRenderHold& operator=(const TRenderHold&) = delete;

 private:
  TRenderTarget& FTarget;
};
