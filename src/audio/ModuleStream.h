// Module music (MOD, XM, S3M, IT and the other tracker formats) rendered by libopenmpt at
// 44.1 kHz stereo. Threads: one thread at a time, like every TAudioStream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/AudioStream.h"
#include "util/RegularFile.h"

namespace openmpt {
class module;
}

class TModuleStream : public TAudioStream {
 public:
  static constexpr int Rate = 44100;
  // No module is taken that plays longer than this, as for MIDI files.
  static constexpr int64_t MaxSeconds = 24 * 60 * 60;

  // Loads the module from the open file (it is not kept open). Throws EAudioError:
  // AUDIO_ERROR_FILEOPEN when the file cannot be read, AUDIO_ERROR_FILEFORM when it is no
  // module, or, with a detail, when it plays longer than MaxSeconds.
  explicit TModuleStream(const TRegularFile& file);
  ~TModuleStream() override;
  TModuleStream(const TModuleStream&) = delete;
  TModuleStream& operator=(const TModuleStream&) = delete;

  int SampleRate() const override { return Rate; }
  int Channels() const override { return 2; }
  int64_t GetLength() const override { return FLength * BytesPerFrame(); }
  int64_t GetPosition() const override { return FPosition * BytesPerFrame(); }
  bool SetPosition(int64_t bytes) override;
  int GetData(void* buffer, int bytes) override;

 private:
  std::unique_ptr<openmpt::module> FModule;
  int64_t FLength = 0;    // frames
  int64_t FPosition = 0;  // frames
};
