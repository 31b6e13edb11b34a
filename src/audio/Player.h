// The preview player: one file at a time, tempo and pitch live, sections that pause at
// their end. It touches no window.
//
// Threads: every operation on the UI thread. OnEnd and OnSectionEnd are called on the
// audio engine's thread, never the UI thread: handlers must only queue work.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "audio/Stretcher.h"

class TPlaybackChannel;

class TPlayer {
 public:
  using TNotifyEvent = std::function<void(TPlayer* sender)>;

  TPlayer();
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
  void Seek(uint32_t seconds);

  // Seconds of the file's own time; -1 when nothing is open.
  double GetPosition() const;
  double GetLength() const;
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
  // Empty when nothing is open and after the file's end was reached.
  std::string GetFileName() const;

  TNotifyEvent OnEnd;
  TNotifyEvent OnSectionEnd;

 private:
  void SourceEnded();
  void SectionEnded();

  std::unique_ptr<TPlaybackChannel> FStream;
  uint32_t FSectionSync = 0;
  float FTempo = 0;
  TSoundQuality FQuality = sqStandard;
  // Emptied on the engine's thread at the end of the file, read on the UI thread.
  mutable std::mutex FFileNameLock;
  std::string FFileName;
  bool FSectionPlaying = false;
};
