// Standard MIDI files (and RIFF RMID) rendered by FluidSynth at 44.1 kHz stereo with the
// default SoundFont (MidiGetDefaultFont). With no SoundFont the file plays silent.
//
// The length comes from the file's own tempo map, so measuring a file renders nothing;
// the synthesizer and its SoundFont are set up at the first GetData, and again after a
// seek (a reset synthesizer would go on ringing with its reverb).
// Threads: one thread at a time, like every TAudioStream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioLibrary.h"
#include "audio/AudioStream.h"
#include "util/RegularFile.h"

struct _fluid_hashtable_t;
struct _fluid_synth_t;
struct _fluid_player_t;

class TMidiStream : public TAudioStream {
 public:
  static constexpr int Rate = 44100;

  // No MIDI file is taken that plays longer than this: one damaged delta time can make a
  // file of a few bytes last for years, which no one can listen to or convert.
  static constexpr int64_t MaxSeconds = 24 * 60 * 60;

  // True when the open file starts like a MIDI file ("MThd", or RIFF "RMID").
  static bool IsMidiFile(const TRegularFile& file);

  // Reads the open file whole (it is not kept open). Throws EAudioError:
  // AUDIO_ERROR_FILEOPEN when the file cannot be read, AUDIO_ERROR_FILEFORM when it is no
  // valid MIDI file, or, with a detail, when it plays longer than MaxSeconds.
  explicit TMidiStream(const TRegularFile& file);
  ~TMidiStream() override;
  TMidiStream(const TMidiStream&) = delete;
  TMidiStream& operator=(const TMidiStream&) = delete;

  int SampleRate() const override { return Rate; }
  int Channels() const override { return 2; }
  int64_t GetLength() const override { return FLength * BytesPerFrame(); }
  int64_t GetPosition() const override { return FPosition * BytesPerFrame(); }
  bool SetPosition(int64_t bytes) override;
  int GetData(void* buffer, int bytes) override;

 private:
  // A tempo change: from Tick on, each tick lasts MicrosPerTick; Micros is its start time.
  struct TTempoPoint {
    int64_t Tick;
    double Micros;
    double MicrosPerTick;
  };
  struct TSettingsFreer {
    void operator()(_fluid_hashtable_t* settings) const;
  };
  struct TSynthFreer {
    void operator()(_fluid_synth_t* synth) const;
  };
  struct TPlayerFreer {
    void operator()(_fluid_player_t* player) const;
  };

  void Parse();
  int64_t FrameOfTick(int64_t tick) const;
  int64_t TickOfFrame(int64_t frame) const;
  void StartSynth();

  std::string FSmf;  // the Standard MIDI File, out of its RIFF wrapper if it had one
  TMidiFont FFont;
  std::vector<TTempoPoint> FTempoMap;
  int64_t FLastTick = 0;  // of the last event
  int64_t FLength = 0;    // frames
  int64_t FPosition = 0;  // frames

  bool FStarted = false;
  std::unique_ptr<_fluid_hashtable_t, TSettingsFreer> FSettings;
  std::unique_ptr<_fluid_synth_t, TSynthFreer> FSynth;
  std::unique_ptr<_fluid_player_t, TPlayerFreer> FPlayer;
};
