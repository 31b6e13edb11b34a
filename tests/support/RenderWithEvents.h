// A window's preview on the render seam: the test renders the output block by block, as
// the sound card's callback would, and runs the window's pending events between blocks, as
// its event loop would, so that the player's queued ends reach the controller. What plays
// is judged by the frames rendered, never by the clock; the limit only ends a test whose
// condition never comes. GUI tests only, on the UI thread.
#pragma once

#include <QCoreApplication>
#include <chrono>
#include <cstdint>
#include <thread>

#include "support/ManualOutput.h"

template <typename Pred>
bool RenderWithEvents(TManualOutput& output, Pred done,
                      std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  int16_t block[512 * 2];
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    const int got = output.Render(block, 512);
    QCoreApplication::processEvents();
    // Nothing to play (paused, or the decoding thread behind): leave it the core a moment.
    if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
