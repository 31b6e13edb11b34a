/*
 * Converts one source into one published output. ConvertFile opens the source, applies the section
 * if there is one, and wraps it in a tempo stream; EncodeStream then pulls blocks into
 * FEncodeBuffer and feeds the encoder until the stream ends, the section's length is reached, or a
 * stop or abort is seen. Tags are copied into the still hidden output, and only then is it
 * published; an abort returns before either step. Encoder failures become messages in
 * FailureMessage and OutputFailure, which share a TWriteFailures record by device, so one file's
 * write failure can explain another file's vaguer encoder error.
 */
#include "conversion/FileConverter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "audio/AudioStream.h"
#include "audio/TempoStream.h"
#include "conversion/CheckedFileStream.h"
#include "conversion/EncoderProcess.h"
#include "conversion/OutputEncoder.h"
#include "conversion/SectionStream.h"
#include "conversion/TagManager.h"
#include "util/FineTune.h"

namespace {

std::string Quoted(const std::string& s) {
  return "\"" + s + "\"";
}

std::string CannotConvert(const std::string& sourceFile) {
  return "Cannot convert " + Quoted(sourceFile) + ": ";
}

// One decimal place: 12.44 becomes "12.4 s".
std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

// Whether the encoder's words say that writing its output failed ("Error writing mp3
// output").
bool SaysWriteFailed(const std::string& words) {
  // The match ignores case. The cast to unsigned char keeps std::tolower defined for bytes above
  // 127.
  std::string lower = words;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("error writing") != std::string::npos;
}

dev_t DeviceOf(const TOutputFile& output) {
  struct stat info {};
  // When fstat fails the device is 0, so every such output shares the record's entry for device 0.
  return fstat(output.Descriptor(), &info) == 0 ? info.st_dev : 0;
}

}  // namespace

// Keeps one entry per device. A newer failure overwrites the reason and time, so Since only ever
// sees the latest one.
void TWriteFailures::Record(dev_t device, int reason) {
  std::lock_guard<std::mutex> lock(FLock);
  for (TEntry& entry : FEntries)
    if (entry.Device == device) {
      entry = {device, reason, TClock::now()};
      return;
    }
  FEntries.push_back({device, reason, TClock::now()});
}

// An entry recorded before `since` (before this file's encoding started) counts as none and gives
// 0.
int TWriteFailures::Since(dev_t device, TClock::time_point since) const {
  std::lock_guard<std::mutex> lock(FLock);
  for (const TEntry& entry : FEntries)
    if (entry.Device == device && entry.When >= since) return entry.Reason;
  return 0;
}

std::string TFileConverter::OutputFailure(const std::string& sourceFile, const TOutputFile& output,
                                          const std::string& encoderMessage,
                                          const std::string& encoderWords,
                                          TWriteFailures::TClock::time_point started) {
  // A nonzero reason from ProbeWrite is used and recorded for the run's other files. Only when the
  // probe finds nothing and the encoder's words say its write failed is the record asked, because
  // another file may have freed room in the meantime. With neither, the encoder's own message
  // stands.
  const dev_t device = DeviceOf(output);
  int reason = ProbeWrite(output);
  if (reason != 0)
    FWriteFailures->Record(device, reason);
  else if (SaysWriteFailed(encoderWords))
    reason = FWriteFailures->Since(device, started);
  if (reason == 0) return encoderMessage;
  return CannotConvert(sourceFile) + "writing " + Quoted(output.FinalPath()) +
         " failed: " + SystemErrorText(reason);
}

// A source that decoded to its full length but met errors reaches the second branch and reports
// the error count instead of times.
std::string DamageDescription(const TConvertResult& result) {
  if (result.DecodedSeconds < result.LengthSeconds)
    return "decoded " + Seconds(result.DecodedSeconds) + " of " + Seconds(result.LengthSeconds);
  return "damaged parts could not be decoded (" + std::to_string(result.DecodeErrors) +
         ") and were left out";
}

TFileConverter::TFileConverter(const TOutputConfig& config, std::string encoderPath,
                               TConversionProgress* progress)
    : FOutputConfig(config), FEncoderPath(std::move(encoderPath)), FProgress(progress) {}

