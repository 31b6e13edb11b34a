#include "audio/PlaybackChannel.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "audio/TempoStream.h"

// Locks, always taken in this order: FSyncRunLock, FSyncLock, FOutputLock, the output's
// render hold, FSeekLock. Render takes none of them.

namespace {

constexpr int ChunkFrames = 256;
// A change is aimed to come in this far after what was rendered when the thread took it
// up: on an idle machine the thread decodes it in a few milliseconds, so it is heard
// about as soon as the output's own block lets it. Where decoding takes longer, the new
// audio comes in wherever Render has got to by then.
constexpr double LeadSeconds = 0.03;
// The slowest tempo over the fastest: how much more new audio than old a span of the
// source can take.
constexpr int MostFramesPerFrame = 3;
// A loop this short keeps its decoded source from its begin, so that each pass starts
// again without decoding it anew; a longer one seeks back at each pass.
constexpr double KeptLoopSeconds = 60;

TRenderTarget* RequireOutput(TRenderTarget* output) {
  if (!output) throw EAudioError(AUDIO_ERROR_INIT);
  return output;
}

uint64_t RingLength(int frames) {
  uint64_t length = 1;
  while (length < static_cast<uint64_t>(frames)) length <<= 1;
  return length;
}

// The decoding thread renders what is heard next and sleeps whenever it is far enough
// ahead, so a priority above the programs that keep a machine busy costs them little
// and keeps it from waiting behind them. Below nice 0 needs root or a raised
// RLIMIT_NICE; refused, the thread plays at normal priority, which the audio decoded
// ahead carries through all but the busiest machines.
bool RaiseThreadPriority() {
  constexpr int Wanted = -10;
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  if (setpriority(PRIO_PROCESS, tid, Wanted) == 0) return true;
  rlimit limit{};
  if (getrlimit(RLIMIT_NICE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  // The limit allows nice values down to 20 - rlim_cur.
  const int lowest = 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40));
  return lowest < 0 && setpriority(PRIO_PROCESS, tid, std::max(lowest, Wanted)) == 0;
}

}  // namespace

TPlaybackChannel::TPlaybackChannel(TAudioStreamPtr source, TRenderTarget* output,
                                   TSoundQuality quality)
    : FOutput(RequireOutput(output)),
      FTempo(std::make_unique<TTempoStream>(std::move(source), FOutput->Frequency(), quality)),
      FLength(FTempo->GetLength()),
      FBytesPerFrame(FTempo->Source().BytesPerFrame()),
      FAheadFrames(static_cast<int>(AheadSeconds * FOutput->Frequency())),
      FOutputRate(FOutput->Frequency()),
      FLeadFrames(static_cast<int>(LeadSeconds * FOutputRate)),
      FMaxLeadFrames(static_cast<int>(ChangeSeconds * FOutputRate)),
      FCrossfadeFrames(std::max(1, static_cast<int>(CrossfadeSeconds * FOutputRate))) {
  // Room for what is decoded ahead, a chunk over it and a crossfade laid over that.
  const uint64_t ring = RingLength(FAheadFrames + 2 * ChunkFrames + FCrossfadeFrames);
  FRingMask = ring - 1;
  FRingAudio.resize(ring * 2);
  FRingPos.resize(ring);
  FRingPass.resize(ring);
  FRingAt.resize(ring);
  // A change's new audio: where Render may have got to meanwhile, at the slowest tempo,
  // the crossfade and a margin.
  FBlock.resize(static_cast<size_t>(
      (MostFramesPerFrame * FMaxLeadFrames + FCrossfadeFrames + 2 * ChunkFrames) *
      FTempo->Channels()));
  FMarks.resize(FBlock.size() / static_cast<size_t>(FTempo->Channels()));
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
  FPriming = true;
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
  Seek(bytes / FBytesPerFrame, nullptr, nullptr);
  return true;
}

