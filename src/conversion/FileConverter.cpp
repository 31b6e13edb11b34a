#include "conversion/FileConverter.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "audio/AudioStream.h"
#include "audio/TempoStream.h"
#include "conversion/EncoderProcess.h"
#include "conversion/TagManager.h"

namespace {

std::string Quoted(const std::string& s) {
  return "\"" + s + "\"";
}

std::string EncoderFailure(const std::string& sourceFile, const char* how, int exitCode,
                           const TEncoderProcess& encoder) {
  std::string message = "Cannot convert " + Quoted(sourceFile) + ": the encoder " + how +
                        " with code " + std::to_string(exitCode);
  const std::string said = encoder.LastMessages();
  if (!said.empty()) message += ": " + said;
  return message;
}

}  // namespace

TFileConverter::TFileConverter(const TOutputConfig& config, std::string encoderPath,
                               TConversionProgress* progress, std::function<void()> serveEvents)
    : FOutputConfig(config),
      FEncoderPath(std::move(encoderPath)),
      FProgress(progress),
      FServeEvents(std::move(serveEvents)) {}

void TFileConverter::ConvertFile(const std::string& sourceFile, const std::string& outputFile) {
  TTempoStream stream(OpenAudioStream(sourceFile, STREAM_DECODE), 0, FOutputConfig.Quality);
  stream.SetTempo(static_cast<float>(FOutputConfig.TempoPercent));
  stream.SetPitch(static_cast<float>(FOutputConfig.PitchSemitones));
  EncodeStream(stream, sourceFile, outputFile);
  // The encoder has ended, so the output file is complete.
  if (FOutputConfig.CopyTags) CopyFileTags(sourceFile, outputFile);
}

void TFileConverter::EncodeStream(TTempoStream& stream, const std::string& sourceFile,
                                  const std::string& outputFile) {
  std::unique_ptr<TEncoderProcess> encoder;
  try {
    encoder = std::make_unique<TEncoderProcess>(
        EncoderArguments(FEncoderPath, FOutputConfig.BitRateKbps, outputFile), stream.SampleRate(),
        stream.Channels());
  } catch (const EEncoderError& e) {
    throw EConversionError("Cannot convert " + Quoted(sourceFile) + ": " + e.what());
  }

  const int64_t expected = ExpectedBytes(stream.GetLength(), FOutputConfig.TempoPercent);
  if (FProgress) FProgress->StartFile(sourceFile, expected);

  while (stream.IsActive()) {
    const int n = stream.GetData(FEncodeBuffer.data(), EncodeBlockBytes);
    if (n <= 0) break;
    // A refused write means the encoder has ended on its own; pulling the rest of the
    // file would only hide that.
    if (!encoder->Write(FEncodeBuffer.data(), static_cast<size_t>(n))) {
      const int code = encoder->Stop();
      throw EConversionError(EncoderFailure(sourceFile, "ended early", code, *encoder));
    }
    if (FProgress) FProgress->AddProgress(n);
    if (FServeEvents) FServeEvents();
    if (FStopRequested) break;
  }

  const int code = encoder->Stop();
  if (code != 0) throw EConversionError(EncoderFailure(sourceFile, "ended", code, *encoder));
  std::error_code error;
  if (!std::filesystem::is_regular_file(outputFile, error))
    throw EConversionError("Cannot convert " + Quoted(sourceFile) + ": the encoder wrote no file " +
                           Quoted(outputFile));
}
