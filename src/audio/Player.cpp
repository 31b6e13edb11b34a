#include "audio/Player.h"

#include "audio/AudioLibrary.h"
#include "audio/AudioOutput.h"
#include "audio/AudioStream.h"
#include "audio/PlaybackChannel.h"

namespace {

TRenderTarget* ProcessOutput() {
  TAudioOutput* output = AudioGetOutput();
  return output && output->IsOpen() ? output : nullptr;
}

}  // namespace

TPlayer::TPlayer() : TPlayer(ProcessOutput) {}

TPlayer::TPlayer(TOutputSource output) : FOutput(std::move(output)) {}

TPlayer::~TPlayer() {
  Close();
}

void TPlayer::Open(const std::string& fileName) {
  Close();
  TAudioStreamPtr source = OpenAudioStream(fileName, STREAM_DECODE);
  auto channel = std::make_unique<TPlaybackChannel>(std::move(source), FOutput(), FQuality);
  channel->SetListen(FListen);
  // The callbacks run on the channel's own thread, which lives no longer than the
  // channel: they hold the channel itself, never FStream, which the UI thread may be
  // clearing at that moment.
  TPlaybackChannel* ch = channel.get();
  ch->SetSync(SYNC_END, 0, [this, ch, number = FFileNumber](uint32_t sync) {
    ch->RemoveSync(sync);
    SourceEnded(number);
  });
  FStream = std::move(channel);
  std::lock_guard<std::mutex> lock(FFileNameLock);
  FFileName = fileName;
}

void TPlayer::Close() {
  ++FFileNumber;
  ++FSectionNumber;
  // The channel's thread may be inside a callback that takes the file-name lock, so the
  // channel is destroyed outside it.
  std::unique_ptr<TPlaybackChannel> old = std::move(FStream);
  old.reset();
  FSectionSync = 0;
  std::lock_guard<std::mutex> lock(FFileNameLock);
  FFileName.clear();
}

void TPlayer::Play() {
  FSectionPlaying = false;
  if (!FStream) return;
  // Once removed, the section's end cannot pause the stream any more; an end already
  // on its way is told apart by its number.
  FStream->RemoveSync(FSectionSync);
  ++FSectionNumber;
  FStream->Play();
}

void TPlayer::Pause() {
  if (FStream) FStream->Pause();
}

void TPlayer::PlaySection(uint32_t beginMs, uint32_t endMs) {
  if (!FStream) return;
  FStream->RemoveSync(FSectionSync);
  ++FSectionNumber;
  const int64_t begin = FStream->Seconds2Bytes(beginMs / 1000.0);
  const int64_t end = FStream->Seconds2Bytes(endMs / 1000.0);
  if (begin >= end) return;
  FStream->SetPosition(begin);
  TPlaybackChannel* ch = FStream.get();
  FSectionSync = ch->SetSync(SYNC_POS, end, [this, ch, number = FSectionNumber](uint32_t sync) {
    ch->Pause();
    ch->RemoveSync(sync);
    SectionEnded(number);
  });
  FSectionPlaying = true;
  FStream->Play();
}

void TPlayer::PlayLoop(uint32_t beginMs, uint32_t endMs, const TLoopOptions& options) {
  // For now a loop plays its section once.
  FLoopOptions = options;
  PlaySection(beginMs, endMs);
  FLooping = false;
}

void TPlayer::SetLoopOptions(const TLoopOptions& options) {
  FLoopOptions = options;
}

bool TPlayer::IsLooping() const {
  return FLooping && IsPlaying();
}

void TPlayer::Seek(uint32_t seconds) {
  if (FStream) FStream->SetPosition(FStream->Seconds2Bytes(seconds));
}

void TPlayer::SeekMs(uint32_t ms) {
  if (FStream) FStream->SetPosition(FStream->Seconds2Bytes(ms / 1000.0));
}

double TPlayer::GetPosition() const {
  if (!FStream) return -1;
  return FStream->Bytes2Seconds(FStream->GetPosition());
}

double TPlayer::GetLength() const {
  if (!FStream) return -1;
  return FStream->Bytes2Seconds(FStream->GetLength());
}

double TPlayer::GetDecodedLength() const {
  if (!FStream) return -1;
  const int64_t bytes = FStream->GetDecodedLength();
  return bytes < 0 ? -1 : FStream->Bytes2Seconds(bytes);
}

double TPlayer::GetPlayedTime() const {
  if (!FStream) return -1;
  return FStream->GetRenderedSeconds();
}

bool TPlayer::IsLong() const {
  return GetLength() >= 3600;
}

bool TPlayer::IsActive() const {
  return FStream && FStream->IsActive() != caStopped;
}

bool TPlayer::IsPlaying() const {
  return FStream && FStream->IsActive() == caPlaying;
}

bool TPlayer::IsPlayingSection() const {
  return IsPlaying() && FSectionPlaying;
}

// The tempo is not kept: a file opened next starts without it (the caller sets it again
// after Open), so there is nothing to remember.
void TPlayer::SetTempo(float percent) {
  if (FStream) FStream->SetTempo(percent);
}

void TPlayer::SetPitch(float semitones) {
  if (FStream) FStream->SetPitch(semitones);
}

void TPlayer::SetQuality(TSoundQuality quality) {
  FQuality = quality;
  if (FStream) FStream->SetQuality(quality);
}

void TPlayer::SetListen(const TListenSettings& settings) {
  FListen = settings;
  if (FStream) FStream->SetListen(settings);
}

bool TPlayer::PlaysAsMono() const {
  return FStream && FStream->PlaysAsMono();
}

std::string TPlayer::GetFileName() const {
  std::lock_guard<std::mutex> lock(FFileNameLock);
  return FFileName;
}

TPlaybackHealth TPlayer::GetHealth() const {
  return FStream ? FStream->GetHealth() : TPlaybackHealth{};
}

void TPlayer::SourceEnded(uint32_t fileNumber) {
  {
    std::lock_guard<std::mutex> lock(FFileNameLock);
    FFileName.clear();
  }
  if (OnEnd) OnEnd(this, fileNumber);
}

void TPlayer::SectionEnded(uint32_t sectionNumber) {
  if (OnSectionEnd) OnSectionEnd(this, sectionNumber);
}
