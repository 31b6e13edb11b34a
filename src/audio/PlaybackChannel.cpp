#include "audio/PlaybackChannel.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "audio/AudioLibrary.h"
#include "audio/AudioOutput.h"
#include "audio/TempoStream.h"

namespace {

// Decoded ahead of the output: about 46 ms at 44.1 kHz, so a tempo or pitch change is
// heard quickly, yet enough to ride out a busy moment of the decoding thread.
constexpr int BufferedFrames = 2048;
constexpr int ChunkFrames = 256;

TAudioOutput* RequireOutput() {
  TAudioOutput* output = AudioGetOutput();
  if (!output || !output->IsOpen()) throw EAudioError(AUDIO_ERROR_INIT);
  return output;
}

}  // namespace

TPlaybackChannel::TPlaybackChannel(TAudioStreamPtr source, TSoundQuality quality)
    : FOutput(RequireOutput()),
      FTempo(std::make_unique<TTempoStream>(std::move(source), FOutput->Frequency(), quality)),
      FLength(FTempo->GetLength()),
      FBytesPerFrame(FTempo->Source().BytesPerFrame()),
      FRingAudio(static_cast<size_t>(RingFrames) * 2),
      FRingPos(static_cast<size_t>(RingFrames)) {
  FTempo->SetEndSync([this] { FEndPending = true; });
  FOutput->Attach(this);
  FThread = std::thread([this] { Run(); });
}

TPlaybackChannel::~TPlaybackChannel() {
  {
    std::lock_guard<std::mutex> lock(FOutputLock);
    if (FOutput) FOutput->Detach(this);
    FOutput = nullptr;
  }
  FQuit = true;
  Wake();
  FThread.join();
}

template <typename F>
void TPlaybackChannel::WithOutputHeld(F&& f) {
  std::lock_guard<std::mutex> lock(FOutputLock);
  if (FOutput)
    FOutput->Locked(f);
  else
    f();
}

void TPlaybackChannel::OutputGone() {
  std::lock_guard<std::mutex> lock(FOutputLock);
  FOutput = nullptr;
  FState = caStopped;
}

int64_t TPlaybackChannel::Seconds2Bytes(double seconds) const {
  return FTempo->Source().Seconds2Bytes(seconds);
}

double TPlaybackChannel::Bytes2Seconds(int64_t bytes) const {
  return FTempo->Source().Bytes2Seconds(bytes);
}

bool TPlaybackChannel::Play() {
  {
    std::lock_guard<std::mutex> lock(FOutputLock);
    if (!FOutput) return false;
  }
  FState = caPlaying;
  Wake();
  return true;
}

bool TPlaybackChannel::Pause() {
  int expected = caPlaying;
  return FState.compare_exchange_strong(expected, caPaused);
}

int64_t TPlaybackChannel::GetPosition() const {
  return FHeardFrame.load() * FBytesPerFrame;
}

bool TPlaybackChannel::SetPosition(int64_t bytes) {
  if (bytes < 0 || bytes > FLength) return false;
  std::lock_guard<std::mutex> stream(FStreamLock);
  if (!FTempo->SetPosition(bytes)) return false;
  // What is buffered belongs to the old position: drop it with the output held off, so
  // the next thing heard is the new position.
  WithOutputHeld([&] {
    FRead = FWrite.load();
    FHeardFrame = bytes / FBytesPerFrame;
    FSourceDrained = false;
    FPosSyncHit = -1;
  });
  Wake();
  return true;
}

void TPlaybackChannel::SetTempo(float percent) {
  FTempo->SetTempo(percent);
}

void TPlaybackChannel::SetPitch(float semitones) {
  FTempo->SetPitch(semitones);
}

void TPlaybackChannel::SetQuality(TSoundQuality quality) {
  FTempo->SetQuality(quality);
}

uint32_t TPlaybackChannel::SetSync(TSyncType type, int64_t param, TSyncProc proc) {
  std::lock_guard<std::mutex> lock(FSyncLock);
  const uint32_t handle = FNextHandle++;
  FSyncs.push_back({handle, type, param / FBytesPerFrame, std::move(proc)});
  if (type == SYNC_POS) PublishPosSyncs();
  return handle;
}

bool TPlaybackChannel::RemoveSync(uint32_t sync) {
  std::lock_guard<std::mutex> lock(FSyncLock);
  const auto it =
      std::find_if(FSyncs.begin(), FSyncs.end(), [&](const TSync& s) { return s.Handle == sync; });
  if (it == FSyncs.end()) return false;
  const bool pos = it->Type == SYNC_POS;
  FSyncs.erase(it);
  if (pos) PublishPosSyncs();
  return true;
}

