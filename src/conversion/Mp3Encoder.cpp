#include "conversion/Mp3Encoder.h"

#include "conversion/OutputFile.h"

TMp3Encoder::TMp3Encoder(const TEncoderSetup& setup, TOutputFile& output)
    : FOutput(output),
      FProcess(EncoderArguments(setup.EncoderPath, setup.Config.BitRateKbps, output.AccessPath()),
               setup.SampleRate, setup.Channels, output.Descriptor()) {
  FProcess.SetWaitCheck(setup.KeepWaiting);
}

bool TMp3Encoder::Write(const int16_t* samples, size_t bytes) {
  if (FProcess.Write(samples, bytes)) return true;
  if (!FProcess.Abandoned()) FRefused = true;
  return false;
}

TEncodeFailure TMp3Encoder::Failure(const std::string& how) const {
  TEncodeFailure failure;
  failure.Message = "the encoder " + how;
  const std::string said = FProcess.LastMessages();
  if (!said.empty()) failure.Message += ": " + said;
  failure.EncoderWords = FProcess.Messages();
  return failure;
}

std::optional<TEncodeFailure> TMp3Encoder::Finish() {
  if (FFinished) return FFailure;
  FFinished = true;
  const int code = FProcess.Stop();
  if (FRefused) {
    // A refused write means the encoder has ended on its own.
    FFailure =
        Failure(FProcess.TermSignal() != 0 ? FProcess.EndDescription()
                                           : "ended early with code " + std::to_string(code));
    return FFailure;
  }
  if (code != 0 || FProcess.KilledAfterGrace()) {
    FFailure = Failure(FProcess.EndDescription());
    return FFailure;
  }
  const TOutputCheck check = CheckEncoderOutput(FOutput.Descriptor());
  if (check == TOutputCheck::ocIncomplete) {
    FFailure = Failure(FOutput.Size() == 0 ? "wrote nothing" : "left an incomplete output");
    return FFailure;
  }
  // Without the info frame to tell the length, a file that cannot grow by one byte now
  // has most likely lost the encoder's last writes.
  if (check == TOutputCheck::ocWholeFrames) {
    if (const int reason = ProbeWrite(FOutput, 1); reason != 0) {
      FFailure = TEncodeFailure{};
      FFailure->WriteReason = reason;
    }
  }
  return FFailure;
}