bool TPlaybackChannel::StartLoop(int64_t beginBytes, int64_t endBytes, const TLoopOptions& options,
                                 TLoopPassProc onPass) {
  const int64_t begin = beginBytes / FBytesPerFrame;
  const int64_t end = std::min(endBytes, FLength) / FBytesPerFrame;
  if (beginBytes < 0 || begin >= end) return false;
  const TLoopStart loop{begin, end, options};
  Seek(begin, &loop, std::move(onPass));
  return true;
}

void TPlaybackChannel::StopLoop() {
  if (FLooping) Seek(FHeardFrame.load(), nullptr, nullptr);
}

void TPlaybackChannel::SetLoopOptions(const TLoopOptions& options) {
  {
    std::lock_guard<std::mutex> lock(FSeekLock);
    FLoopOptions = options;
    FLoopOptionsPending = true;
  }
  if (FLooping) AskForChange();
}

void TPlaybackChannel::SetLoopSpan(int64_t beginBytes, int64_t endBytes) {
  const int64_t begin = beginBytes / FBytesPerFrame;
  const int64_t end = std::min(endBytes, FLength) / FBytesPerFrame;
  if (beginBytes < 0 || begin >= end) return;
  {
    std::lock_guard<std::mutex> lock(FSeekLock);
    FLoopSpanBegin = begin;
    FLoopSpanEnd = end;
    FLoopSpanPending = true;
  }
  if (FLooping) AskForChange();
}

void TPlaybackChannel::Seek(int64_t frame, const TLoopStart* loop, TLoopPassProc onPass) {
  // Only asked for here: the decoder may be busy for a while (a SoundFont loading after
  // a MIDI seek), and the caller must not wait for it.
  std::lock_guard<std::recursive_mutex> run(FSyncRunLock);
  {
    std::lock_guard<std::mutex> lock(FSyncLock);
    FPassProc = std::move(onPass);
  }
  WithOutputHeld([&] {
    {
      std::lock_guard<std::mutex> lock(FSeekLock);
      // Where the listener was before the first of the seeks not yet carried out: a seek
      // past what the file really holds goes back there.
      if (!FSeekPending) FHeardBeforeSeek = FHeardFrame.load();
      FSeekTarget = frame;
      ++FSeekSerial;
      // Decoding starts anew there, with the settings in force.
      FChangePending = false;
      FNextBarrier = NoBarrier;
      FBarrier = NoBarrier;
      FLoopPending = loop != nullptr;
      if (loop) {
        FLoopStart = *loop;
        FLoopOptions = loop->Options;
        FLoopOptionsPending = false;
        FLoopSpanPending = false;
      }
    }
    FLooping = loop != nullptr;
    FPassHeard = 0;
    FSeekPending = true;
    FRead = FWrite.load();
    FHeardFrame = frame;
    FSourceDrained = false;
    FPosSyncHit = -1;
    FPriming = true;
  });
  Wake();
}

uint64_t TPlaybackChannel::SeekSerial() {
  std::lock_guard<std::mutex> lock(FSeekLock);
  return FSeekSerial;
}

void TPlaybackChannel::ApplyPendingSeek() {
  if (!FSeekPending) return;
  int64_t target = 0;
  int64_t before = 0;
  uint64_t serial = 0;
  bool loop = false;
  TLoopStart start{};
  {
    std::lock_guard<std::mutex> lock(FSeekLock);
    target = FSeekTarget;
    before = FHeardBeforeSeek;
    serial = FSeekSerial;
    loop = FLoopPending;
    start = FLoopStart;
  }
  const bool reached = FTempo->SetPosition(target * FBytesPerFrame);
  if (!reached) {
    // Decoding had run ahead of what was heard, and what it queued is gone with the seek:
    // playing goes on from where the listener was, which decoded before.
    FTempo->SetPosition(before * FBytesPerFrame);
  }
  FLoop.reset();
  FPassTold = 0;
  if (loop && reached) {
    FLoop = std::make_unique<TSectionLoop>(*FTempo, start.Begin, start.End, start.Options);
    FLoop->Start();
  } else if (loop) {
    FLooping = false;  // its begin lies past what the file really holds: it plays on
  }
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
  // Told once the position is back, so that whoever learns of the end meets it there.
  if (!reached) FDecodedLength = FTempo->Source().DecodedLength();
}

