// The one mapping from the settings store, with what the main window's controls give (or
// the command line's arguments in their place), to a conversion run's configuration, and
// from the settings to the engine that changes tempo and pitch: the window's runs,
// lorvane-convert and the preview read the settings alike through it.
//
// Threads: the thread that owns the settings store (the UI thread; the command line's
// main thread). The results are plain data, for any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "audio/Stretcher.h"
#include "conversion/OutputConfig.h"

class TConfiguration;

// What the main window's controls give a run; the command line's arguments in their place.
struct TRunControls {
  int32_t TempoPercent = 0;
  int32_t PitchSemitones = 0;
  bool OutputAsSource = true;
  std::string OutputFolder;   // as typed or chosen; used only when not OutputAsSource
  int32_t FineTuneCents = 0;  // added to the pitch
};

// Options the command line gives for one run in place of the stored ones.
struct TRunOverrides {
  std::optional<int32_t> BitRateKbps;
  std::optional<bool> CopyTags;
  std::optional<std::string> NamePattern;  // taken as it is: its giver has checked it
  std::optional<TSoundQuality> Quality;
  std::optional<int32_t> Jobs;  // as the setting: 0 means one per core
  std::optional<TOutputFormat> Format;
  std::optional<int32_t> OpusBitRateKbps;
  std::optional<int32_t> VorbisQuality;
  std::optional<int32_t> FlacLevel;
  std::optional<TChannelMode> Channels;
  std::optional<std::pair<double, double>> Band;  // low and high edge, 0 = off
};

// The configuration a run starts with.
struct TRunConfiguration {
  TOutputConfig Output;
  // Files converted at once as asked; the open-file limit may allow fewer
  // (WorkersWithinFileLimit).
  int Workers = 1;

  bool operator==(const TRunConfiguration&) const = default;
};

// The engine a quality name stands for: sqHigh for QualityHigh, sqStandard for anything
// else.
TSoundQuality SoundQualityOf(const std::string& name);
// The engine the settings choose, for the preview and the runs alike.
TSoundQuality SoundQuality(const TConfiguration& settings);
// The channel mode and band focus the settings choose, for the preview and the runs alike.
TListenSettings ListenSettings(const TConfiguration& settings);

// The format a format setting's value stands for: MP3 for anything unknown.
TOutputFormat OutputFormatOf(const std::string& name);

// The run that `settings` and `controls` give. From the settings: the format and its
// quality (the bitrate for MP3), the tag option, the engine, the name pattern (without
// InvalidNameChars) and the files at once, read in this order and each only when `overrides` does
// not give it, so a damaged stored value that is not used is never noted
// (TConfiguration::TakeReadNotes); null `settings` is a store that holds none of them: every one at
// its default. The channel mode and band focus come from the settings as well (they never
// fail), each replaced by `overrides` where it gives one. The tempo, the pitch, the fine tuning and
// the output folder are the controls' alone: the window's stored state is not read. Throws
// std::invalid_argument for a stored pattern with control characters (RunNamePattern).
TRunConfiguration RunConfiguration(const TConfiguration* settings, const TRunControls& controls,
                                   const TRunOverrides& overrides = {});
