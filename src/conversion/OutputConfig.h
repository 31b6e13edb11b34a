// The settings of one conversion run, taken when it starts and read unchanged while it
// lasts. Plain data; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "audio/ListenFilter.h"
#include "audio/Stretcher.h"
#include "conversion/OutputFormat.h"
#include "util/FileNamePattern.h"
#include "util/SectionText.h"

struct TOutputConfig {
  int32_t BitRateKbps = 128;   // constant bitrate; one of the 15 allowed
  int32_t TempoPercent = 0;    // -50..50
  int32_t PitchSemitones = 0;  // -10..10
  int32_t FineTuneCents = 0;   // -50..50, added to the pitch
  bool OutputAsSource = true;  // each output beside its source, else in OutputFolder
  std::string OutputFolder;    // as the user typed or chose it
  std::string NamePattern;  // without any of InvalidNameChars; empty means DefaultFileNamePattern
  std::string OutputExt = "mp3";                // without dot; the format's extension
  bool CopyTags = true;                         // copy the source's tags to its output
  TSoundQuality Quality = sqStandard;           // the engine that changes tempo and pitch
  TOutputFormat Format = TOutputFormat::ofMp3;  // OutputExt is its extension
  // The other formats' one quality each; BitRateKbps is MP3's.
  int32_t OpusBitRateKbps = 128;  // one of OpusBitRates
  int32_t VorbisQuality = 5;      // -1..10
  int32_t FlacLevel = 5;          // 0..8
  // Only this part of each source is saved, in the source's own time; none: the whole.
  std::optional<TSectionMs> Section;
  TListenSettings Listen;  // channel mode and band focus

  bool operator==(const TOutputConfig&) const = default;
};

// What the outputs' names tell: the change and the section.
inline TNameValues NameValuesOf(const TOutputConfig& config) {
  return {config.TempoPercent, config.PitchSemitones, config.FineTuneCents, config.Section};
}

// The amount of processed audio a source of `sourceBytes` gives at `tempoPercent`: a
// faster tempo gives less.
inline int64_t ExpectedBytes(int64_t sourceBytes, int32_t tempoPercent) {
  if (tempoPercent == -100) return sourceBytes;
  return static_cast<int64_t>(static_cast<double>(sourceBytes) /
                              (static_cast<double>(tempoPercent) / 100.0 + 1.0));
}
