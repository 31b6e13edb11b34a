#include "conversion/FileConverter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "audio/AudioStream.h"
#include "audio/TempoStream.h"
#include "conversion/CheckedFileStream.h"
#include "conversion/EncoderProcess.h"
#include "conversion/TagManager.h"
#include "util/FineTune.h"

namespace {

std::string Quoted(const std::string& s) {
  return "\"" + s + "\"";
}

std::string CannotConvert(const std::string& sourceFile) {
  return "Cannot convert " + Quoted(sourceFile) + ": ";
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

// Why a write into the output fails now, 0 when it does not: the encoder's own words
// rarely give the system's reason when the disk is full. What the probe writes is cut
// off again; the file is not published anyway.
int ProbeWrite(const TOutputFile& output, size_t bytes = 64 * 1024) {
  const off_t size = output.Size();
  if (size < 0) return errno;
  const std::vector<char> zeros(bytes);
  int reason = 0;
  for (size_t done = 0; done < zeros.size();) {
    const ssize_t n = pwrite(output.Descriptor(), zeros.data() + done, zeros.size() - done,
                             size + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      reason = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (ftruncate(output.Descriptor(), size) != 0 && reason == 0) reason = errno;
  return reason;
}

std::string EncoderFailure(const std::string& sourceFile, const std::string& how,
                           const TEncoderProcess& encoder) {
  std::string message = CannotConvert(sourceFile) + "the encoder " + how;
  const std::string said = encoder.LastMessages();
  if (!said.empty()) message += ": " + said;
  return message;
}

// Whether the encoder's words say that writing its output failed ("Error writing mp3
// output").
bool SaysWriteFailed(const std::string& words) {
  std::string lower = words;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("error writing") != std::string::npos;
}

dev_t DeviceOf(const TOutputFile& output) {
  struct stat info {};
  return fstat(output.Descriptor(), &info) == 0 ? info.st_dev : 0;
}

}  // namespace

void TWriteFailures::Record(dev_t device, int reason) {
  std::lock_guard<std::mutex> lock(FLock);
  for (TEntry& entry : FEntries)
    if (entry.Device == device) {
      entry = {device, reason, TClock::now()};
      return;
    }
  FEntries.push_back({device, reason, TClock::now()});
}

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
  TTempoStream stream(OpenAudioStream(sourceFile, STREAM_DECODE), 0, FOutputConfig.Quality);
  stream.SetTempo(static_cast<float>(FOutputConfig.TempoPercent));
  stream.SetPitch(PitchWithFineTune(FOutputConfig.PitchSemitones, FOutputConfig.FineTuneCents));
  stream.SetListen(FOutputConfig.Listen);
  TConvertResult result;
  result.Source = sourceFile;
  try {
    // Removed again, whatever ends the conversion, unless published.
    TOutputFile output(outputFile);
    EncodeStream(stream, sourceFile, output, result);
    if (FAbortRequested) {
      result.Aborted = true;
      return result;
    }
    // The encoder has ended, so the output file is complete.
    if (FOutputConfig.CopyTags) {
      try {
        result.Tags = CopyFileTags(sourceFile, output.AccessPath(), FOutputConfig.TempoPercent);
      } catch (const ETagWriteError& e) {
        throw EConversionError(CannotConvert(sourceFile) + "writing the tags into " +
                               Quoted(outputFile) + " failed: " + e.what());
      }
    }
    if (FAbortRequested) {
      result.Aborted = true;
      return result;
    }
    result.Output = output.Publish(nextName);
  } catch (const EOutputError& e) {
    throw EConversionError(CannotConvert(sourceFile) + e.what());
  }

  const TAudioStream& source = stream.Source();
  if (!result.Stopped && (source.EndedEarly() || source.DecodeErrors() > 0)) {
    result.Damaged = true;
    result.DecodeErrors = source.DecodeErrors();
    result.LengthSeconds = source.Bytes2Seconds(source.GetLength());
    result.DecodedSeconds =
        source.EndedEarly() ? source.Bytes2Seconds(source.GetPosition()) : result.LengthSeconds;
  }
  return result;
}

void TFileConverter::EncodeStream(TTempoStream& stream, const std::string& sourceFile,
                                  TOutputFile& output, TConvertResult& result) {
  const auto started = TWriteFailures::TClock::now();
  std::unique_ptr<TEncoderProcess> encoder;
  try {
    encoder = std::make_unique<TEncoderProcess>(
        EncoderArguments(FEncoderPath, FOutputConfig.BitRateKbps, output.AccessPath()),
        stream.SampleRate(), stream.Channels(), output.Descriptor());
  } catch (const EEncoderError& e) {
    throw EConversionError(CannotConvert(sourceFile) + e.what());
  }
  // An encoder that stops taking data must not keep a stop from being seen: a block that
  // waits gives up once a stop or an abort is asked for.
  encoder->SetWaitCheck([this] { return !FStopRequested && !FAbortRequested; });

  const int64_t expected = ExpectedBytes(stream.GetLength(), FOutputConfig.TempoPercent);
  if (FProgress) FProgress->StartFile(sourceFile, expected);
  const double bytesPerSecond = static_cast<double>(stream.SampleRate()) * stream.BytesPerFrame();
  const auto seconds = [bytesPerSecond](int64_t bytes) {
    return bytesPerSecond > 0 ? static_cast<double>(bytes) / bytesPerSecond : 0.0;
  };
  result.FullSeconds = seconds(expected);

  bool complete = true;
  int64_t pulled = 0;
  while (stream.IsActive()) {
    const int n = stream.GetData(FEncodeBuffer.data(), EncodeBlockBytes);
    if (n <= 0) break;
    if (!encoder->Write(FEncodeBuffer.data(), static_cast<size_t>(n))) {
      if (encoder->Abandoned()) {
        complete = false;
        break;
      }
      // A refused write means the encoder has ended on its own; pulling the rest of the
      // file would only hide that.
      const int code = encoder->Stop();
      const std::string how = encoder->TermSignal() != 0
                                  ? encoder->EndDescription()
                                  : "ended early with code " + std::to_string(code);
      throw EConversionError(OutputFailure(sourceFile, output,
                                           EncoderFailure(sourceFile, how, *encoder),
                                           encoder->Messages(), started));
    }
    pulled += n;
    if (FProgress) FProgress->AddProgress(n);
    if (FStopRequested || FAbortRequested) {
      // A stop that comes after the last block has cut nothing short.
      complete = !stream.IsActive();
      break;
    }
  }

  result.Stopped = !complete;
  result.SavedSeconds = seconds(pulled);
  const int code = encoder->Stop();
  if (FAbortRequested) return;
  if (code != 0 || encoder->KilledAfterGrace())
    throw EConversionError(OutputFailure(
        sourceFile, output, EncoderFailure(sourceFile, encoder->EndDescription(), *encoder),
        encoder->Messages(), started));
  const TOutputCheck check = CheckEncoderOutput(output.Descriptor());
  if (check == TOutputCheck::ocIncomplete) {
    const std::string said =
        output.Size() == 0 ? EncoderFailure(sourceFile, "wrote nothing", *encoder)
                           : EncoderFailure(sourceFile, "left an incomplete output", *encoder);
    throw EConversionError(OutputFailure(sourceFile, output, said, encoder->Messages(), started));
  }
  // Without the info frame to tell the length, a file that cannot grow by one byte now
  // has most likely lost the encoder's last writes.
  if (check == TOutputCheck::ocWholeFrames) {
    if (const int reason = ProbeWrite(output, 1); reason != 0) {
      FWriteFailures->Record(DeviceOf(output), reason);
      throw EConversionError(CannotConvert(sourceFile) + "writing " + Quoted(output.FinalPath()) +
                             " failed: " + SystemErrorText(reason));
    }
  }
}