void TPlaybackChannel::SetTempo(float percent) {
  if (FTempo->GetTempo() == percent) return;
  FTempo->SetTempo(percent);
  AskForChange();
}

void TPlaybackChannel::SetPitch(float semitones) {
  if (FTempo->GetPitch() == semitones) return;
  FTempo->SetPitch(semitones);
  AskForChange();
}

void TPlaybackChannel::SetQuality(TSoundQuality quality) {
  if (FTempo->GetQuality() == quality) return;
  FTempo->SetQuality(quality);
  AskForChange();
}

void TPlaybackChannel::SetListen(const TListenSettings& settings) {
  if (FTempo->GetListen() == settings) return;
  FTempo->SetListen(settings);
  AskForChange();
}

bool TPlaybackChannel::PlaysAsMono() const {
  return FTempo->PlaysAsMono();
}

void TPlaybackChannel::AskForChange() {
  WithOutputHeld([&] {
    std::lock_guard<std::mutex> lock(FSeekLock);
    // One asked before and not taken up yet takes this one along.
    if (FChangePending) return;
    // Render plays on with the old audio while the thread decodes the change, up to
    // ChangeSeconds; paused or stopped, none of it is to be heard any more.
    const uint64_t read = FRead.load();
    const uint64_t barrier =
        read + (FState == caPlaying ? static_cast<uint64_t>(FMaxLeadFrames) : 0);
    FNextBarrier = barrier;
    FBarrier = std::min(FBarrier.load(), barrier);
    FChangePending = true;
  });
  Wake();
}

double TPlaybackChannel::GetSecondsAhead() const {
  // The read position first: the write position never goes back behind it.
  const uint64_t r = FRead.load(std::memory_order_acquire);
  const uint64_t w = FWrite.load(std::memory_order_acquire);
  return w > r ? static_cast<double>(w - r) / FOutputRate : 0;
}

TPlaybackHealth TPlaybackChannel::GetHealth() const {
  TPlaybackHealth health;
  health.Underruns = FUnderruns.load();
  health.HighEngineUnderruns = FHighUnderruns.load();
  health.MissedFrames = FMissedFrames.load();
  health.RaisedPriority = FRaisedPriority.load();
  return health;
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
  FRaisedPriority = RaiseThreadPriority();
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
    ApplyPendingChange();
    RunPendingSyncs();
    RunLoopPass();
    Fill();
  }
}

