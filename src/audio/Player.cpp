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
  FLooping = false;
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
  EndLoop();
  FStream->Play();
}

void TPlayer::Pause() {
  if (!FStream) return;
  FStream->Pause();
  EndLoop();
}

void TPlayer::EndLoop() {
  if (!FLooping) return;
  FLooping = false;
  // What was decoded ahead belongs to the loop: playing on goes from the frame heard.
  FStream->StopLoop();
}

void TPlayer::PlaySection(uint32_t beginMs, uint32_t endMs) {
  int64_t begin = 0, end = 0;
  if (!NewSection(beginMs, endMs, begin, end)) return;
  FLooping = false;  // the seek ends it
  FStream->SetPosition(begin);
  SetSectionEnd(end);
  FSectionPlaying = true;
  FStream->Play();
}

bool TPlayer::NewSection(uint32_t beginMs, uint32_t endMs, int64_t& begin, int64_t& end) {
  if (!FStream) return false;
  FStream->RemoveSync(FSectionSync);
  ++FSectionNumber;
  begin = FStream->Seconds2Bytes(beginMs / 1000.0);
  end = FStream->Seconds2Bytes(endMs / 1000.0);
  if (begin < end) return true;
  EndLoop();
  return false;
}

void TPlayer::SetSectionEnd(int64_t endBytes) {
  TPlaybackChannel* ch = FStream.get();
  FSectionSync =
      ch->SetSync(SYNC_POS, endBytes, [this, ch, number = FSectionNumber](uint32_t sync) {
        ch->Pause();
        ch->RemoveSync(sync);
        SectionEnded(number);
      });
}

void TPlayer::FinishLoop() {
  if (!FStream || !FLooping) return;
  EndLoop();
  SetSectionEnd(FLoopEnd);
}

void TPlayer::PlayLoop(uint32_t beginMs, uint32_t endMs, const TLoopOptions& options) {
  FLoopOptions = options;
  int64_t begin = 0, end = 0;
  if (!NewSection(beginMs, endMs, begin, end)) return;
  // The passes are told on the channel's thread, which lives no longer than the channel.
  if (!FStream->StartLoop(begin, end, options, [this, number = FSectionNumber](uint32_t pass) {
        if (OnLoopPass) OnLoopPass(this, number, pass);
      })) {
    // Nothing of the section within the file: as a section there, it plays on.
    PlaySection(beginMs, endMs);
    return;
  }
  FLooping = true;
  FLoopEnd = end;
  FSectionPlaying = true;
  FStream->Play();
}

void TPlayer::SetLoopOptions(const TLoopOptions& options) {
  FLoopOptions = options;
  if (FStream && FLooping) FStream->SetLoopOptions(options);
}

void TPlayer::SetLoopSection(uint32_t beginMs, uint32_t endMs) {
  if (!FStream || !FLooping) return;
  const int64_t begin = FStream->Seconds2Bytes(beginMs / 1000.0);
  const int64_t end = FStream->Seconds2Bytes(endMs / 1000.0);
  if (begin >= end) return;
  FLoopEnd = end;
  FStream->SetLoopSpan(begin, end);
}

bool TPlayer::IsLooping() const {
  return FLooping && IsPlaying();
}

void TPlayer::Seek(uint32_t seconds) {
  SeekMs(seconds * 1000);
}

void TPlayer::SeekMs(uint32_t ms) {
  if (!FStream) return;
  // A seek refused (outside the file) leaves a loop playing.
  if (FStream->SetPosition(FStream->Seconds2Bytes(ms / 1000.0))) FLooping = false;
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
