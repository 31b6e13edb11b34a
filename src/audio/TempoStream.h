// Tempo and pitch over a decoding stream, with SoundTouch.
//
// Position and length are counted in the source's PCM bytes, so a position slider shows
// the file's own time whatever the tempo. The processed audio comes out at the source's
// rate and channel count, or at the rate given to the constructor (the output device's).
//
// Threads: one thread reads (GetData, SetPosition); SetTempo and SetPitch may be called
// from any thread and take effect at the next block.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "audio/AudioStream.h"

namespace soundtouch {
class SoundTouch;
}

class TTempoStream {
 public:
  // Takes the source. outputRate 0 keeps the source's rate.
  explicit TTempoStream(TAudioStreamPtr source, int outputRate = 0);
  ~TTempoStream();
  TTempoStream(const TTempoStream&) = delete;
  TTempoStream& operator=(const TTempoStream&) = delete;

  // Percent of change (-50..50 from the controls) and semitones (-10..10).
  void SetTempo(float percent);
  void SetPitch(float semitones);
  float GetTempo() const { return FTempo.load(); }
  float GetPitch() const { return FPitch.load(); }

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
  // False once the source is decoded to its end and everything processed was delivered.
  bool IsActive() const { return !FFinished; }

  // Called once, on the reading thread, when the source's decoding reaches its end.
  void SetEndSync(std::function<void()> callback) { FEndSync = std::move(callback); }

  const TAudioStream& Source() const { return *FSource; }
  int64_t Seconds2Bytes(double seconds) const { return FSource->Seconds2Bytes(seconds); }
  double Bytes2Seconds(int64_t bytes) const { return FSource->Bytes2Seconds(bytes); }

 private:
  void ApplySettings();
  bool Feed();

  TAudioStreamPtr FSource;
  std::unique_ptr<soundtouch::SoundTouch> FTouch;
  int FOutputRate;
  std::atomic<float> FTempo{0};
  std::atomic<float> FPitch{0};
  std::atomic<bool> FSettingsChanged{true};
  float FAppliedRatio = 1;  // source frames per output frame, as last applied
  double FSourceFrame = 0;  // source frame of the next output frame
  bool FSourceEnded = false;
  bool FFinished = false;
  std::function<void()> FEndSync;
  std::vector<int16_t> FDecodeBuffer;
  std::vector<float> FFloatBuffer;
};