void TPlaybackChannel::ApplyPendingChange() {
  uint64_t barrier = 0;
  {
    std::lock_guard<std::mutex> lock(FSeekLock);
    if (!FChangePending || FSeekPending) return;
    FChangePending = false;
    barrier = FBarrier.load();
  }
  if (FLoop) {
    ApplyLoopChange(barrier);
    return;
  }
  const uint64_t w = FWrite.load(std::memory_order_relaxed);
  const uint64_t r = FRead.load(std::memory_order_acquire);
  // Where the new audio is meant to come in. With nothing decoded that far, the tempo
  // stream takes the change up in what it gives next.
  const uint64_t target = std::min({r + static_cast<uint64_t>(FLeadFrames), barrier, w});
  const int channels = FTempo->Channels();
  const int capacity = static_cast<int>(FBlock.size()) / channels;
  int frames = 0;
  double before = 0, after = 0;
  bool restarted = false;
  if (target < w) {
    const int64_t from = target > r ? FRingPos[static_cast<size_t>((target - 1) & FRingMask)]
                                    : FHeardFrame.load(std::memory_order_acquire);
    restarted = FTempo->RestartAt(from);
    before = after = static_cast<double>(from);
  }
  // New audio for the crossfade and a margin beyond where Render has got to; Render may
  // play on past the target meanwhile, and the new audio then comes in there.
  int need = FCrossfadeFrames + 2 * ChunkFrames;
  bool done = false;
  while (!done && !FQuit) {
    if (restarted) {
      need = std::min(need, capacity);
      while (frames < need) {
        const int got =
            FTempo->GetData(FBlock.data() + frames * channels, (need - frames) * channels * 2) /
            (channels * 2);
        if (got == 0) break;
        frames += got;
      }
      after = static_cast<double>(FTempo->GetPosition() / FBytesPerFrame);
    }
    WithOutputHeld([&] {
      std::lock_guard<std::mutex> lock(FSeekLock);
      done = true;
      if (FSeekPending) return;  // a seek came meanwhile: decoding starts anew there
      if (restarted) {
        const uint64_t cut = std::max(target, FRead.load(std::memory_order_relaxed));
        int skip = 0;
        if (cut > target && frames > 0 && after > before) {
          // The new frame that stands for the source where Render got to.
          const auto at = static_cast<double>(FRingPos[static_cast<size_t>((cut - 1) & FRingMask)]);
          skip = static_cast<int>(
              std::clamp<long>(std::lround((at - before) * frames / (after - before)), 0, frames));
        }
        if (frames - skip < FCrossfadeFrames + ChunkFrames && frames < capacity && frames == need) {
          // Render got further than the new audio reaches: decode on.
          need = skip + FCrossfadeFrames + 2 * ChunkFrames;
          done = false;
          return;
        }
        const int given = frames - skip;
        Store(cut, FBlock.data() + skip * channels, given,
              before + (after - before) * skip / std::max(frames, 1), after,
              static_cast<int>(std::min<uint64_t>({w - cut, static_cast<uint64_t>(given),
                                                   static_cast<uint64_t>(FCrossfadeFrames)})));
        FWrite.store(cut + static_cast<uint64_t>(given), std::memory_order_release);
        FSourceDrained = !FTempo->IsActive();
      }
      FBarrier = FChangePending ? FNextBarrier : NoBarrier;
    });
  }
}

void TPlaybackChannel::ApplyLoopChange(uint64_t barrier) {
  TLoopOptions options = FLoop->Options();
  {
    std::lock_guard<std::mutex> lock(FSeekLock);
    if (FLoopOptionsPending) options = FLoopOptions;
    FLoopOptionsPending = false;
    if (FLoopSpanPending) FLoop->SetSpan(FLoopSpanBegin, FLoopSpanEnd);
    FLoopSpanPending = false;
  }
  const int capacity = static_cast<int>(FMarks.size());
  const int need = std::min(capacity, FCrossfadeFrames + 2 * ChunkFrames);
  bool done = false;
  while (!done && !FQuit) {
    const uint64_t w = FWrite.load(std::memory_order_relaxed);
    const uint64_t r = FRead.load(std::memory_order_acquire);
    const uint64_t target = std::min({r + static_cast<uint64_t>(FLeadFrames), barrier, w});
    // The loop goes on from the frame where the new audio comes in, as if it had been
    // produced with the new settings from the start of that pass; with nothing decoded
    // ahead, from where it stands.
    TLoopFrame at = FLoop->Next();
    if (target < w) {
      const size_t slot = static_cast<size_t>(target & FRingMask);
      at.Pass = FRingPass[slot];
      at.At = FRingAt[slot];
      at.Source = target > r ? FRingPos[static_cast<size_t>((target - 1) & FRingMask)]
                             : FHeardFrame.load(std::memory_order_acquire);
    }
    FLoop->ResumeAt(at, options);
    const int frames = FLoop->Produce(FBlock.data(), need, FMarks.data());
    WithOutputHeld([&] {
      std::lock_guard<std::mutex> lock(FSeekLock);
      done = true;
      if (FSeekPending) return;  // a seek came meanwhile: decoding starts anew there
      if (FRead.load(std::memory_order_relaxed) > target) {
        // Render played on past where the new audio was to come in: again from there.
        done = false;
        return;
      }
      const int fade = static_cast<int>(std::min<uint64_t>(
          {w - target, static_cast<uint64_t>(frames), static_cast<uint64_t>(FCrossfadeFrames)}));
      Store(target, FBlock.data(), frames, 0, 0, fade, FMarks.data());
      FWrite.store(target + static_cast<uint64_t>(frames), std::memory_order_release);
      FSourceDrained = frames < need;
      FBarrier = FChangePending ? FNextBarrier : NoBarrier;
    });
  }
}