TConvertResult TFileConverter::ConvertFile(const std::string& sourceFile,
                                           const std::string& outputFile,
                                           const TOutputFile::TNextName& nextName) {
  TAudioStreamPtr opened = OpenAudioStream(sourceFile, STREAM_DECODE);
  if (FOutputConfig.Section) {
    try {
      // Section errors are rethrown as conversion errors that name the file.
      opened = OpenSection(std::move(opened), *FOutputConfig.Section);
    } catch (const ESectionError& e) {
      throw EConversionError(CannotConvert(sourceFile) + e.what());
    }
  }
  // The format decides the stream's rate, so stream.SampleRate() can differ from the source's;
  // EncodeStream scales by toSourceBytes to allow for that.
  TTempoStream stream(std::move(opened), EncoderSampleRate(FOutputConfig.Format),
                      FOutputConfig.Quality);
  stream.SetTempo(static_cast<float>(FOutputConfig.TempoPercent));
  stream.SetPitch(PitchWithFineTune(FOutputConfig.PitchSemitones, FOutputConfig.FineTuneCents));
  stream.SetListen(FOutputConfig.Listen);
  TConvertResult result;
  result.Source = sourceFile;
  try {
    // Removed again, whatever ends the conversion, unless published.
    TOutputFile output(outputFile);
    EncodeStream(stream, sourceFile, output, result);
    // An abort leaves Output empty. Returning here lets `output` go out of scope unpublished.
    if (FAbortRequested) {
      result.Aborted = true;
      return result;
    }
    // The encoder has ended, so the output file is complete.
    if (FOutputConfig.CopyTags) {
      try {
        result.Tags = CopyFileTags(sourceFile, output.AccessPath(), FOutputConfig.TempoPercent,
                                   FOutputConfig.Format);
      } catch (const ETagWriteError& e) {
        throw EConversionError(CannotConvert(sourceFile) + "writing the tags into " +
                               Quoted(outputFile) + " failed: " + e.what());
      }
    }
    // Checked again because an abort may arrive while the tags are being copied.
    if (FAbortRequested) {
      result.Aborted = true;
      return result;
    }
    // Publish may choose another name through `nextName`, so Output holds the path that was
    // actually used.
    result.Output = output.Publish(nextName);
  } catch (const EOutputError& e) {
    throw EConversionError(CannotConvert(sourceFile) + e.what());
  }

  const TAudioStream& source = stream.Source();
  // Only a conversion that was not stopped is judged for damage.
  if (!result.Stopped && (source.EndedEarly() || source.DecodeErrors() > 0)) {
    result.Damaged = true;
    result.DecodeErrors = source.DecodeErrors();
    result.LengthSeconds = source.Bytes2Seconds(source.GetLength());
    // When the source did not end early, DecodedSeconds equals LengthSeconds, and
    // DamageDescription falls back to counting errors.
    result.DecodedSeconds =
        source.EndedEarly() ? source.Bytes2Seconds(source.GetPosition()) : result.LengthSeconds;
  }
  return result;
}

std::string TFileConverter::FailureMessage(const std::string& sourceFile, const TOutputFile& output,
                                           const TEncodeFailure& failure,
                                           TWriteFailures::TClock::time_point started) {
  // The encoder's own write reason is used as it stands and is recorded so that other files on the
  // same device can find it.
  if (failure.WriteReason != 0) {
    FWriteFailures->Record(DeviceOf(output), failure.WriteReason);
    return CannotConvert(sourceFile) + "writing " + Quoted(output.FinalPath()) +
           " failed: " + SystemErrorText(failure.WriteReason);
  }
  return OutputFailure(sourceFile, output, CannotConvert(sourceFile) + failure.Message,
                       failure.EncoderWords, started);
}

