#include "audio/TempoStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Source frames fed to an engine at a time: small enough to keep a seek or a change
// quick, large enough that the engines work on whole blocks.
constexpr int FeedFrames = 2048;
// Processed frames taken from an engine at a time.
constexpr int ChunkFrames = 1024;
// A change of engine fades over this long: no click, and short enough to be heard as
// immediate.
constexpr double FadeSeconds = 0.02;

enum TPathKind : int { pkCopy, pkRate, pkStandard, pkHigh };

}  // namespace

// The decoded source from the oldest frame any path may still need onwards. Paths read
// it at their own pace; a new path can start a little behind the newest frame decoded.
class TTempoStream::TSourceWindow {
 public:
  TSourceWindow(TAudioStream& source, std::function<void()>& endSync)
      : FSource(source), FChannels(source.Channels()), FEndSync(endSync) {}

  // Up to `count` frames from `frame` on (at least one unless the source has ended).
  const int16_t* Frames(int64_t frame, int count, int& got) {
    frame = std::max(frame, FBase);
    while (!FEnded && FBase + Held() < frame + count) Decode();
    got = static_cast<int>(std::clamp<int64_t>(FBase + Held() - frame, 0, count));
    return FFrames.data() + (frame - FBase) * FChannels;
  }
  // Whether reading from `frame` needs no decoding of what lies before the newest frame.
  bool Holds(int64_t frame) const { return frame >= FBase && frame <= FBase + Held(); }
  // Frames before `frame` are needed no longer.
  void Forget(int64_t frame) {
    const int64_t drop = std::min<int64_t>(frame - FBase, Held());
    // Dropping in large steps keeps the moves rare.
    if (drop < FeedFrames * 8) return;
    FFrames.erase(FFrames.begin(), FFrames.begin() + static_cast<ptrdiff_t>(drop * FChannels));
    FBase += drop;
  }
  // The source was sought to `frame`.
  void Restart(int64_t frame) {
    FFrames.clear();
    FBase = frame;
    FEnded = false;
  }

 private:
  int64_t Held() const { return static_cast<int64_t>(FFrames.size()) / FChannels; }
  void Decode() {
    const size_t old = FFrames.size();
    FFrames.resize(old + static_cast<size_t>(FeedFrames * FChannels));
    const int got = FSource.GetData(FFrames.data() + old, FeedFrames * FChannels * 2);
    FFrames.resize(old + static_cast<size_t>(std::max(got, 0) / 2));
    if (got <= 0) {
      FEnded = true;
      if (FEndSync) FEndSync();
    }
  }

  TAudioStream& FSource;
  int FChannels;
  std::function<void()>& FEndSync;
  std::vector<int16_t> FFrames;
  int64_t FBase = 0;
  bool FEnded = false;
};

// One way from the source to the output: a plain copy, or an engine followed by the
// peak limiter.
class TTempoStream::TPath {
 public:
  TPath(TSourceWindow& window, int kind, std::unique_ptr<TStretcher> stretcher, int channels,
        int outputRate, int64_t start)
      : Kind(kind),
        FWindow(window),
        FStretcher(std::move(stretcher)),
        FChannels(channels),
        FLimiter(channels, outputRate) {
    FIn.resize(static_cast<size_t>(FeedFrames * channels));
    FOut.resize(static_cast<size_t>(ChunkFrames * channels));
    FLimited.resize(FOut.size());
    Restart(start);
  }

  const int Kind;

  bool NeedsRestart(double tempo, double pitch, double rate) const {
    return FStretcher && FStretcher->ChangeNeedsRestart(tempo, pitch, rate);
  }
  void SetChange(double tempo, double pitch, double rate) {
    FRatio = tempo * rate;
    if (FStretcher) FStretcher->SetChange(tempo, pitch, rate);
  }
  void Restart(int64_t frame) {
    FNext = frame;
    FPosition = static_cast<double>(frame);
    FExpected = 0;
    FGiven = 0;
    FDelivered = 0;
    FFinishing = false;
    FTail = -1;
    if (!FStretcher) return;
    FStretcher->Clear();
    FLimiter.Reset();
    FSkip = FLimiter.Delay();
  }
  std::unique_ptr<TStretcher> TakeStretcher() { return std::move(FStretcher); }
  // Frames given out since the start or the last restart.
  int64_t Delivered() const { return FDelivered; }
  double Position() const { return FPosition; }
  int64_t Next() const { return FNext; }

