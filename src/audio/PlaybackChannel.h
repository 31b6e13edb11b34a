// A playable tempo stream: decodes ahead on a thread of its own into a ring buffer that
// the output only reads through Render, and runs sync callbacks on that same thread.
//
// Decoding runs about AheadSeconds ahead of what is heard, so that a busy machine, which
// may leave the thread waiting for a core for hundreds of milliseconds, is not heard.
// A tempo, pitch or engine change does not wait for that audio to play out: at most
// ChangeSeconds of output after the change (less while the machine keeps up) the rest
// is decoded again with the new setting and crossfaded in over CrossfadeSeconds. Set
// before Play, a change reaches the very first frame. A seek never waits for the
// decoder: the thread carries it out, and Render gives nothing until it has. The thread
// asks for a raised priority and plays on at normal priority where that is refused.
// A loop (StartLoop) is produced by the same thread, pass after pass (TSectionLoop), so
// that its seams are decoded ahead like the rest and never wait for a callback.
//
// Threads: the public operations on the UI thread; Pause, RemoveSync and SetPosition also
// from sync callbacks; GetHealth, GetSecondsAhead and IsLooping on any thread. Render on the
// output's audio thread; OutputGone on the output's thread (the UI thread). Sync
// callbacks run on the channel's own thread, never the UI thread and never the output's;
// once RemoveSync has returned (outside a callback), that sync's callback is neither
// running nor called again.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/AudioStream.h"
#include "audio/ListenFilter.h"
#include "audio/PlaybackHealth.h"
#include "audio/RenderSource.h"
#include "audio/SectionLoop.h"
#include "audio/Stretcher.h"

class TTempoStream;

// What IsActive answers.
enum TChannelActivity : int { caStopped = 0, caPlaying = 1, caPaused = 3 };

enum TSyncType : int {
  SYNC_POS = 0,  // playback reached a byte position of the source
  SYNC_END = 2,  // the source was played to its end
};

using TSyncProc = std::function<void(uint32_t sync)>;
// A pass of a loop begins to be heard: its number, 1 for the first.
using TLoopPassProc = std::function<void(uint32_t pass)>;

class TPlaybackChannel : public TRenderSource {
 public:
  // Output decoded ahead of what was rendered, at most.
  static constexpr double AheadSeconds = 1.0;
  // Output rendered after a tempo, pitch or engine change before the new setting comes
  // in, at most, and the crossfade it comes in with.
  static constexpr double ChangeSeconds = 0.1;
  static constexpr double CrossfadeSeconds = 0.02;

  // Takes the decoding stream and plays it through `output`, which is used until the
  // channel is destroyed or the output calls OutputGone, with tempo and pitch changed by
  // the engine of `quality`. Throws EAudioError(AUDIO_ERROR_INIT) when `output` is null.
  TPlaybackChannel(TAudioStreamPtr source, TRenderTarget* output,
                   TSoundQuality quality = sqStandard);
  ~TPlaybackChannel() override;
  TPlaybackChannel(const TPlaybackChannel&) = delete;
  TPlaybackChannel& operator=(const TPlaybackChannel&) = delete;

  // Starts or resumes at the current position. False once the output is gone.
  bool Play();
  bool Pause();
  TChannelActivity IsActive() const { return static_cast<TChannelActivity>(FState.load()); }

  // Source bytes: the file's own time, whatever the tempo.
  int64_t GetLength() const { return FLength; }
  // Source bytes that really decode, once decoding met the end of the data clearly before
  // GetLength (a cut file: its end, or a seek refused past it); -1 until then.
  int64_t GetDecodedLength() const { return FDecodedLength.load(); }
  int64_t GetPosition() const;
  // Seconds of output rendered since the channel was made: at a tempo change, a span of
  // the file takes more or less than its own time.
  double GetRenderedSeconds() const;
  // False only for a position outside the source; a position the decoder then cannot
  // reach leaves playing where the decoder stands. Ends a loop.
  bool SetPosition(int64_t bytes);

