// The MP3 output: the `lame` process (TEncoderProcess) behind the output encoder's face,
// with the checks of its output that its own words do not make (the info frame's byte
// count, whole frames). Threads: as TOutputEncoder.
#pragma once

#include <memory>

#include "conversion/EncoderProcess.h"
#include "conversion/OutputEncoder.h"

class TMp3Encoder : public TOutputEncoder {
 public:
  // Starts the encoder on `output`. Throws EEncoderError.
  TMp3Encoder(const TEncoderSetup& setup, TOutputFile& output);

  bool Write(const int16_t* samples, size_t bytes) override;
  bool Abandoned() const override { return FProcess.Abandoned(); }
  std::optional<TEncodeFailure> Finish() override;

 private:
  TEncodeFailure Failure(const std::string& how) const;

  TOutputFile& FOutput;
  TEncoderProcess FProcess;
  bool FRefused = false;  // a write was refused: the encoder ended on its own
  bool FFinished = false;
  std::optional<TEncodeFailure> FFailure;
};