  // Fills up to `frames`; fewer only at the end of the source.
  int Read(int16_t* out, int frames) {
    const int done = FStretcher ? ReadProcessed(out, frames) : ReadCopy(out, frames);
    FDelivered += done;
    return done;
  }

 private:
  int ReadCopy(int16_t* out, int frames) {
    int done = 0;
    while (done < frames) {
      int got = 0;
      const int16_t* from = FWindow.Frames(FNext, frames - done, got);
      if (got == 0) break;
      std::memcpy(out + static_cast<ptrdiff_t>(done) * FChannels, from,
                  static_cast<size_t>(got * FChannels) * sizeof(int16_t));
      FNext += got;
      done += got;
    }
    FPosition = static_cast<double>(FNext);
    return done;
  }

  int ReadProcessed(int16_t* out, int frames) {
    int done = 0;
    while (done < frames) {
      const int want = std::min(frames - done, ChunkFrames);
      int got = 0;
      if (FTail < 0) {
        got = TakeProcessed(want);
        if (got < 0) continue;  // fed or finished the engine: ask again
      } else {
        // The engine is drained; the limiter still holds its look-ahead.
        got = std::min(want, FTail);
        if (got == 0) break;
        std::fill_n(FOut.begin(), got * FChannels, 0.0f);
        FTail -= got;
      }
      FLimiter.Process(FOut.data(), FLimited.data(), got);
      const int skip = std::min(FSkip, got);
      FSkip -= skip;
      for (int i = skip * FChannels; i < got * FChannels; ++i) {
        const float v =
            std::clamp(FLimited[static_cast<size_t>(i)] * 32768.0f, -32768.0f, 32767.0f);
        out[static_cast<ptrdiff_t>(done) * FChannels + i - skip * FChannels] =
            static_cast<int16_t>(std::lrint(v));
      }
      done += got - skip;
      FPosition = std::min(FPosition + (got - skip) * FRatio, static_cast<double>(FNext));
    }
    if (FTail == 0) FPosition = static_cast<double>(FNext);
    return done;
  }

  // Engine output into FOut: how many frames, or -1 when it was fed or finished instead.
  int TakeProcessed(int want) {
    const int64_t due = std::llround(FExpected) - FGiven;
    if (FFinishing && due <= 0) {
      FTail = FLimiter.Delay();
      return -1;
    }
    int got = FStretcher->Receive(FOut.data(), want);
    if (FFinishing) {
      // Exactly as many frames as the source's length at the ratios asked for.
      if (got == 0) {
        got = static_cast<int>(std::min<int64_t>(want, due));
        std::fill_n(FOut.begin(), got * FChannels, 0.0f);
      }
      got = static_cast<int>(std::min<int64_t>(got, due));
    }
    if (got > 0) {
      FGiven += got;
      return got;
    }
    int fed = 0;
    const int16_t* from = FWindow.Frames(FNext, FeedFrames, fed);
    if (fed == 0) {
      FStretcher->Finish();
      FFinishing = true;
      return -1;
    }
    for (int i = 0; i < fed * FChannels; ++i) FIn[static_cast<size_t>(i)] = from[i] / 32768.0f;
    FStretcher->Put(FIn.data(), fed);
    FNext += fed;
    FExpected += fed / FRatio;
    return -1;
  }

  TSourceWindow& FWindow;
  std::unique_ptr<TStretcher> FStretcher;
  int FChannels;
  TPeakLimiter FLimiter;
  double FRatio = 1;       // source frames per output frame
  int64_t FNext = 0;       // the next source frame to take
  double FPosition = 0;    // source frame of the next output frame
  double FExpected = 0;    // output frames due for what was fed
  int64_t FGiven = 0;      // output frames the engine gave
  int64_t FDelivered = 0;  // frames this path gave out
  bool FFinishing = false;
  int FTail = -1;  // frames of look-ahead still to let out once the engine is drained
  int FSkip = 0;   // limiter delay still to drop at the start
  std::vector<float> FIn, FOut, FLimited;
};