void TPlaybackChannel::Store(uint64_t at, const int16_t* block, int frames, double before,
                             double after, int fade, const TLoopFrame* marks) {
  const int channels = FTempo->Channels();
  for (int i = 0; i < frames; ++i) {
    double left = block[i * channels];
    double right = channels == 2 ? block[i * channels + 1] : left;
    const size_t slot = static_cast<size_t>((at + static_cast<uint64_t>(i)) & FRingMask);
    if (i < fade) {
      const double in = static_cast<double>(i + 1) / (fade + 1);
      left = in * left + (1 - in) * FRingAudio[slot * 2];
      right = in * right + (1 - in) * FRingAudio[slot * 2 + 1];
    }
    FRingAudio[slot * 2] = static_cast<int16_t>(std::lrint(left));
    FRingAudio[slot * 2 + 1] = static_cast<int16_t>(std::lrint(right));
    if (marks) {
      FRingPos[slot] = marks[i].Source;
      FRingPass[slot] = marks[i].Pass;
      FRingAt[slot] = marks[i].At;
    } else {
      FRingPos[slot] = static_cast<int64_t>(before + (after - before) * (i + 1) / frames);
      FRingPass[slot] = 0;
      FRingAt[slot] = 0;
    }
  }
}

void TPlaybackChannel::Fill() {
  const int channels = FTempo->Channels();
  while (!FQuit && !FSeekPending && !FChangePending && FState == caPlaying &&
         (FLoop ? !FSourceDrained : FTempo->IsActive())) {
    const uint64_t w = FWrite.load(std::memory_order_relaxed);
    const uint64_t r = FRead.load(std::memory_order_acquire);
    if (w - r + ChunkFrames > static_cast<uint64_t>(FAheadFrames)) break;
    if (FLoop) {
      const bool kept = static_cast<double>(FLoop->End() - FLoop->Begin()) <=
                        KeptLoopSeconds * FTempo->Source().SampleRate();
      // A pass may start a little before the begin (TSectionLoop::AlignSeconds).
      const auto margin =
          static_cast<int64_t>(2 * TSectionLoop::AlignSeconds * FTempo->Source().SampleRate());
      FTempo->KeepFrom(kept ? FLoop->Begin() - margin
                            : FHeardFrame.load(std::memory_order_acquire));
      const int frames = FLoop->Produce(FBlock.data(), ChunkFrames, FMarks.data());
      Store(w, FBlock.data(), frames, 0, 0, 0, FMarks.data());
      FWrite.store(w + static_cast<uint64_t>(frames), std::memory_order_release);
      if (frames < ChunkFrames) FSourceDrained = true;
      continue;
    }
    // What is heard from here on can be decoded again at a change.
    FTempo->KeepFrom(FHeardFrame.load(std::memory_order_acquire));
    const double before = static_cast<double>(FTempo->GetPosition() / FBytesPerFrame);
    const int frames = FTempo->GetData(FBlock.data(), ChunkFrames * channels * 2) / (channels * 2);
    const double after = static_cast<double>(FTempo->GetPosition() / FBytesPerFrame);
    Store(w, FBlock.data(), frames, before, after, 0);
    FWrite.store(w + static_cast<uint64_t>(frames), std::memory_order_release);
    if (!FTempo->IsActive()) FSourceDrained = true;
  }
}

