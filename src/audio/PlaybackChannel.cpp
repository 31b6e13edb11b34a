#include "audio/PlaybackChannel.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "audio/TempoStream.h"

// Locks, always taken in this order: FSyncRunLock, FSyncLock, FOutputLock, the output's
// render hold, FSeekLock. Render takes none of them.

namespace {

constexpr int ChunkFrames = 256;
static_assert(TPlaybackChannel::AheadFrames + ChunkFrames <= 4096);

TRenderTarget* RequireOutput(TRenderTarget* output) {
  if (!output) throw EAudioError(AUDIO_ERROR_INIT);
  return output;
}

}  // namespace

TPlaybackChannel::TPlaybackChannel(TAudioStreamPtr source, TRenderTarget* output,
                                   TSoundQuality quality)
    : FOutput(RequireOutput(output)),
      FTempo(std::make_unique<TTempoStream>(std::move(source), FOutput->Frequency(), quality)),
      FLength(FTempo->GetLength()),
      FBytesPerFrame(FTempo->Source().BytesPerFrame()),
      FRingAudio(static_cast<size_t>(RingFrames) * 2),
      FRingPos(static_cast<size_t>(RingFrames)),
      FOutputRate(FOutput->Frequency()) {
  FTempo->SetEndSync([this] {
    FEndPending = true;
    FDecodedLength = FTempo->Source().DecodedLength();
  });
  FThread = std::thread([this] { Run(); });
  // Registered last: the output must never hold a channel that failed to come up.
  try {
    FOutput->Attach(this);
  } catch (...) {
    FQuit = true;
    Wake();
    FThread.join();
    throw;
  }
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
  if (FOutput) {
    TRenderHold hold(*FOutput);
    f();
  } else {
    f();
  }
}

void TPlaybackChannel::OutputGone() noexcept {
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

double TPlaybackChannel::GetRenderedSeconds() const {
  return static_cast<double>(FRenderedFrames.load()) / FOutputRate;
}

bool TPlaybackChannel::SetPosition(int64_t bytes) {
  if (bytes < 0 || bytes > FLength) return false;
  const int64_t frame = bytes / FBytesPerFrame;
  // Only asked for here: the decoder may be busy for a while (a SoundFont loading after
  // a MIDI seek), and the caller must not wait for it.
  std::lock_guard<std::recursive_mutex> run(FSyncRunLock);
  WithOutputHeld([&] {
    {
      std::lock_guard<std::mutex> lock(FSeekLock);
      FSeekTarget = frame;
      ++FSeekSerial;
    }
    FSeekPending = true;
    FRead = FWrite.load();
    FHeardFrame = frame;
    FSourceDrained = false;
    FPosSyncHit = -1;
  });
  Wake();
  return true;
}

uint64_t TPlaybackChannel::SeekSerial() {
  std::lock_guard<std::mutex> lock(FSeekLock);
  return FSeekSerial;
}

void TPlaybackChannel::ApplyPendingSeek() {
  if (!FSeekPending) return;
  int64_t target = 0;
  uint64_t serial = 0;
  {
    std::lock_guard<std::mutex> lock(FSeekLock);
    target = FSeekTarget;
    serial = FSeekSerial;
  }
  const bool reached = FTempo->SetPosition(target * FBytesPerFrame);
  if (!reached) FDecodedLength = FTempo->Source().DecodedLength();
  // An end reported by decoding that was running when the seek came is stale.
  FEndPending = false;
  WithOutputHeld([&] {
    std::lock_guard<std::mutex> lock(FSeekLock);
    if (serial != FSeekSerial) return;  // a newer seek came meanwhile: the next round
    // Whatever was decoded since the seek was asked belongs to the old position.
    FRead = FWrite.load();
    FSourceDrained = false;
    if (!reached) FHeardFrame = FTempo->GetPosition() / FBytesPerFrame;
    FSeekPending = false;
  });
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
  // Waits for callbacks under way, so none fires after this returns.
  std::lock_guard<std::recursive_mutex> run(FSyncRunLock);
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
      // Render's signal comes without the lock and may be missed: the wait is short.
      FWakeSignal.wait_for(lock, std::chrono::milliseconds(4),
                           [this] { return FWakeFlag || FRoomFlag.exchange(false); });
      FWakeFlag = false;
    }
    if (FQuit) break;
    ApplyPendingSeek();
    RunPendingSyncs();
    Fill();
  }
}

void TPlaybackChannel::Fill() {
  const int channels = FTempo->Channels();
  int16_t processed[ChunkFrames * 2];
  while (!FQuit && !FSeekPending && FState == caPlaying && FTempo->IsActive()) {
    const uint64_t w = FWrite.load(std::memory_order_relaxed);
    const uint64_t r = FRead.load(std::memory_order_acquire);
    if (w - r + ChunkFrames > AheadFrames) break;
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

int TPlaybackChannel::Render(int16_t* out, int frames) noexcept {
  if (FState.load(std::memory_order_acquire) != caPlaying ||
      FPosSyncHit.load(std::memory_order_acquire) >= 0 ||
      FSeekPending.load(std::memory_order_acquire))
    return 0;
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
    if (crossed >= 0) {
      // The frame that crossed stands for the sync's own position.
      heard = crossed;
      break;
    }
  }
  FRead.store(r + static_cast<uint64_t>(done), std::memory_order_release);
  FHeardFrame.store(heard, std::memory_order_release);
  FRenderedFrames.fetch_add(done, std::memory_order_relaxed);
  if (crossed >= 0) {
    FPosSyncHit = crossed;
  } else if (done == 0 && FSourceDrained.load(std::memory_order_acquire)) {
    int expected = caPlaying;
    FState.compare_exchange_strong(expected, caStopped);
  }
  // Room was made: the decoding thread may go on.
  FRoomFlag.store(true, std::memory_order_relaxed);
  FWakeSignal.notify_one();
  return done;
}

void TPlaybackChannel::RunPendingSyncs() {
  std::lock_guard<std::recursive_mutex> run(FSyncRunLock);
  // A seek asked for since: what fired belongs to the position left behind (the seek
  // clears the crossing; the next round clears the end).
  if (FSeekPending) return;
  int64_t hit = FPosSyncHit.load();
  const bool ended = std::exchange(FEndPending, false);
  if (hit < 0 && !ended) return;
  const uint64_t serial = SeekSerial();
  std::vector<uint32_t> due;
  {
    std::lock_guard<std::mutex> lock(FSyncLock);
    for (const TSync& s : FSyncs)
      if ((s.Type == SYNC_POS && hit >= 0 && s.Frame == hit) || (s.Type == SYNC_END && ended))
        due.push_back(s.Handle);
  }
  for (const uint32_t handle : due) {
    // A callback that sought makes the rest stale.
    if (SeekSerial() != serial) return;
    TSyncProc proc;
    {
      std::lock_guard<std::mutex> lock(FSyncLock);
      const auto it = std::find_if(FSyncs.begin(), FSyncs.end(),
                                   [&](const TSync& s) { return s.Handle == handle; });
      if (it == FSyncs.end()) continue;  // removed by an earlier callback
      proc = it->Proc;
    }
    // Outside FSyncLock: a callback may remove its own sync or pause the channel.
    proc(handle);
  }
  // Let the output go on.
  if (hit >= 0) FPosSyncHit.compare_exchange_strong(hit, -1);
}
