// Tempo and pitch over a decoding stream, by the engine of the quality chosen.
//
// Position and length are counted in the source's PCM bytes, so a position slider shows
// the file's own time whatever the tempo. The processed audio comes out at the source's
// rate and channel count, or at the rate given to the constructor (the output device's).
// With no change of tempo and pitch no engine runs: the source's samples come out as
// they are (only converted to the output's rate when it differs). A change that needs
// another engine, or the engine anew, fades from the old one to the new in a few
// milliseconds, so it is heard at once and without a click.
//
// The listening aids (see TListenFilter) come last. Neutral, they cost nothing; otherwise
// the stage is primed with audio read ahead, so what comes out stays in step with the
// source: positions, lengths and the first frame are the same as without it.
//
// Threads: one thread reads (GetData, SetPosition); SetTempo, SetPitch, SetQuality and
// SetListen may be called from any thread and take effect at the next block.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/AudioStream.h"
#include "audio/ListenFilter.h"
#include "audio/Stretcher.h"

class TTempoStream {
 public:
  // Takes the source. outputRate 0 keeps the source's rate.
  explicit TTempoStream(TAudioStreamPtr source, int outputRate = 0,
                        TSoundQuality quality = sqStandard);
  ~TTempoStream();
  TTempoStream(const TTempoStream&) = delete;
  TTempoStream& operator=(const TTempoStream&) = delete;

  // Percent of change (-50..50 from the controls) and semitones (-10..10).
  void SetTempo(float percent);
  void SetPitch(float semitones);
  float GetTempo() const { return FTempo.load(); }
  float GetPitch() const { return FPitch.load(); }
  void SetQuality(TSoundQuality quality);
  TSoundQuality GetQuality() const { return FQuality.load(); }
  // Channel mode and band focus.
  void SetListen(const TListenSettings& settings);
  TListenSettings GetListen() const;
  // A mono source: the channel modes leave it as it is.
  bool PlaysAsMono() const { return Channels() == 1; }

  int SampleRate() const { return FOutputRate; }
  int Channels() const;
  int BytesPerFrame() const { return Channels() * 2; }

  // Processed PCM, whole frames; returns bytes delivered, 0 at the end of the source.
  int GetData(void* buffer, int bytes);
  // Source bytes.
  int64_t GetLength() const;
  // Source byte position of the audio last delivered by GetData.
  int64_t GetPosition() const;
  // Source bytes; drops what is being processed.
  bool SetPosition(int64_t sourceBytes);
  // Plays on from source frame `frame` with the settings in force, their engine started
  // afresh there: nothing fades from what came before, which the caller joins to what
  // comes now itself. Decodes that part of the source again only when it is no longer
  // held (see KeepFrom). False when the source cannot go there.
  bool RestartAt(int64_t frame);
  // Keeps the decoded source from `frame` on, so that RestartAt can go back there
  // without decoding it again. Reset by SetPosition.
  void KeepFrom(int64_t frame) { FKeepFrom = frame; }
  // False once the source is decoded to its end and everything processed was delivered.
  bool IsActive() const { return !FFinished; }

  // Called once, on the reading thread, when the source's decoding reaches its end.
  void SetEndSync(std::function<void()> callback) { FEndSync = std::move(callback); }

  const TAudioStream& Source() const { return *FSource; }
  int64_t Seconds2Bytes(double seconds) const { return FSource->Seconds2Bytes(seconds); }
  double Bytes2Seconds(int64_t bytes) const { return FSource->Bytes2Seconds(bytes); }

 private:
  class TPath;
  class TSourceWindow;

  void ApplySettings();
  std::unique_ptr<TPath> NewPath(int64_t startFrame);
  void ForgetOldSource();
  // The paths' output, `frames` at most; fewer only at the end of the source.
  int ReadPaths(int16_t* out, int frames);
  // The same through the listening aids.
  void TakeListen();
  int ReadListened(int16_t* out, int frames);
  void RestartListen();
  double SourceFramesPerFrame() const;

  TAudioStreamPtr FSource;
  int FOutputRate;
  std::atomic<float> FTempo{0};
  std::atomic<float> FPitch{0};
  std::atomic<TSoundQuality> FQuality;
  std::atomic<bool> FSettingsChanged{true};
  std::function<void()> FEndSync;
  std::unique_ptr<TSourceWindow> FWindow;
  std::unique_ptr<TPath> FPath;        // what is heard
  std::unique_ptr<TPath> FFadeOut;     // what was heard, fading out over FPath
  std::unique_ptr<TStretcher> FSpare;  // the engine of the last path faded out
  int FSpareKind = 0;
  int FFadeDone = 0;
  int FFadeFrames;
  double FPosition = 0;  // source frame of the next output frame
  int64_t FKeepFrom = INT64_MAX;
  bool FFinished = false;
  std::vector<int16_t> FFadeBuffer;
  bool FPathsEnded = false;
  double FRestartFrame = 0;  // where the source was last sought or restarted

  mutable std::mutex FListenLock;
  TListenSettings FListenWanted;  // under FListenLock
  std::atomic<bool> FListenChanged{false};
  std::unique_ptr<TListenFilter> FListen;
  bool FListenPrimed = false;
  int FListenHeld = 0;               // frames of the source in the stage, not given out yet
  std::vector<int16_t> FListenOwed;  // what a stage set aside still owed, to give out first
  size_t FListenOwedAt = 0;
  bool FAtStart = true;  // nothing given out since the start, a seek or a restart
  std::vector<int16_t> FListenBuffer;
};