  // Plays source bytes [begin, end) over and over from begin, with the options' gap and
  // count-in, until SetPosition, StartLoop or StopLoop; the end is clipped to the source.
  // `onPass` runs on the channel's thread as each pass begins to be heard (with its gap
  // or count-in, where it has one); after StopLoop, SetPosition or another StartLoop has
  // returned (outside a callback), it is neither running nor called again. False, and
  // nothing changes, for an empty or outside span.
  bool StartLoop(int64_t beginBytes, int64_t endBytes, const TLoopOptions& options,
                 TLoopPassProc onPass);
  // The loop's options, heard from the frames not yet played on (the pass heard keeps its
  // audio; a gap or count-in under way is planned anew).
  void SetLoopOptions(const TLoopOptions& options);
  // The loop's span for the passes not begun yet; the pass heard plays to its own end.
  // An empty span is ignored.
  void SetLoopSpan(int64_t beginBytes, int64_t endBytes);
  // Plays on from the frame heard, past the section's end; no pass is told any more.
  void StopLoop();
  bool IsLooping() const { return FLooping.load(); }
  int64_t Seconds2Bytes(double seconds) const;
  double Bytes2Seconds(int64_t bytes) const;

  void SetTempo(float percent);
  void SetPitch(float semitones);
  // The engine for tempo and pitch; a change is heard at once.
  void SetQuality(TSoundQuality quality);
  // Channel mode and band focus; a change is heard at once.
  void SetListen(const TListenSettings& settings);
  // A source of one channel: the channel modes leave it as it is.
  bool PlaysAsMono() const;

  // Returns a handle (never 0). A position sync fires each time playback crosses the
  // position, and the output stays silent until its callback has returned, so a pause
  // there lands exactly on it; the end sync fires once the source's last frame has
  // played. A seek drops whatever had not fired yet.
  uint32_t SetSync(TSyncType type, int64_t param, TSyncProc proc);
  bool RemoveSync(uint32_t sync);

  TPlaybackHealth GetHealth() const;
  // Seconds of output decoded ahead of what was rendered.
  double GetSecondsAhead() const;

  int Render(int16_t* out, int frames) noexcept override;
  void OutputGone() noexcept override;

 private:
  struct TSync {
    uint32_t Handle;
    TSyncType Type;
    int64_t Frame;
    TSyncProc Proc;
  };
  static constexpr int MaxPosSyncs = 8;
  static constexpr uint64_t NoBarrier = UINT64_MAX;

  void Run();
  void ApplyPendingSeek();
  // The tempo stream's settings changed: what is decoded ahead beyond the lead is to be
  // decoded again.
  void AskForChange();
  void ApplyPendingChange();
  void Fill();
  // A loop's change: the loop produced anew from where the change comes in.
  void ApplyLoopChange(uint64_t barrier);
  // A seek, and a loop to start there (null: none).
  struct TLoopStart {
    int64_t Begin, End;
    TLoopOptions Options;
  };
  void Seek(int64_t frame, const TLoopStart* loop, TLoopPassProc onPass);
  // Appends `frames` frames from the tempo stream's block, whose audio covers the source
  // from `before` to `after`, at ring frame `at`; the first `fade` of them crossfade in
  // over what the ring holds there. A loop's frames come with `marks` instead.
  void Store(uint64_t at, const int16_t* block, int frames, double before, double after, int fade,
             const TLoopFrame* marks = nullptr);
  // Tells the pass that began to be heard.
  void RunLoopPass();
  void RunPendingSyncs();
  void Wake();
  void PublishPosSyncs();
  uint64_t SeekSerial();
  template <typename F>
  void WithOutputHeld(F&& f);

  std::mutex FOutputLock;
  TRenderTarget* FOutput;

  // Owned by the channel's thread once constructed (SetTempo, SetPitch and SetListen
  // excepted).
  std::unique_ptr<TTempoStream> FTempo;
  int64_t FLength;
  int FBytesPerFrame;
  // The source was decoded to its end; the end sync fires once that has played. The
  // channel's thread only.
  bool FEndPending = false;
  std::atomic<int64_t> FDecodedLength{-1};

