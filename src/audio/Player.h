// The preview player: one file at a time, tempo and pitch live, sections that pause at
// their end. It touches no window.
//
// Threads: every operation on the UI thread. OnEnd and OnSectionEnd are called on the
// audio engine's thread, never the UI thread: handlers must only queue work. What they
// queue carries the event's number, which the UI thread compares with GetFileNumber or
// GetSectionNumber when it gets there: a different number means the event was overtaken
// (another file opened, another play command given) and is to be dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "audio/ListenFilter.h"
#include "audio/LoopOptions.h"
#include "audio/PlaybackHealth.h"
#include "audio/Stretcher.h"

class TPlaybackChannel;
class TRenderTarget;

class TPlayer {
 public:
  // `number`: see OnEnd and OnSectionEnd.
  using TNotifyEvent = std::function<void(TPlayer* sender, uint32_t number)>;
  // Where the player plays: called at each Open; null when there is no output.
  using TOutputSource = std::function<TRenderTarget*()>;

  // Plays through the process's sound output (AudioInit).
  TPlayer();
  explicit TPlayer(TOutputSource output);
  virtual ~TPlayer();
  TPlayer(const TPlayer&) = delete;
  TPlayer& operator=(const TPlayer&) = delete;

  // Opens for preview at position 0, stopped, with no tempo and no pitch change.
  // Throws EAudioError; the player is then empty.
  void Open(const std::string& fileName);
  void Close();
  // Plays from the current position and leaves section mode.
  void Play();
  void Pause();
  // Plays from begin and pauses at end. Begin not before end plays nothing, but an
  // earlier section's end is still removed.
  void PlaySection(uint32_t beginMs, uint32_t endMs);
  // Plays begin..end over and over, the end flowing into the begin without a gap or a
  // click, with the options' pause and count-in between passes (clicks heard here only),
  // until Play, Pause, PlaySection, PlayLoop, a seek or Close. Begin not before end plays
  // nothing.
  void PlayLoop(uint32_t beginMs, uint32_t endMs, const TLoopOptions& options);
  // The options of the loop playing, heard from its next pass on.
  void SetLoopOptions(const TLoopOptions& options);
  bool IsLooping() const;
  // The section of the loop playing, from its next pass on (the pass heard plays to the
  // end it began with). Begin not before end changes nothing.
  void SetLoopSection(uint32_t beginMs, uint32_t endMs);
  // The loop playing ends with the pass heard: it plays on to the section's end and
  // pauses there as PlaySection does, with OnSectionEnd (the repeat was turned off).
  void FinishLoop();
  void Seek(uint32_t seconds);
  // To a point between whole seconds, as a click on the waveform asks.
  void SeekMs(uint32_t ms);

  // Seconds of the file's own time; -1 when nothing is open.
  double GetPosition() const;
  double GetLength() const;
  // Seconds that really decode, once the player's decoding found the file shorter than it
  // claims (cut or damaged): a seek past them is refused and leaves the position where it
  // was, and the file ends there. -1 until then, and when nothing is open.
  double GetDecodedLength() const;
  // Seconds of audio played since Open, in the listener's time: with a tempo change it
  // differs from the span of the file covered. -1 when nothing is open.
  double GetPlayedTime() const;
  bool IsLong() const;
  bool IsActive() const;
  bool IsPlaying() const;
  bool IsPlayingSection() const;

  void SetTempo(float percent);
  void SetPitch(float semitones);
  // The engine for tempo and pitch, for this file and the ones opened later; a change is
  // heard at once.
  void SetQuality(TSoundQuality quality);
  TSoundQuality GetQuality() const { return FQuality; }
  // Channel mode and band focus, for this file and the ones opened later; a change is
  // heard at once, faded in.
  void SetListen(const TListenSettings& settings);
  TListenSettings GetListen() const { return FListen; }
  // The open file has one channel: the channel modes leave it as it is.
  bool PlaysAsMono() const;
  // Empty when nothing is open and after the file's end was reached.
  std::string GetFileName() const;
  // How playing has kept up since Open; all zero when nothing is open.
  TPlaybackHealth GetHealth() const;

  // Changes with every Open and Close: the number OnEnd carries.
  uint32_t GetFileNumber() const { return FFileNumber; }
  // Changes with every Open, Close, Play and PlaySection: the number OnSectionEnd carries.
  uint32_t GetSectionNumber() const { return FSectionNumber; }

  TNotifyEvent OnEnd;
  TNotifyEvent OnSectionEnd;
  // A pass of the loop begins (`pass` 1 for the first), on the engine's thread; `number`
  // as for OnSectionEnd.
  std::function<void(TPlayer* sender, uint32_t number, uint32_t pass)> OnLoopPass;

 private:
  void SourceEnded(uint32_t fileNumber);
  void SectionEnded(uint32_t sectionNumber);
  // Leaves the loop playing, if any, to play on from the frame heard.
  void EndLoop();
  // The section's end pauses the stream there and tells OnSectionEnd.
  void SetSectionEnd(int64_t endBytes);
  // A new section number, the last section's end dropped, and the section's bytes; false
  // (nothing open, or begin not before end: a loop playing ends) when there is none to play.
  bool NewSection(uint32_t beginMs, uint32_t endMs, int64_t& begin, int64_t& end);

  TOutputSource FOutput;
  std::unique_ptr<TPlaybackChannel> FStream;
  uint32_t FSectionSync = 0;
  uint32_t FFileNumber = 0;
  uint32_t FSectionNumber = 0;
  TSoundQuality FQuality = sqStandard;
  TListenSettings FListen;
  // Emptied on the engine's thread at the end of the file, read on the UI thread.
  mutable std::mutex FFileNameLock;
  std::string FFileName;
  bool FSectionPlaying = false;
  bool FLooping = false;
  int64_t FLoopEnd = 0;  // bytes
  TLoopOptions FLoopOptions;
};
