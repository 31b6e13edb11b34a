// From the settings file and the window's controls to a run's configuration and the
// engine's quality: the one mapping the window, lorvane-convert and the preview share.
#include "conversion/RunSettings.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "settings/Configuration.h"
#include "support/TempDir.h"
#include "util/Workers.h"

// Found by gtest beside the type, in the global namespace.
void PrintTo(const TRunConfiguration& run, std::ostream* os) {
  const TOutputConfig& o = run.Output;
  *os << "{" << o.BitRateKbps << " kbps, tempo " << o.TempoPercent << ", pitch " << o.PitchSemitones
      << ", fine " << o.FineTuneCents << ", as source " << o.OutputAsSource << ", folder \""
      << o.OutputFolder << "\", pattern \"" << o.NamePattern << "\", ext \"" << o.OutputExt
      << "\", tags " << o.CopyTags << ", quality " << o.Quality << ", format "
      << FormatName(o.Format) << " (opus " << o.OpusBitRateKbps << ", vorbis " << o.VorbisQuality
      << ", flac " << o.FlacLevel << "), channels " << ChannelModeName(o.Listen.Channels)
      << ", band " << o.Listen.BandLow << "-" << o.Listen.BandHigh << ", workers " << run.Workers
      << "}";
}

namespace {

class RunSettingsTest : public testing::Test {
 protected:
  std::string SettingsFile() const { return FDir / "lorvane/options.ini"; }
  // A store over a file whose "Options" section holds `options` (CR LF between lines).
  TConfiguration WithOptions(const std::string& options) const {
    WriteFile(SettingsFile(), "[Options]\r\n" + options + "\r\n");
    return TConfiguration(SettingsFile());
  }
  // The note a damaged key leaves, as the store words it.
  std::string Note(const std::string& key, const std::string& text, const char* kind,
                   const std::string& used) const {
    return "'" + text + "' is not a valid " + kind + " value for " + key + " in \"" +
           SettingsFile() + "\"; " + used;
  }