void TPlaybackChannel::PublishPosSyncs() {
  std::array<int64_t, MaxPosSyncs> frames{};
  int count = 0;
  for (const TSync& s : FSyncs)
    if (s.Type == SYNC_POS && count < MaxPosSyncs) frames[static_cast<size_t>(count++)] = s.Frame;
  WithOutputHeld([&] {
    FPosSyncFrames = frames;
    FPosSyncCount = count;
  });
}

void TPlaybackChannel::Wake() {
  {
    std::lock_guard<std::mutex> lock(FWakeLock);
    FWakeFlag = true;
  }
  FWakeSignal.notify_one();
}

void TPlaybackChannel::Run() {
  while (!FQuit) {
    {
      std::unique_lock<std::mutex> lock(FWakeLock);
      FWakeSignal.wait_for(lock, std::chrono::milliseconds(4), [this] { return FWakeFlag; });
      FWakeFlag = false;
    }
    if (FQuit) break;
    RunPendingSyncs();
    Fill();
  }
}

void TPlaybackChannel::Fill() {
  std::lock_guard<std::mutex> stream(FStreamLock);
  const int channels = FTempo->Channels();
  int16_t processed[ChunkFrames * 2];
  while (!FQuit && FTempo->IsActive()) {
    const uint64_t w = FWrite.load(std::memory_order_relaxed);
    const uint64_t r = FRead.load(std::memory_order_acquire);
    if (w - r + ChunkFrames > BufferedFrames) break;
    const double before = static_cast<double>(FTempo->GetPosition() / FBytesPerFrame);
    const int frames = FTempo->GetData(processed, ChunkFrames * channels * 2) / (channels * 2);
    const double after = static_cast<double>(FTempo->GetPosition() / FBytesPerFrame);
    for (int i = 0; i < frames; ++i) {
      const int16_t left = processed[i * channels];
      const int16_t right = channels == 2 ? processed[i * channels + 1] : left;
      const size_t at = static_cast<size_t>((w + static_cast<uint64_t>(i)) & (RingFrames - 1));
      FRingAudio[at * 2] = left;
      FRingAudio[at * 2 + 1] = right;
      FRingPos[at] = static_cast<int64_t>(before + (after - before) * (i + 1) / frames);
    }
    FWrite.store(w + static_cast<uint64_t>(frames), std::memory_order_release);
    if (!FTempo->IsActive()) FSourceDrained = true;
  }
}

void TPlaybackChannel::Render(int16_t* out, int frames) {
  if (FState.load(std::memory_order_acquire) != caPlaying ||
      FPosSyncHit.load(std::memory_order_acquire) >= 0)
    return;
  const uint64_t r = FRead.load(std::memory_order_relaxed);
  const uint64_t w = FWrite.load(std::memory_order_acquire);
  const int available = static_cast<int>(std::min<uint64_t>(w - r, static_cast<uint64_t>(frames)));
  int64_t heard = FHeardFrame.load(std::memory_order_relaxed);
  int done = 0;
  int64_t crossed = -1;
  while (done < available) {
    const size_t at = static_cast<size_t>((r + static_cast<uint64_t>(done)) & (RingFrames - 1));
    out[done * 2] = FRingAudio[at * 2];
    out[done * 2 + 1] = FRingAudio[at * 2 + 1];
    const int64_t next = FRingPos[at];
    ++done;
    for (int s = 0; s < FPosSyncCount; ++s) {
      const int64_t target = FPosSyncFrames[static_cast<size_t>(s)];
      if (heard < target && next >= target) crossed = target;
    }
    heard = next;
    if (crossed >= 0) break;
  }
  FRead.store(r + static_cast<uint64_t>(done), std::memory_order_release);
  FHeardFrame.store(heard, std::memory_order_release);
  if (crossed >= 0) {
    FPosSyncHit = crossed;
  } else if (done == 0 && FSourceDrained.load(std::memory_order_acquire)) {
    int expected = caPlaying;
    FState.compare_exchange_strong(expected, caStopped);
  }
  // The decoding thread polls every few ms as well; a missed signal costs nothing.
  FWakeSignal.notify_one();
}

void TPlaybackChannel::RunPendingSyncs() {
  std::vector<std::pair<uint32_t, TSyncProc>> due;
  int64_t hit = FPosSyncHit.load();
  {
    std::lock_guard<std::mutex> lock(FSyncLock);
    const bool ended = FEndPending.exchange(false);
    for (const TSync& s : FSyncs) {
      if ((s.Type == SYNC_POS && hit >= 0 && s.Frame == hit) || (s.Type == SYNC_END && ended))
        due.emplace_back(s.Handle, s.Proc);
    }
  }
  // Outside the lock: a callback may remove its own sync or pause the channel.
  for (auto& [handle, proc] : due) proc(handle);
  // Let the output go on (a seek in between has already cleared it).
  if (hit >= 0) FPosSyncHit.compare_exchange_strong(hit, -1);
}