TTempoStream::TTempoStream(TAudioStreamPtr source, int outputRate, TSoundQuality quality)
    : FSource(std::move(source)),
      FOutputRate(outputRate > 0 ? outputRate : FSource->SampleRate()),
      FQuality(quality),
      FWindow(std::make_unique<TSourceWindow>(*FSource, FEndSync)),
      FFadeFrames(std::max(1, static_cast<int>(FadeSeconds * FOutputRate))) {
  FFadeBuffer.resize(static_cast<size_t>(FFadeFrames * FSource->Channels()));
  const int64_t frame = FSource->GetPosition() / FSource->BytesPerFrame();
  FWindow->Restart(frame);
  FPosition = static_cast<double>(frame);
  FRestartFrame = FPosition;
  ApplySettings();
}

TTempoStream::~TTempoStream() = default;

int TTempoStream::Channels() const {
  return FSource->Channels();
}

void TTempoStream::SetTempo(float percent) {
  FTempo = percent;
  FSettingsChanged = true;
}

void TTempoStream::SetPitch(float semitones) {
  FPitch = semitones;
  FSettingsChanged = true;
}

void TTempoStream::SetQuality(TSoundQuality quality) {
  FQuality = quality;
  FSettingsChanged = true;
}

void TTempoStream::ApplySettings() {
  FSettingsChanged = false;
  const float tempoPercent = FTempo.load(), semitones = FPitch.load();
  const double tempo = 1.0 + tempoPercent / 100.0;
  const double pitch = std::exp2(semitones / 12.0);
  // Playing at the device's rate: the engine resamples as well, so one pass gives
  // tempo, pitch and rate together.
  const double rate = static_cast<double>(FSource->SampleRate()) / FOutputRate;
  int kind = FQuality.load() == sqHigh ? pkHigh : pkStandard;
  if (tempoPercent == 0 && semitones == 0)
    kind = FSource->SampleRate() == FOutputRate ? pkCopy : pkRate;
  if (FPath && FPath->Kind == kind && !FPath->NeedsRestart(tempo, pitch, rate)) {
    FPath->SetChange(tempo, pitch, rate);
    return;
  }
  std::unique_ptr<TStretcher> stretcher;
  if (kind == pkRate) stretcher = MakeRateConverter(FSource->SampleRate(), FSource->Channels());
  if (kind == pkStandard || kind == pkHigh) {
    // An engine that faded out before is cleared and used again: making one costs more
    // than clearing it, and a dragged slider starts one after another.
    if (FSpare && FSpareKind == kind) {
      stretcher = std::move(FSpare);
      stretcher->Clear();
    } else {
      stretcher = MakeStretcher(kind == pkHigh ? sqHigh : sqStandard, FSource->SampleRate(),
                                FSource->Channels());
    }
  }
  const int64_t start =
      FPath ? static_cast<int64_t>(FPath->Position()) : static_cast<int64_t>(FPosition);
  auto path = std::make_unique<TPath>(*FWindow, kind, std::move(stretcher), FSource->Channels(),
                                      FOutputRate, start);
  path->SetChange(tempo, pitch, rate);
  // What was heard fades out over the new path; a path that gave nothing yet just goes,
  // its engine kept for the next change.
  if (FPath && FPath->Delivered() > 0) {
    FFadeOut = std::move(FPath);
    FFadeDone = 0;
  } else if (FPath && (FPath->Kind == pkStandard || FPath->Kind == pkHigh)) {
    FSpareKind = FPath->Kind;
    FSpare = FPath->TakeStretcher();
  }
  FPath = std::move(path);
}

