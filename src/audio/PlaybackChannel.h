// A playable tempo stream: decodes ahead on a thread of its own into a ring buffer that
// the output's callback only reads, and runs sync callbacks on that same thread.
//
// Threads: the public operations on the UI thread (SetSync/RemoveSync/Pause also from
// sync callbacks); Render and OutputGone are for TAudioOutput. Sync callbacks run on the
// channel's own thread, never the UI thread and never the output's callback.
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
#include "audio/Stretcher.h"

class TAudioOutput;
class TTempoStream;

// What IsActive answers.
enum TChannelActivity : int { caStopped = 0, caPlaying = 1, caPaused = 3 };

enum TSyncType : int {
  SYNC_POS = 0,  // playback reached a byte position of the source
  SYNC_END = 2,  // the source was decoded to its end
};

using TSyncProc = std::function<void(uint32_t sync)>;

class TPlaybackChannel {
 public:
  // Takes the decoding stream. Throws EAudioError(AUDIO_ERROR_INIT) without an output.
  explicit TPlaybackChannel(TAudioStreamPtr source, TSoundQuality quality = sqStandard);
  ~TPlaybackChannel();
  TPlaybackChannel(const TPlaybackChannel&) = delete;
  TPlaybackChannel& operator=(const TPlaybackChannel&) = delete;

  // Starts or resumes at the current position.
  bool Play();
  bool Pause();
  TChannelActivity IsActive() const { return static_cast<TChannelActivity>(FState.load()); }

  // Source bytes: the file's own time, whatever the tempo.
  int64_t GetLength() const { return FLength; }
  int64_t GetPosition() const;
  bool SetPosition(int64_t bytes);
  int64_t Seconds2Bytes(double seconds) const;
  double Bytes2Seconds(int64_t bytes) const;

  void SetTempo(float percent);
  void SetPitch(float semitones);
  // The engine for tempo and pitch; a change is heard at once.
  void SetQuality(TSoundQuality quality);

  // Returns a handle (never 0). A position sync fires each time playback crosses the
  // position; the end sync when decoding reaches the source's end.
  uint32_t SetSync(TSyncType type, int64_t param, TSyncProc proc);
  bool RemoveSync(uint32_t sync);

  // For TAudioOutput: adds this channel's next `frames` stereo frames to `out` (which
  // holds silence); never blocks. And: the output is closing.
  void Render(int16_t* out, int frames);
  void OutputGone();

 private:
  struct TSync {
    uint32_t Handle;
    TSyncType Type;
    int64_t Frame;
    TSyncProc Proc;
  };
  static constexpr int RingFrames = 4096;  // power of two
  static constexpr int MaxPosSyncs = 8;

  void Run();
  void Fill();
  void RunPendingSyncs();
  void Wake();
  void PublishPosSyncs();
  template <typename F>
  void WithOutputHeld(F&& f);

  std::mutex FOutputLock;
  TAudioOutput* FOutput;

  std::unique_ptr<TTempoStream> FTempo;
  int64_t FLength;
  int FBytesPerFrame;

  // Ring of stereo frames, each with the source frame reached once it has played.
  std::vector<int16_t> FRingAudio;
  std::vector<int64_t> FRingPos;
  std::atomic<uint64_t> FWrite{0};
  std::atomic<uint64_t> FRead{0};

  std::atomic<int> FState{caStopped};
  std::atomic<int64_t> FHeardFrame{0};
  std::atomic<bool> FSourceDrained{false};
  // The sync position the output crossed, -1 for none; the output stays silent until
  // the sync's callback has run, so a pause at a section's end lands exactly there.
  std::atomic<int64_t> FPosSyncHit{-1};
  std::atomic<bool> FEndPending{false};

  // Seen by the output's callback; changed only with the callback held off.
  std::array<int64_t, MaxPosSyncs> FPosSyncFrames{};
  int FPosSyncCount = 0;

  std::mutex FSyncLock;
  std::vector<TSync> FSyncs;
  uint32_t FNextHandle = 1;

  std::mutex FStreamLock;  // the tempo stream: filled on the thread, sought on the UI's

  std::mutex FWakeLock;
  std::condition_variable FWakeSignal;
  bool FWakeFlag = false;
  std::atomic<bool> FQuit{false};
  std::thread FThread;
};