  // Ring of stereo frames, each with the source frame reached once it has played.
  int FAheadFrames;
  uint64_t FRingMask;  // the ring's length, a power of two, less one
  std::vector<int16_t> FRingAudio;
  std::vector<int64_t> FRingPos;
  // A loop's frames: the pass (0 outside a loop) and where in it (TLoopFrame::At).
  std::vector<uint32_t> FRingPass;
  std::vector<int64_t> FRingAt;
  std::atomic<uint64_t> FWrite{0};
  std::atomic<uint64_t> FRead{0};
  // Render reads no further while a change waits to be decoded: what lies beyond is
  // decoded again. Changed under FSeekLock with rendering held off.
  std::atomic<uint64_t> FBarrier{NoBarrier};

  std::atomic<int> FState{caStopped};
  std::atomic<int64_t> FHeardFrame{0};
  int64_t FHeardBeforeSeek = 0;  // under FSeekLock
  std::atomic<int64_t> FRenderedFrames{0};
  int FOutputRate;
  std::atomic<bool> FSourceDrained{false};
  // The sync position the output crossed, -1 for none; the output stays silent until
  // the sync's callback has run.
  std::atomic<int64_t> FPosSyncHit{-1};

  // A seek asked for and not yet carried out by the channel's thread; Render gives
  // nothing meanwhile. Target and serial under FSeekLock.
  std::atomic<bool> FSeekPending{false};
  std::mutex FSeekLock;
  int64_t FSeekTarget = 0;
  uint64_t FSeekSerial = 0;

  // A tempo, pitch or engine change the thread has not taken up yet (set under
  // FSeekLock), and the barrier that stands for it once the change being decoded is in.
  std::atomic<bool> FChangePending{false};
  uint64_t FNextBarrier = NoBarrier;
  // How far after what was rendered a change is aimed to come in, how far at most (where
  // the barrier stands), and its crossfade.
  int FLeadFrames, FMaxLeadFrames, FCrossfadeFrames;

  // The loop: asked for (UI thread), the loop to start at the pending seek and options
  // to take up at the next change (under FSeekLock), and the loop being produced (the
  // channel's thread).
  std::atomic<bool> FLooping{false};
  bool FLoopPending = false;
  TLoopStart FLoopStart{};
  bool FLoopOptionsPending = false;
  TLoopOptions FLoopOptions;
  bool FLoopSpanPending = false;
  int64_t FLoopSpanBegin = 0, FLoopSpanEnd = 0;  // frames
  std::unique_ptr<TSectionLoop> FLoop;
  std::vector<TLoopFrame> FMarks;  // the channel's thread only
  // The pass Render last played a frame of (0: none yet), and the last told.
  std::atomic<uint32_t> FPassHeard{0};
  uint32_t FPassTold = 0;
  TLoopPassProc FPassProc;  // under FSyncLock

  // Counted by Render; see TPlaybackHealth.
  std::atomic<uint32_t> FUnderruns{0};
  std::atomic<uint32_t> FHighUnderruns{0};
  std::atomic<int64_t> FMissedFrames{0};
  std::atomic<bool> FRaisedPriority{false};
  // Until the first frames after Play or a seek, a short block is the start, not a gap.
  std::atomic<bool> FPriming{true};
  bool FShortBlock = false;     // the last block came short; Render only
  std::vector<int16_t> FBlock;  // the channel's thread only

  // Seen by Render; changed only with rendering held off.
  std::array<int64_t, MaxPosSyncs> FPosSyncFrames{};
  int FPosSyncCount = 0;

  // Held while sync callbacks run, and by seeks and RemoveSync, so that neither can slip
  // in between a sync's firing and its callback. Recursive: callbacks seek and remove.
  std::recursive_mutex FSyncRunLock;
  std::mutex FSyncLock;
  std::vector<TSync> FSyncs;
  uint32_t FNextHandle = 1;

  std::mutex FWakeLock;
  std::condition_variable FWakeSignal;
  bool FWakeFlag = false;
  std::atomic<bool> FRoomFlag{false};  // set by Render, which must not take FWakeLock
  std::atomic<bool> FQuit{false};
  std::thread FThread;
};