int TTempoStream::GetData(void* buffer, int bytes) {
  const int channels = FSource->Channels();
  const int wantFrames = bytes / (channels * 2);
  auto* out = static_cast<int16_t*>(buffer);
  if (FListenChanged) TakeListen();
  int done = 0;
  // A stage set aside gives back what it held first.
  if (FListenOwedAt < FListenOwed.size()) {
    done = static_cast<int>(std::min<size_t>(static_cast<size_t>(wantFrames),
                                             (FListenOwed.size() - FListenOwedAt) / channels));
    std::copy_n(FListenOwed.begin() + static_cast<ptrdiff_t>(FListenOwedAt), done * channels, out);
    FListenOwedAt += static_cast<size_t>(done * channels);
  }
  if (FListen)
    done += ReadListened(out + static_cast<ptrdiff_t>(done) * channels, wantFrames - done);
  else
    done += ReadPaths(out + static_cast<ptrdiff_t>(done) * channels, wantFrames - done);
  const int owed = static_cast<int>((FListenOwed.size() - FListenOwedAt) / channels);
  FFinished = FPathsEnded && FListenHeld == 0 && owed == 0;
  FPosition = FPath->Position();
  // The audio given out lags what the paths read by what the stage still holds.
  if (FListenHeld + owed > 0)
    FPosition = std::max(FPosition - (FListenHeld + owed) * SourceFramesPerFrame(), FRestartFrame);
  if (done > 0) FAtStart = false;
  ForgetOldSource();
  return done * channels * 2;
}

int TTempoStream::ReadPaths(int16_t* out, int wantFrames) {
  const int channels = FSource->Channels();
  int done = 0;
  while (done < wantFrames) {
    // A change waits for a fade in progress to end.
    if (FSettingsChanged && !FFadeOut) ApplySettings();
    int n = wantFrames - done;
    if (FFadeOut) n = std::min(n, FFadeFrames - FFadeDone);
    int16_t* to = out + static_cast<ptrdiff_t>(done) * channels;
    const int got = FPath->Read(to, n);
    if (FFadeOut) {
      const int old = FFadeOut->Read(FFadeBuffer.data(), got);
      std::fill(FFadeBuffer.begin() + old * channels, FFadeBuffer.begin() + got * channels, 0);
      for (int i = 0; i < got; ++i) {
        const double in = static_cast<double>(FFadeDone + i + 1) / (FFadeFrames + 1);
        for (int c = 0; c < channels; ++c) {
          const size_t at = static_cast<size_t>(i * channels + c);
          to[at] = static_cast<int16_t>(std::lrint(in * to[at] + (1 - in) * FFadeBuffer[at]));
        }
      }
      FFadeDone += got;
      if (FFadeDone >= FFadeFrames || got < n) {
        FSpareKind = FFadeOut->Kind;
        FSpare = FFadeOut->TakeStretcher();
        FFadeOut.reset();
      }
    }
    done += got;
    if (got < n) {
      FPathsEnded = true;
      break;
    }
  }
  return done;
}

void TTempoStream::SetListen(const TListenSettings& settings) {
  std::lock_guard<std::mutex> lock(FListenLock);
  FListenWanted = settings;
  FListenChanged = true;
}

TListenSettings TTempoStream::GetListen() const {
  std::lock_guard<std::mutex> lock(FListenLock);
  return FListenWanted;
}

double TTempoStream::SourceFramesPerFrame() const {
  const float tempo = FTempo.load(), pitch = FPitch.load();
  const double rate = static_cast<double>(FSource->SampleRate()) / FOutputRate;
  return tempo == 0 && pitch == 0 ? rate : (1.0 + tempo / 100.0) * rate;
}

void TTempoStream::TakeListen() {
  FListenChanged = false;
  const TListenSettings settings = GetListen();
  if (FListen && FAtStart && !FListenPrimed) {
    // Nothing given out since the stage was primed: the settings hold from the first
    // frame, primed afresh.
    RestartListen();
    return;
  }
  if (FListen) {
    FListen->SetSettings(settings);
    return;
  }
  if (settings.IsNeutral()) return;
  // Taken up mid-stream, the stage fades in from what it passes through; at the start it
  // is there from the first frame.
  FListen = std::make_unique<TListenFilter>(FOutputRate, FSource->Channels(),
                                            FAtStart ? settings : TListenSettings{});
  if (!FAtStart) FListen->SetSettings(settings);
  FListenPrimed = false;
  FListenHeld = 0;
}