void TFileConverter::EncodeStream(TTempoStream& stream, const std::string& sourceFile,
                                  TOutputFile& output, TConvertResult& result) {
  // Failures recorded by other files count for this one only if they happened at or after this
  // moment.
  const auto started = TWriteFailures::TClock::now();
  std::unique_ptr<TOutputEncoder> encoder;
  try {
    TEncoderSetup setup;
    setup.Config = FOutputConfig;
    setup.EncoderPath = FEncoderPath;
    setup.SampleRate = stream.SampleRate();
    setup.Channels = stream.Channels();
    setup.SourceBits = stream.Source().SourceBits();
    // An encoder that stops taking data must not keep a stop from being seen: a block
    // that waits gives up once a stop or an abort is asked for.
    setup.KeepWaiting = [this] { return !FStopRequested && !FAbortRequested; };
    encoder = MakeOutputEncoder(setup, output);
  } catch (const EEncoderError& e) {
    throw EConversionError(CannotConvert(sourceFile) + e.what());
  }

  const TAudioStream& source = stream.Source();
  const int64_t expected = ExpectedBytes(stream.GetLength(), FOutputConfig.TempoPercent);
  if (FProgress) FProgress->StartFile(sourceFile, expected);
  // Progress counts the source's bytes; an encoder at another rate (Opus) is given more
  // or fewer.
  const double toSourceBytes = static_cast<double>(source.SampleRate()) / stream.SampleRate();
  const double bytesPerSecond = static_cast<double>(stream.SampleRate()) * stream.BytesPerFrame();
  const auto seconds = [bytesPerSecond](int64_t bytes) {
    return bytesPerSecond > 0 ? static_cast<double>(bytes) / bytesPerSecond : 0.0;
  };
  // `expected` is in source bytes, so it is first turned into stream bytes. For example, 1764000 /
  // 0.91875 = 1920000 bytes, which at 48000 Hz and 4 bytes per frame is 10.0 s.
  result.FullSeconds = seconds(static_cast<int64_t>(static_cast<double>(expected) / toSourceBytes));

  // A section gives exactly its length at the tempo: what the engine's rounding gives
  // beyond it is cut, a frame it falls short is made up with silence. A source that ends
  // before the section does is not made up: that is damage, and reported.
  const int bytesPerFrame = stream.BytesPerFrame();
  // The section's frames are counted at the source's rate; an encoder at another rate
  // (Opus) takes as many more or fewer.
  const int64_t limit =
      FOutputConfig.Section
          ? std::llround(static_cast<double>(SectionOutputFrames(stream.GetLength() / bytesPerFrame,
                                                                 FOutputConfig.TempoPercent)) /
                         toSourceBytes) *
                bytesPerFrame
          : -1;
  bool complete = true;
  int64_t pulled = 0;
  int64_t counted = 0;
  // With a limit the loop goes on after the stream stops, so that a shortfall can be made up with
  // silence.
  while (stream.IsActive() || limit >= 0) {
    const int want = limit >= 0
                         ? static_cast<int>(std::min<int64_t>(EncodeBlockBytes, limit - pulled))
                         : EncodeBlockBytes;
    // Reached once `pulled` equals the limit.
    if (want <= 0) break;
    int n = stream.IsActive() ? stream.GetData(FEncodeBuffer.data(), want) : 0;
    if (n <= 0) {
      // Without a limit, an empty read ends the file. A source that ended early is not padded, so
      // its damage shows.
      if (limit < 0 || stream.Source().EndedEarly()) break;
      n = want;
      // `n` is a byte count and the buffer holds int16_t, so n / 2 samples are cleared.
      std::fill_n(FEncodeBuffer.begin(), n / 2, int16_t{0});
    }
    if (!encoder->Write(FEncodeBuffer.data(), static_cast<size_t>(n))) {
      // An abandoned encoder ends the loop as a stop: result.Stopped is set, and Finish still runs
      // below.
      if (encoder->Abandoned()) {
        complete = false;
        break;
      }
      // A refused write means the encoder has ended or failed; pulling the rest of the
      // file would only hide that.
      const auto failure = encoder->Finish();
      throw EConversionError(
          FailureMessage(sourceFile, output, failure.value_or(TEncodeFailure{}), started));
    }
    pulled += n;
    if (FProgress) {
      // The running total is converted and only the difference is reported, so rounding never
      // builds up across blocks.
      const auto total = static_cast<int64_t>(static_cast<double>(pulled) * toSourceBytes);
      FProgress->AddProgress(total - counted);
      counted = total;
    }
    if (FStopRequested || FAbortRequested) {
      // A stop that comes after the last block has cut nothing short.
      complete = limit >= 0 ? pulled >= limit : !stream.IsActive();
      break;
    }
  }

  result.Stopped = !complete;
  result.SavedSeconds = seconds(pulled);
  // Called after a stop as well, so the encoder can end what it was given. After an abort any
  // failure is ignored, since nothing will be published.
  const auto failure = encoder->Finish();
  if (FAbortRequested) return;
  if (failure) throw EConversionError(FailureMessage(sourceFile, output, *failure, started));
}
