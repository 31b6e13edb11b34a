#include "audio/TempoStream.h"

#include <SoundTouch.h>

#include <algorithm>
#include <cmath>

namespace {

// Source frames decoded per feed: small enough to keep a seek or a tempo change quick,
// large enough that SoundTouch works on whole sequences.
constexpr int FeedFrames = 2048;

}  // namespace

TTempoStream::TTempoStream(TAudioStreamPtr source, int outputRate)
    : FSource(std::move(source)),
      FTouch(std::make_unique<soundtouch::SoundTouch>()),
      FOutputRate(outputRate > 0 ? outputRate : FSource->SampleRate()) {
  FTouch->setSampleRate(static_cast<uint>(FSource->SampleRate()));
  FTouch->setChannels(static_cast<uint>(FSource->Channels()));
  FDecodeBuffer.resize(static_cast<size_t>(FeedFrames * FSource->Channels()));
  FFloatBuffer.resize(FDecodeBuffer.size());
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

void TTempoStream::ApplySettings() {
  FSettingsChanged = false;
  FTouch->setTempoChange(FTempo.load());
  FTouch->setPitchSemiTones(FPitch.load());
  // Playing at the device's rate: SoundTouch's rate transposer does the resampling, so
  // one pass gives tempo, pitch and rate together.
  FTouch->setRate(static_cast<double>(FSource->SampleRate()) / FOutputRate);
  FAppliedRatio = static_cast<float>(1.0 / FTouch->getInputOutputSampleRatio());
}

bool TTempoStream::Feed() {
  const int channels = FSource->Channels();
  const int got = FSource->GetData(FDecodeBuffer.data(), FeedFrames * channels * 2);
  if (got <= 0) {
    FSourceEnded = true;
    FTouch->flush();
    if (FEndSync) FEndSync();
    return false;
  }
  const int samples = got / 2;
  for (int i = 0; i < samples; ++i)
    FFloatBuffer[static_cast<size_t>(i)] = FDecodeBuffer[static_cast<size_t>(i)] / 32768.0f;
  FTouch->putSamples(FFloatBuffer.data(), static_cast<uint>(samples / channels));
  return true;
}

int TTempoStream::GetData(void* buffer, int bytes) {
  if (FSettingsChanged) ApplySettings();
  const int channels = FSource->Channels();
  const int wantFrames = bytes / (channels * 2);
  auto* out = static_cast<int16_t*>(buffer);
  int done = 0;
  while (done < wantFrames) {
    const int room = std::min(wantFrames - done, FeedFrames);
    const int got =
        static_cast<int>(FTouch->receiveSamples(FFloatBuffer.data(), static_cast<uint>(room)));
    for (int i = 0; i < got * channels; ++i) {
      const float v =
          std::clamp(FFloatBuffer[static_cast<size_t>(i)] * 32768.0f, -32768.0f, 32767.0f);
      out[done * channels + i] = static_cast<int16_t>(std::lrint(v));
    }
    done += got;
    if (got > 0) continue;
    if (FSourceEnded) {
      FFinished = true;
      break;
    }
    Feed();
  }
  // Output frames map back onto the source at the ratio in force; the source position
  // can never run ahead of what was decoded.
  FSourceFrame += done * static_cast<double>(FAppliedRatio);
  const double decoded = static_cast<double>(FSource->GetPosition() / FSource->BytesPerFrame());
  FSourceFrame = std::min(FSourceFrame, decoded);
  if (FFinished) FSourceFrame = decoded;
  return done * channels * 2;
}

int64_t TTempoStream::GetLength() const {
  return FSource->GetLength();
}

int64_t TTempoStream::GetPosition() const {
  return static_cast<int64_t>(FSourceFrame) * FSource->BytesPerFrame();
}

bool TTempoStream::SetPosition(int64_t sourceBytes) {
  const int bpf = FSource->BytesPerFrame();
  const int64_t frame = std::max<int64_t>(0, sourceBytes / bpf);
  if (!FSource->SetPosition(frame * bpf)) return false;
  FTouch->clear();
  FSourceFrame = static_cast<double>(frame);
  FSourceEnded = false;
  FFinished = false;
  return true;
}