int TTempoStream::ReadListened(int16_t* out, int frames) {
  const int channels = FSource->Channels();
  const int latency = FListen->Latency();
  if (!FListenPrimed) {
    FListenPrimed = true;
    FListenBuffer.assign(static_cast<size_t>(latency * channels), 0);
    FListenHeld = FPathsEnded ? 0 : ReadPaths(FListenBuffer.data(), latency);
    FListen->Feed(FListenBuffer.data(), latency);
  }
  if (FListen->IsPassingThrough()) {
    // Only a delay now: what it holds is given out as it came and the stage goes.
    FListenOwed.resize(static_cast<size_t>(latency * channels));
    FListen->Flush(FListenOwed.data());
    FListenOwed.resize(static_cast<size_t>(FListenHeld * channels));
    FListenOwedAt = 0;
    FListen.reset();
    FListenHeld = 0;
    FListenPrimed = false;
    const int owed = static_cast<int>(FListenOwed.size()) / channels;
    const int given = std::min(frames, owed);
    std::copy_n(FListenOwed.begin(), given * channels, out);
    FListenOwedAt = static_cast<size_t>(given * channels);
    return given + ReadPaths(out + static_cast<ptrdiff_t>(given) * channels, frames - given);
  }
  const int got = FPathsEnded ? 0 : ReadPaths(out, frames);
  std::fill(out + static_cast<ptrdiff_t>(got) * channels,
            out + static_cast<ptrdiff_t>(frames) * channels, 0);
  FListen->Process(out, frames);
  const int given = std::min(frames, FListenHeld + got);
  FListenHeld += got - given;
  return given;
}

void TTempoStream::RestartListen() {
  FListenOwed.clear();
  FListenOwedAt = 0;
  FListenHeld = 0;
  FListenPrimed = false;
  FAtStart = true;
  if (!FListen) return;
  if (GetListen().IsNeutral()) {
    FListen.reset();
    return;
  }
  FListen->SetSettings(GetListen());
  FListen->Reset();
}

void TTempoStream::ForgetOldSource() {
  // A new path starts where the current one is heard; a fading one reads on.
  int64_t needed = std::min(static_cast<int64_t>(FPath->Position()), FPath->Next());
  if (FFadeOut)
    needed = std::min({needed, static_cast<int64_t>(FFadeOut->Position()), FFadeOut->Next()});
  FWindow->Forget(std::min(needed, FKeepFrom));
}

int64_t TTempoStream::GetLength() const {
  return FSource->GetLength();
}

int64_t TTempoStream::GetPosition() const {
  return static_cast<int64_t>(FPosition) * FSource->BytesPerFrame();
}

bool TTempoStream::SetPosition(int64_t sourceBytes) {
  const int bpf = FSource->BytesPerFrame();
  const int64_t frame = std::max<int64_t>(0, sourceBytes / bpf);
  if (!FSource->SetPosition(frame * bpf)) return false;
  FWindow->Restart(frame);
  FKeepFrom = INT64_MAX;
  FFadeOut.reset();
  FPath->Restart(frame);
  FPosition = static_cast<double>(frame);
  FRestartFrame = FPosition;
  FFinished = false;
  FPathsEnded = false;
  RestartListen();
  return true;
}

bool TTempoStream::RestartAt(int64_t frame) {
  frame = std::max<int64_t>(0, frame);
  if (!FWindow->Holds(frame)) {
    if (!FSource->SetPosition(frame * FSource->BytesPerFrame())) return false;
    FWindow->Restart(frame);
  }
  if (FFadeOut) {
    FSpareKind = FFadeOut->Kind;
    FSpare = FFadeOut->TakeStretcher();
    FFadeOut.reset();
  }
  // Restarted, the path has given nothing, so a change of engine replaces it outright.
  FPath->Restart(frame);
  FPosition = static_cast<double>(frame);
  FRestartFrame = FPosition;
  FFinished = false;
  FPathsEnded = false;
  RestartListen();
  ApplySettings();
  return true;
}
