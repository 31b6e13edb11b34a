/*
 * Builds a run's configuration field by field. Each field comes from the command line's override
 * when there is one, else from the settings store when there is one, else it keeps TOutputConfig's
 * default. The controls then add the tempo, pitch, fine tuning and output location. Stored words
 * map to enums, falling back to MP3, sqStandard and stereo.
 */
#include "conversion/RunSettings.h"

#include <tuple>

#include "conversion/FileNaming.h"
#include "settings/Configuration.h"
#include "util/FileNamePattern.h"
#include "util/Workers.h"

TSoundQuality SoundQualityOf(const std::string& name) {
  // The comparison is exact, so any other word, an empty one included, picks the standard engine.
  return name == QualityHigh ? sqHigh : sqStandard;
}

TSoundQuality SoundQuality(const TConfiguration& settings) {
  return SoundQualityOf(settings.GetQuality());
}

TOutputFormat OutputFormatOf(const std::string& name) {
  return FormatNamed(name).value_or(TOutputFormat::ofMp3);
}

TListenSettings ListenSettings(const TConfiguration& settings) {
  TListenSettings listen;
  // A channel word that ChannelModeOf does not know falls back to stereo.
  listen.Channels = ChannelModeOf(settings.GetChannels()).value_or(cmStereo);
  listen.BandLow = settings.GetBandLow();
  listen.BandHigh = settings.GetBandHigh();
  return listen;
}

TRunConfiguration RunConfiguration(const TConfiguration* settings, const TRunControls& controls,
                                   const TRunOverrides& overrides) {
  TRunConfiguration run;
  TOutputConfig& output = run.Output;
  // Without a store the output's own defaults hold, which are the settings' defaults.
  if (overrides.Format)
    output.Format = *overrides.Format;
  else if (settings)
    output.Format = OutputFormatOf(settings->GetFormat());
  // Only the quality of the format saved in is read: a damaged value of another format's
  // changes nothing and is not noted.
  switch (output.Format) {
    case TOutputFormat::ofOpus:
      if (overrides.OpusBitRateKbps)
        output.OpusBitRateKbps = *overrides.OpusBitRateKbps;
      else if (settings)
        output.OpusBitRateKbps = settings->GetOpusBitRate();
      break;
    case TOutputFormat::ofOgg:
      if (overrides.VorbisQuality)
        output.VorbisQuality = *overrides.VorbisQuality;
      else if (settings)
        output.VorbisQuality = settings->GetVorbisQuality();
      break;
    case TOutputFormat::ofFlac:
      if (overrides.FlacLevel)
        output.FlacLevel = *overrides.FlacLevel;
      else if (settings)
        output.FlacLevel = settings->GetFlacLevel();
      break;
    case TOutputFormat::ofMp3:
      if (overrides.BitRateKbps)
        output.BitRateKbps = *overrides.BitRateKbps;
      else if (settings)
        output.BitRateKbps = settings->GetBitRate();
      break;
    case TOutputFormat::ofWav:
      // WAV has no quality setting to read.
      break;
  }
  if (overrides.CopyTags)
    output.CopyTags = *overrides.CopyTags;
  else if (settings)
    output.CopyTags = settings->GetCopyMp3Tag();
  if (overrides.Quality)
    output.Quality = *overrides.Quality;
  else if (settings)
    output.Quality = SoundQuality(*settings);
  // The stored listen settings are taken whole first, and the overrides below replace only the
  // fields they give, so a band override keeps the stored channel mode.
  if (settings) output.Listen = ListenSettings(*settings);
  if (overrides.Channels) output.Listen.Channels = *overrides.Channels;
  if (overrides.Band) std::tie(output.Listen.BandLow, output.Listen.BandHigh) = *overrides.Band;
  // An override pattern is used as given, while a stored one goes through RunNamePattern, which
  // may throw; with no store the default pattern holds.
  output.NamePattern = overrides.NamePattern ? *overrides.NamePattern
                       : settings
                           ? RunNamePattern(settings->GetFileNamePattern(), settings->FileName())
                           : DefaultFileNamePattern;
  // Jobs follow the same order of override, then store; with neither, 0 is passed.
  run.Workers = WorkersFor(overrides.Jobs ? *overrides.Jobs : settings ? settings->GetJobs() : 0);

  output.TempoPercent = controls.TempoPercent;
  output.PitchSemitones = controls.PitchSemitones;
  output.FineTuneCents = controls.FineTuneCents;
  output.OutputAsSource = controls.OutputAsSource;
  output.OutputFolder = controls.OutputFolder;
  // The extension is derived last, from the format chosen above, so overriding the format changes
  // it too.
  output.OutputExt = FormatExtension(output.Format);
  return run;
}
