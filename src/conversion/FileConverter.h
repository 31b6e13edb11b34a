// One source file in, one MP3 file out, with the run's tempo and pitch change applied.
//
// The processed audio is pulled in blocks of 10000 bytes on the calling thread and handed
// to the encoder process; after every block the progress is counted, the caller's
// events are served (that is where a Stop click arrives) and the stop flag is tested.
// UI thread only (or any one thread, for programs without windows).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "conversion/OutputConfig.h"

class TTempoStream;

// Where a conversion reports how far it has come; counts are bytes of processed audio.
class TConversionProgress {
 public:
  virtual ~TConversionProgress() = default;
  // A file starts; `fileBytes` is the amount it is expected to give.
  virtual void StartFile(const std::string& fileName, int64_t fileBytes) = 0;
  // `bytes` more have been pulled.
  virtual void AddProgress(int64_t bytes) = 0;
};

// A file could not be converted because the encoder did not do its job; the message
// names the file and says what the encoder said.
class EConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TFileConverter {
 public:
  inline static constexpr int EncodeBlockBytes = 10000;

  // `progress` may be null; `serveEvents` may be empty. Neither is owned.
  TFileConverter(const TOutputConfig& config, std::string encoderPath,
                 TConversionProgress* progress, std::function<void()> serveEvents);

  // Converts one file. Throws EAudioError (nothing made) when the source cannot be
  // opened, EConversionError when the encoder cannot be started, ends with an error or
  // leaves no output file. After a stop the output holds the audio up to that point.
  void ConvertFile(const std::string& sourceFile, const std::string& outputFile);

  // Asks the conversion to end after the current block; also keeps further files of a
  // run from starting, until ClearStopRequest.
  void RequestStop() { FStopRequested = true; }
  bool StopRequested() const { return FStopRequested; }
  void ClearStopRequest() { FStopRequested = false; }

  const TOutputConfig& Config() const { return FOutputConfig; }
  const std::string& EncoderPath() const { return FEncoderPath; }

 private:
  void EncodeStream(TTempoStream& stream, const std::string& sourceFile,
                    const std::string& outputFile);

  TOutputConfig FOutputConfig;
  std::string FEncoderPath;
  TConversionProgress* FProgress;
  std::function<void()> FServeEvents;
  bool FStopRequested = false;
  // Whole 16-bit samples, so the stream may write them aligned.
  std::array<int16_t, EncodeBlockBytes / 2> FEncodeBuffer{};
};