int TPlaybackChannel::Render(int16_t* out, int frames) noexcept {
  if (FState.load(std::memory_order_acquire) != caPlaying ||
      FPosSyncHit.load(std::memory_order_acquire) >= 0 ||
      FSeekPending.load(std::memory_order_acquire)) {
    FShortBlock = false;
    return 0;
  }
  const uint64_t r = FRead.load(std::memory_order_relaxed);
  const uint64_t barrier = FBarrier.load(std::memory_order_acquire);
  const uint64_t w = std::min(FWrite.load(std::memory_order_acquire), barrier);
  // The end: decoded to the last frame, nothing waiting to be decoded again.
  const bool ended = FSourceDrained.load(std::memory_order_acquire) && barrier == NoBarrier;
  // Starting, and after a seek, two blocks gather first, so that the blocks after the
  // first do not come short while the engine gets going.
  const bool priming = FPriming.load(std::memory_order_relaxed);
  if (priming && w - r < 2 * static_cast<uint64_t>(frames) && !ended) {
    FShortBlock = false;
    return 0;
  }
  const int available = static_cast<int>(std::min<uint64_t>(w - r, static_cast<uint64_t>(frames)));
  int64_t heard = FHeardFrame.load(std::memory_order_relaxed);
  uint32_t pass = FPassHeard.load(std::memory_order_relaxed);
  int done = 0;
  int64_t crossed = -1;
  while (done < available) {
    const size_t at = static_cast<size_t>((r + static_cast<uint64_t>(done)) & FRingMask);
    out[done * 2] = FRingAudio[at * 2];
    out[done * 2 + 1] = FRingAudio[at * 2 + 1];
    pass = FRingPass[at];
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
  if (done > 0) FPassHeard.store(pass, std::memory_order_release);
  FRenderedFrames.fetch_add(done, std::memory_order_relaxed);
  if (crossed >= 0) {
    FPosSyncHit = crossed;
  } else if (done == 0 && ended) {
    int expected = caPlaying;
    FState.compare_exchange_strong(expected, caStopped);
  }
  // A block that came short while playing on is a gap the listener hears: the decoding
  // thread fell behind.
  if (priming && done > 0) FPriming.store(false, std::memory_order_relaxed);
  const bool gap = done < frames && crossed < 0 && !ended && !priming;
  if (gap) {
    if (!FShortBlock) {
      FUnderruns.fetch_add(1, std::memory_order_relaxed);
      if (FTempo->GetQuality() == sqHigh) FHighUnderruns.fetch_add(1, std::memory_order_relaxed);
    }
    FMissedFrames.fetch_add(frames - done, std::memory_order_relaxed);
  }
  FShortBlock = gap;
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
  // The end once it has played: a file that follows at once cuts nothing off.
  const bool ended = FEndPending && FSourceDrained &&
                     FRead.load(std::memory_order_acquire) == FWrite.load() &&
                     FBarrier.load() == NoBarrier;
  if (ended) FEndPending = false;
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

void TPlaybackChannel::RunLoopPass() {
  std::lock_guard<std::recursive_mutex> run(FSyncRunLock);
  // A seek asked for since ends the loop whose pass this was.
  if (FSeekPending || !FLoop) return;
  const uint32_t heard = FPassHeard.load(std::memory_order_acquire);
  if (heard <= FPassTold) return;
  TLoopPassProc proc;
  {
    std::lock_guard<std::mutex> lock(FSyncLock);
    proc = FPassProc;
  }
  // Every pass once and in order, also those a busy machine let Render play through
  // before this thread came round.
  while (FPassTold < heard) {
    ++FPassTold;
    if (proc) proc(FPassTold);
  }
}
