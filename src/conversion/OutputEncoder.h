// What a conversion hands its processed audio to: an encoder that writes one output file
// in the run's format. MP3 goes to the `lame` process; FLAC, Opus, Ogg Vorbis and WAV are
// encoded in-process. Either way the encoder writes into the output's hidden temporary
// file (TOutputFile) and nothing else, and says, when it ends, whether the file is whole.
//
// Threads: one thread uses an encoder (the one converting the file), from making to end.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "conversion/OutputConfig.h"

class TOutputFile;

// Why an encoding did not give a whole output.
struct TEncodeFailure {
  // What went wrong, for the words after "Cannot convert "source": " ("the encoder ended
  // with code 1: ...").
  std::string Message;
  // Everything the encoder said, to tell whether it was its write that failed.
  std::string EncoderWords;
  // The system's reason for a failed write into the output (errno), 0 when not known.
  int WriteReason = 0;
};

class TOutputEncoder {
 public:
  virtual ~TOutputEncoder() = default;

  // Hands processed audio (16-bit interleaved PCM, whole frames) to the encoder. False
  // when it takes no more: it has failed, which Finish tells, or a wait for it was given
  // up (Abandoned()); the data is then lost.
  virtual bool Write(const int16_t* samples, size_t bytes) = 0;
  virtual bool Abandoned() const { return false; }
  // Ends the encoding: what is held is encoded and the output completed. Nothing when
  // the output is whole, else why not. Later calls give the same answer.
  virtual std::optional<TEncodeFailure> Finish() = 0;
};

// What an encoder is made for.
struct TEncoderSetup {
  TOutputConfig Config;     // the format and its quality
  std::string EncoderPath;  // the MP3 encoder program; MP3 only
  int SampleRate = 0;       // of the audio handed in
  int Channels = 0;         // 1 or 2
  int SourceBits = 16;      // the source's own sample depth, for WAV's
  // Asked while a write waits for an encoder that is busy; false gives the wait up.
  std::function<bool()> KeepWaiting;
};

// An encoder of `setup.Config.Format` writing into `output`. Throws EEncoderError when it
// cannot be made (the program missing, the codec not in this build of FFmpeg, a first
// write failing); nothing is left running then.
std::unique_ptr<TOutputEncoder> MakeOutputEncoder(const TEncoderSetup& setup, TOutputFile& output);

// The rate a format's audio must have: Opus takes 48 kHz; 0 for the others, which take
// the source's own.
int EncoderSampleRate(TOutputFormat format);

// Whether the MP3 encoder program is needed for `format`.
inline bool NeedsEncoderProgram(TOutputFormat format) {
  return format == TOutputFormat::ofMp3;
}

// Why a write into the output fails now, 0 when it does not: tells a full disk when an
// encoder's own words do not. What the probe writes is cut off again; the file is not
// published anyway.
int ProbeWrite(const TOutputFile& output, size_t bytes = 64 * 1024);
