/*
 * A render target without a device: sources join through Attach and leave through Detach, and the
 * test pulls sound itself through Render, Take or Close. Every access to the source list holds the
 * recursive mutex FHold, which HoldRender also takes, so a thread holding it can still render.
 */
#include "support/ManualOutput.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

TManualOutput::~TManualOutput() {
  Close();
}

void TManualOutput::Attach(TRenderSource* source) {
  std::lock_guard<std::recursive_mutex> hold(FHold);
  if (FFailAttach) {
    FFailAttach = false;
    throw std::runtime_error("attach refused");
  }
  FSources.push_back(source);
}

void TManualOutput::Detach(TRenderSource* source) noexcept {
  std::lock_guard<std::recursive_mutex> hold(FHold);
  FSources.erase(std::remove(FSources.begin(), FSources.end(), source), FSources.end());
}

size_t TManualOutput::Attached() {
  std::lock_guard<std::recursive_mutex> hold(FHold);
  return FSources.size();
}

int TManualOutput::Render(int16_t* out, int frames) {
  std::lock_guard<std::recursive_mutex> hold(FHold);
  // Silence is the base, so with no sources the block stays zeroed and 0 frames are reported.
  std::fill(out, out + frames * 2, int16_t{0});
  int most = 0;
  std::vector<int16_t> mix(static_cast<size_t>(frames) * 2);
  for (TRenderSource* s : FSources) {
    std::fill(mix.begin(), mix.end(), int16_t{0});
    most = std::max(most, s->Render(mix.data(), frames));
    // Each source's block is summed into out with saturation; for example, 30000 + 10000 gives
    // 32767.
    for (size_t i = 0; i < mix.size(); ++i)
      out[i] = static_cast<int16_t>(std::clamp(out[i] + mix[i], -32768, 32767));
  }
  return most;
}

std::vector<int16_t> TManualOutput::Take(int64_t frames, std::chrono::milliseconds limit) {
  std::vector<int16_t> taken;
  taken.reserve(static_cast<size_t>(frames) * 2);
  int16_t block[512 * 2];
  auto until = std::chrono::steady_clock::now() + limit;
  // The deadline is renewed after every block that gives audio, so `limit` only bounds a stretch
  // with no audio, not the whole take.
  while (static_cast<int64_t>(taken.size()) / 2 < frames) {
    const int want =
        static_cast<int>(std::min<int64_t>(512, frames - static_cast<int64_t>(taken.size()) / 2));
    const int got = Render(block, want);
    taken.insert(taken.end(), block, block + got * 2);
    if (got > 0) {
      until = std::chrono::steady_clock::now() + limit;
    } else {
      if (std::chrono::steady_clock::now() > until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return taken;
}

void TManualOutput::Close() {
  std::vector<TRenderSource*> sources;
  {
    std::lock_guard<std::recursive_mutex> hold(FHold);
    // The list is swapped out under the lock and the sources are told outside it, so OutputGone
    // may call Detach without changing the list being walked.
    sources.swap(FSources);
  }
  for (TRenderSource* s : sources) s->OutputGone();
}