  TTempDir FDir;
};

// What the window's controls give: they, not the window's stored state, make the run.
const TRunControls Controls{20, -3, false, "/music/out", 15};

// The run of a store without a single option, under Controls.
TRunConfiguration DefaultRun() {
  TRunConfiguration run;
  // Every other field at its default.
  run.Output.BitRateKbps = 128;
  run.Output.TempoPercent = 20;
  run.Output.PitchSemitones = -3;
  run.Output.FineTuneCents = 15;
  run.Output.OutputAsSource = false;
  run.Output.OutputFolder = "/music/out";
  run.Output.NamePattern = "%f_%t";
  run.Workers = CoreCount();
  return run;
}

TEST_F(RunSettingsTest, EveryStoredOptionAndItsDamagedValues) {
  const struct {
    std::string Options;
    std::function<void(TRunConfiguration&)> Change;  // from DefaultRun
    std::vector<std::string> Notes;
  } cases[] = {
      {"", [](TRunConfiguration&) {}, {}},
      {"BitRate=192", [](TRunConfiguration& r) { r.Output.BitRateKbps = 192; }, {}},
      {"BitRate=320", [](TRunConfiguration& r) { r.Output.BitRateKbps = 320; }, {}},
      // Not one of the fifteen: the default, and no word, as it always was.
      {"BitRate=100", [](TRunConfiguration&) {}, {}},
      {"BitRate=", [](TRunConfiguration&) {}, {}},
      {"BitRate=abc",
       [](TRunConfiguration&) {},
       {Note("BitRate", "abc", "integer", "128 kbps is used")}},
      {"BitRate=99999999999",
       [](TRunConfiguration&) {},
       {Note("BitRate", "99999999999", "integer", "128 kbps is used")}},
      {"CopyMp3Tag=FALSE", [](TRunConfiguration& r) { r.Output.CopyTags = false; }, {}},
      {"CopyMp3Tag=no", [](TRunConfiguration& r) { r.Output.CopyTags = false; }, {}},
      {"CopyMp3Tag=0", [](TRunConfiguration& r) { r.Output.CopyTags = false; }, {}},
      {"CopyMp3Tag=Yes", [](TRunConfiguration&) {}, {}},
      {"CopyMp3Tag=2", [](TRunConfiguration&) {}, {}},
      {"CopyMp3Tag=maybe",
       [](TRunConfiguration&) {},
       {Note("CopyMp3Tag", "maybe", "yes/no", "the tags are copied")}},
      {"Quality=high", [](TRunConfiguration& r) { r.Output.Quality = sqHigh; }, {}},
      {"Quality=HIGH", [](TRunConfiguration&) {}, {}},
      {"Quality=best", [](TRunConfiguration&) {}, {}},
      {"Channels=no-centre",
       [](TRunConfiguration& r) { r.Output.Listen.Channels = cmNoCentre; },
       {}},
      {"Channels=centre", [](TRunConfiguration& r) { r.Output.Listen.Channels = cmCentre; }, {}},
      {"Channels=Left", [](TRunConfiguration&) {}, {}},
      {"Channels=karaoke", [](TRunConfiguration&) {}, {}},
      {"BandLow=40\r\nBandHigh=300",
       [](TRunConfiguration& r) {
         r.Output.Listen = {cmStereo, 40, 300};
       },
       {}},
      {"BandHigh=4000", [](TRunConfiguration& r) { r.Output.Listen.BandHigh = 4000; }, {}},
      {"BandLow=300\r\nBandHigh=40", [](TRunConfiguration&) {}, {}},
      {"BandLow=abc\r\nBandHigh=0", [](TRunConfiguration&) {}, {}},
      {"FileNamePattern=%t %f", [](TRunConfiguration& r) { r.Output.NamePattern = "%t %f"; }, {}},
      {"FileNamePattern=", [](TRunConfiguration&) {}, {}},
      // Edited by hand: what no file name may hold is left out.
      {"FileNamePattern=%f/?x:\"*<>\\|",
       [](TRunConfiguration& r) { r.Output.NamePattern = "%fx"; },
       {}},
      {"Jobs=3", [](TRunConfiguration& r) { r.Workers = 3; }, {}},
      {"Jobs=0", [](TRunConfiguration&) {}, {}},
      {"Jobs=-2", [](TRunConfiguration&) {}, {}},
      {"Jobs=257", [](TRunConfiguration&) {}, {}},
      {"Jobs=abc",
       [](TRunConfiguration&) {},
       {Note("Jobs", "abc", "integer", "one file per core is converted at once")}},
      // The window's stored state is the controls' business, never the run's.
      {"Tempo=40\r\nPitch=5\r\nFineTune=-20\r\nDirAsSource=TRUE\r\nDir=/elsewhere",
       [](TRunConfiguration&) {},
       {}},
      {"Tempo=fast\r\nDirAsSource=maybe", [](TRunConfiguration&) {}, {}},
      // The format, its extension and its one quality; only the quality of the format
      // saved in is read, so another's damaged value is never noted.
      {"Format=flac",
       [](TRunConfiguration& r) {
         r.Output.Format = TOutputFormat::ofFlac;
         r.Output.OutputExt = "flac";
       },
       {}},
      {"Format=wav",
       [](TRunConfiguration& r) {
         r.Output.Format = TOutputFormat::ofWav;
         r.Output.OutputExt = "wav";
       },
       {}},
      {"Format=FLAC", [](TRunConfiguration&) {}, {}},
      {"Format=aac", [](TRunConfiguration&) {}, {}},
      {"Format=opus\r\nOpusBitRate=64",
       [](TRunConfiguration& r) {
         r.Output.Format = TOutputFormat::ofOpus;
         r.Output.OutputExt = "opus";
         r.Output.OpusBitRateKbps = 64;
       },
       {}},
      {"Format=opus\r\nOpusBitRate=100",
       [](TRunConfiguration& r) {
         r.Output.Format = TOutputFormat::ofOpus;
         r.Output.OutputExt = "opus";
       },
       {}},
      {"Format=opus\r\nOpusBitRate=x",
       [](TRunConfiguration& r) {
         r.Output.Format = TOutputFormat::ofOpus;
         r.Output.OutputExt = "opus";
       },
       {Note("OpusBitRate", "x", "integer", "128 kbps is used for Opus")}},
      {"Format=ogg\r\nVorbisQuality=-1",
       [](TRunConfiguration& r) {
         r.Output.Format = TOutputFormat::ofOgg;
         r.Output.OutputExt = "ogg";
         r.Output.VorbisQuality = -1;
       },
       {}},
      {"Format=ogg\r\nVorbisQuality=11",
       [](TRunConfiguration& r) {
         r.Output.Format = TOutputFormat::ofOgg;
         r.Output.OutputExt = "ogg";
       },
       {}},
      {"Format=flac\r\nFlacLevel=8",
       [](TRunConfiguration& r) {
         r.Output.Format = TOutputFormat::ofFlac;
         r.Output.OutputExt = "flac";
         r.Output.FlacLevel = 8;
       },
       {}},
      {"Format=flac\r\nFlacLevel=9\r\nBitRate=abc\r\nOpusBitRate=x",
       [](TRunConfiguration& r) {
         r.Output.Format = TOutputFormat::ofFlac;
         r.Output.OutputExt = "flac";
       },
       {}},
      {"Format=flac\r\nFlacLevel=fast",
       [](TRunConfiguration& r) {
         r.Output.Format = TOutputFormat::ofFlac;
         r.Output.OutputExt = "flac";
       },
       {Note("FlacLevel", "fast", "integer", "compression level 5 is used for FLAC")}},
      {"VorbisQuality=x\r\nFlacLevel=x", [](TRunConfiguration&) {}, {}},
      // Several damaged at once are noted in the order of reading.
      {"Jobs=x\r\nCopyMp3Tag=x\r\nBitRate=x",
       [](TRunConfiguration&) {},
       {Note("BitRate", "x", "integer", "128 kbps is used"),
        Note("CopyMp3Tag", "x", "yes/no", "the tags are copied"),
        Note("Jobs", "x", "integer", "one file per core is converted at once")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Options);
    const TConfiguration settings = WithOptions(c.Options);
    TRunConfiguration expected = DefaultRun();
    c.Change(expected);
    EXPECT_EQ(RunConfiguration(&settings, Controls), expected);
    EXPECT_EQ(settings.TakeReadNotes(), c.Notes);
    // Said once in the store's life, not at every run.
    EXPECT_EQ(RunConfiguration(&settings, Controls), expected);
    EXPECT_TRUE(settings.TakeReadNotes().empty());
    EXPECT_EQ(SoundQuality(settings), expected.Output.Quality);
  }
}

// No store at all (the command line's tests, a store that cannot be made) is one that
// holds nothing: the same defaults, from the one place.
TEST_F(RunSettingsTest, NoStoreGivesWhatAMissingFileGives) {
  const TConfiguration missing(SettingsFile());
  EXPECT_EQ(RunConfiguration(nullptr, Controls), RunConfiguration(&missing, Controls));
  EXPECT_EQ(RunConfiguration(nullptr, Controls), DefaultRun());
  // No controls either: the record's own defaults, with the pattern a store gives.
  TOutputConfig untouched;
  untouched.NamePattern = "%f_%t";
  EXPECT_EQ(RunConfiguration(nullptr, {}).Output, untouched);
}

// A pattern with control characters is refused, not trimmed: the user would not see what
// was taken away.
TEST_F(RunSettingsTest, StoredPatternWithControlCharactersRefusesTheRun) {
  const TConfiguration settings = WithOptions("FileNamePattern=%f\x1B[2J");
  try {
    RunConfiguration(&settings, Controls);
    ADD_FAILURE() << "a configuration was made";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()),
              "the setting FileNamePattern in \"" + SettingsFile() +
                  "\" is '%f\\x1B[2J', which holds control characters no file name may carry; "
                  "set the pattern again in the options");
  }
}

// The command line's options stand in for the stored ones, which are then not read: a
// damaged one that is not used is not said, and a refused pattern does not stop the run.
TEST_F(RunSettingsTest, OverridesAreUsedAndWhatTheyReplaceIsNotRead) {
  const TConfiguration settings = WithOptions(
      "BitRate=abc\r\nCopyMp3Tag=maybe\r\nQuality=high\r\nFileNamePattern=%f\x07\r\nJobs=abc"
      "\r\nChannels=centre\r\nBandLow=2000\r\nBandHigh=12000");
  TRunOverrides overrides;
  overrides.BitRateKbps = 64;
  overrides.CopyTags = false;
  overrides.NamePattern = "%f";
  overrides.Quality = sqStandard;
  overrides.Jobs = 2;
  overrides.Channels = cmLeft;
  overrides.Band = std::make_pair(150.0, 1000.0);
  TRunConfiguration expected = DefaultRun();
  expected.Output.Listen = {cmLeft, 150, 1000};
  expected.Output.BitRateKbps = 64;
  expected.Output.CopyTags = false;
  expected.Output.NamePattern = "%f";
  expected.Workers = 2;
  EXPECT_EQ(RunConfiguration(&settings, Controls, overrides), expected);
  EXPECT_TRUE(settings.TakeReadNotes().empty());

  // Each one given alone leaves the others to the store.
  overrides = {};
  overrides.NamePattern = "%f";
  overrides.BitRateKbps = 64;
  expected = DefaultRun();
  expected.Output.BitRateKbps = 64;
  expected.Output.NamePattern = "%f";
  expected.Output.Quality = sqHigh;
  expected.Output.Listen = {cmCentre, 2000, 12000};
  EXPECT_EQ(RunConfiguration(&settings, Controls, overrides), expected);
  EXPECT_EQ(settings.TakeReadNotes(),
            (std::vector<std::string>{
                Note("CopyMp3Tag", "maybe", "yes/no", "the tags are copied"),
                Note("Jobs", "abc", "integer", "one file per core is converted at once")}));
}

TEST(SoundQualityTest, OnlyTheHighNameChoosesTheHighEngine) {
  EXPECT_EQ(SoundQualityOf(QualityHigh), sqHigh);
  EXPECT_EQ(SoundQualityOf(QualityStandard), sqStandard);
  for (const char* other : {"", "HIGH", "best", "high "})
    EXPECT_EQ(SoundQualityOf(other), sqStandard);
}

}  // namespace
