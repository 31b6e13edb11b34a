/*
 * Tests TConfiguration, a settings store kept in an INI-style text file with [Options], [Files]
 * and [Practice] sections. The fixture gives each test its own temporary folder, and WithOptions
 * writes a file there and opens a store over it. The tests check the defaults, the exact bytes
 * Save writes, tolerant reading of hand-written files, and how each kind of value behaves when
 * stored text is bad. Some keys throw EConvertError. Others fall back to a default, and a few of
 * those leave one note per key for TakeReadNotes. The tests also check save failures reported
 * through SaveProblem, and the standard file place under XDG_CONFIG_HOME.
 */
#include "settings/Configuration.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/TempDir.h"
#include "util/TimeText.h"

namespace {

// Each test gets a new fixture object and so its own FDir, so no file one test writes is seen by
// another.
class ConfigurationTest : public testing::Test {
 protected:
  // The file sits one folder below the temporary folder, so a first Save has to create that folder
  // itself.
  std::string SettingsFile() const { return FDir / "lorvane/options.ini"; }
  // A store over a file holding `options` as the "Options" section.
  TConfiguration WithOptions(const std::string& options) const {
    // The options text follows the header directly, so a case may hold several lines joined by
    // "\r\n". Each call overwrites the same file.
    WriteFile(SettingsFile(), "[Options]\r\n" + options + "\r\n");
    return TConfiguration(SettingsFile());
  }
  TTempDir FDir;
};

// Pins every default at once: with no file, each getter gives its default, so changing any default
// fails here.
TEST_F(ConfigurationTest, MissingFileGivesDefaultsAndFirstSaveMakesFolder) {
  TConfiguration config(SettingsFile());
  EXPECT_EQ(config.GetBitRate(), 128);
  EXPECT_TRUE(config.GetCopyMp3Tag());
  EXPECT_EQ(config.GetDir(), "");
  EXPECT_TRUE(config.GetDirAsSource());
  EXPECT_EQ(config.GetFileNamePattern(), "%f_%t");
  EXPECT_EQ(config.GetPitch(), 0);
  EXPECT_EQ(config.GetRepeatType(), 0);
  EXPECT_EQ(config.GetSectionBegin(), 0);
  EXPECT_EQ(config.GetSectionEnd(), 0);
  EXPECT_EQ(config.GetTempo(), 0);
  // With no [Files] section, GetFiles leaves the vector as given rather than clearing it; "kept"
  // shows that.
  std::vector<std::string> files{"kept"};
  config.GetFiles(files);
  EXPECT_EQ(files, std::vector<std::string>{"kept"});

  config.SetTempo(7);
  // Setters change only memory; neither the file nor its folder exists until Save.
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));  // nothing before Save
  config.Save();
  // Only the key that was set is written, not the defaults, and every line, including the empty
  // one that ends the section, ends in CRLF.
  EXPECT_EQ(ReadFile(SettingsFile()), "[Options]\r\nTempo=7\r\n\r\n");
}

TEST_F(ConfigurationTest, RoundTripOfTheWholeFile) {
  // Compared byte for byte, this pins the section and key order and the text forms: booleans as
  // TRUE/FALSE, and paths with blanks, "=" and non-ASCII bytes written as is.
  const std::string expected =
      "[Files]\r\n"
      "Item0=/music/a b.mp3\r\n"
      "Item1=/music/ümlaut=.flac\r\n"
      "Count=2\r\n"
      "\r\n"
      "[Options]\r\n"
      "Tempo=-50\r\n"
      "Pitch=10\r\n"
      "SectionBegin=61\r\n"
      "SectionEnd=3725\r\n"
      "DirAsSource=FALSE\r\n"
      "Dir=/out/put\r\n"
      "RepeatType=3\r\n"
      "BitRate=320\r\n"
      "CopyMp3Tag=TRUE\r\n"
      "FileNamePattern=%t %f\r\n"
      "\r\n";
  {
    TConfiguration config(SettingsFile());
    // The second path holds "=", and it reads back whole below, so only the first "=" of a line
    // splits key from value.
    config.SetFiles({"/music/a b.mp3", "/music/ümlaut=.flac"});
    config.SetTempo(-50);
    config.SetPitch(10);
    config.SetSectionBegin(61);
    config.SetSectionEnd(3725);
    config.SetDirAsSource(false);
    config.SetDir("/out/put");
    config.SetRepeatType(3);
    config.SetBitRate(320);
    config.SetCopyMp3Tag(true);
    config.SetFileNamePattern("%t %f");
    config.Save();
  }
  // ASSERT, because the reading checks that follow mean nothing if the file differs.
  ASSERT_EQ(ReadFile(SettingsFile()), expected);

  // A new store reads what the first one saved, so the round trip covers reading too.
  TConfiguration config(SettingsFile());
  std::vector<std::string> files;
  config.GetFiles(files);
  EXPECT_EQ(files, (std::vector<std::string>{"/music/a b.mp3", "/music/ümlaut=.flac"}));
  EXPECT_EQ(config.GetTempo(), -50);
  EXPECT_EQ(config.GetPitch(), 10);
  EXPECT_EQ(config.GetSectionBegin(), 61);
  EXPECT_EQ(config.GetSectionEnd(), 3725);
  EXPECT_FALSE(config.GetDirAsSource());
  EXPECT_EQ(config.GetDir(), "/out/put");
  EXPECT_EQ(config.GetRepeatType(), 3);
  EXPECT_EQ(config.GetBitRate(), 320);
  EXPECT_TRUE(config.GetCopyMp3Tag());
  EXPECT_EQ(config.GetFileNamePattern(), "%t %f");

  // Writing the same values again changes nothing in the file.
  config.SetFiles(files);
  // Setting values equal to those stored and saving again must leave every byte, and so the
  // layout, as it was.
  config.SetTempo(config.GetTempo());
  config.SetCopyMp3Tag(config.GetCopyMp3Tag());
  config.Save();
  EXPECT_EQ(ReadFile(SettingsFile()), expected);
}

TEST_F(ConfigurationTest, ReadsAHandWrittenFile) {
  // Uses LF line ends, a ";" comment, a key above any section, section and key names in mixed
  // case, and blanks or tabs around keys and values.
  WriteFile(SettingsFile(),
            "; written by hand\n"
            "Tempo=33\n"
            "\n"
            "[oPtIoNs]\n"
            "  tempo = 12  \n"
            "\tdir=  /with/inner blanks  \n"
            ";Pitch=4\n"
            "[FILES]\n"
            "ITEM1=/b\n"
            "count=2\n"
            "item0=/a\n");
  TConfiguration config(SettingsFile());
  // The "Tempo=33" above any section is not taken. The value under [oPtIoNs] is, so names match
  // regardless of case, and outer blanks are trimmed.
  EXPECT_EQ(config.GetTempo(), 12);
  // Only the outer blanks go; the blank inside the value stays.
  EXPECT_EQ(config.GetDir(), "/with/inner blanks");
  // ";Pitch=4" is a comment line, so Pitch keeps its default of 0.
  EXPECT_EQ(config.GetPitch(), 0);
  std::vector<std::string> files;
  config.GetFiles(files);
  // Items come back in index order, not file order: item0, written last, comes first.
  EXPECT_EQ(files, (std::vector<std::string>{"/a", "/b"}));
}

// Each case is one Options line and a getter widened to int64_t, so integer and yes/no keys share
// one table.
TEST_F(ConfigurationTest, ValueForms) {
  struct TCase {
    std::string Stored;
    std::function<int64_t(const TConfiguration&)> Get;
    int64_t Expected;
  };
  const auto bitRate = [](const TConfiguration& c) { return c.GetBitRate(); };
  const auto copyTag = [](const TConfiguration& c) { return int64_t{c.GetCopyMp3Tag()}; };
  const auto dirAsSource = [](const TConfiguration& c) { return int64_t{c.GetDirAsSource()}; };
  const auto tempo = [](const TConfiguration& c) { return c.GetTempo(); };
  const auto jobs = [](const TConfiguration& c) { return c.GetJobs(); };
  // BitRate 100 reads 128 while 32 and 192 stay, so a bit rate is checked against allowed values,
  // not a range. Yes/no values take yes, y and true in any case, and any nonzero number, as true.
  // Empty CopyMp3Tag reads false even though its default is true. Tempo takes a leading "+" and
  // INT32_MIN. Jobs of -2 or 257 reads 0.
  const TCase cases[] = {
      {"BitRate=100", bitRate, 128},
      {"BitRate=192", bitRate, 192},
      {"BitRate=32", bitRate, 32},
      {"BitRate=", bitRate, 128},
      {"BitRate=-128", bitRate, 128},
      {"CopyMp3Tag=yes", copyTag, 1},
      {"CopyMp3Tag=YeS", copyTag, 1},
      {"CopyMp3Tag=y", copyTag, 1},
      {"CopyMp3Tag=true", copyTag, 1},
      {"CopyMp3Tag=0", copyTag, 0},
      {"CopyMp3Tag=2", copyTag, 1},
      {"CopyMp3Tag=-1", copyTag, 1},
      {"CopyMp3Tag=No", copyTag, 0},
      {"CopyMp3Tag=n", copyTag, 0},
      {"CopyMp3Tag=False", copyTag, 0},
      {"CopyMp3Tag=", copyTag, 0},
      {"DirAsSource=FALSE", dirAsSource, 0},
      {"Tempo=", tempo, 0},
      {"Tempo=+80", tempo, 80},
      {"Tempo=-2147483648", tempo, INT32_MIN},
      {"Jobs=3", jobs, 3},
      {"Jobs=", jobs, 0},
      {"Jobs=-2", jobs, 0},
      {"Jobs=257", jobs, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Stored);
    // WithOptions rewrites the file for each case, so every store sees only its own line.
    EXPECT_EQ(c.Get(WithOptions(c.Stored)), c.Expected);
  }
}

TEST_F(ConfigurationTest, QualityRoundTripAndUnknownValuesReadAsStandard) {
  {
    TConfiguration config(SettingsFile());
    // With no file, the quality is QualityStandard.
    EXPECT_EQ(config.GetQuality(), QualityStandard);
    config.SetQuality(QualityHigh);
    config.Save();
  }
  // QualityHigh is stored as the lowercase word "high".
  EXPECT_EQ(ReadFile(SettingsFile()), "[Options]\r\nQuality=high\r\n\r\n");
  EXPECT_EQ(TConfiguration(SettingsFile()).GetQuality(), QualityHigh);
  // Only the exact text "high" reads as high. "HIGH", "standard", numbers and other words all read
  // as standard, with no error.
  for (const char* stored : {"Quality=standard", "Quality=", "Quality=HIGH", "Quality=best",
                             "Quality=1", "Quality=high-ish"}) {
    SCOPED_TRACE(stored);
    EXPECT_EQ(WithOptions(stored).GetQuality(), QualityStandard);
  }
}

TEST_F(ConfigurationTest, EmptyPatternReadsAsDefault) {
  // An empty pattern reads as the default, and blanks are trimmed, so "  %d  " gives "%d".
  EXPECT_EQ(WithOptions("FileNamePattern=").GetFileNamePattern(), "%f_%t");
  EXPECT_EQ(WithOptions("FileNamePattern=  %d  ").GetFileNamePattern(), "%d");
}

// These keys have no fallback. A fraction, hex, a "$" form, trailing letters, 2147483648 (one past
// INT32_MAX) or a sign split from its digits throws EConvertError when read.
TEST_F(ConfigurationTest, TextThatIsNoNumberIsAConversionErrorNamingKeyValueAndFile) {
  for (const std::string text : {"abc", "1.5", "0x10", "$10", "12a", "2147483648", "- 1"}) {
    SCOPED_TRACE(text);
    const TConfiguration config =
        WithOptions("Tempo=" + text + "\r\nSectionEnd=" + text + "\r\nDirAsSource=" + text);
    // Each key is read apart from the others, so one throw does not skip the checks for the rest.
    for (const auto& [key, read] : std::vector<std::pair<std::string, std::function<void()>>>{
             {"Tempo", [&] { config.GetTempo(); }},
             {"SectionEnd", [&] { config.GetSectionEnd(); }},
             {"DirAsSource", [&] { config.GetDirAsSource(); }}}) {
      try {
        read();
        // Reached only if the getter returned instead of throwing.
        ADD_FAILURE() << key << " read without an error";
      } catch (const EConvertError& e) {
        // The message names the kind expected, "yes/no" for the boolean key and "integer" for the
        // others, then the key and the file path in double quotes.
        const std::string kind = key == "DirAsSource" ? "yes/no" : "integer";
        EXPECT_EQ(std::string(e.what()), "'" + text + "' is not a valid " + kind + " value for " +
                                             key + " in \"" + SettingsFile() + "\"");
      }
    }
    // The error stays with the key read; Pitch is absent and still reads as 0.
    EXPECT_EQ(config.GetPitch(), 0);  // other keys still read
    // Keys that throw leave no read notes; notes are only for keys that fall back.
    EXPECT_TRUE(config.TakeReadNotes().empty());
  }
}

// The options a run reads have a default that is always sound: a damaged value reads as
// it, and the store says so once per key, however often the run reads it.
TEST_F(ConfigurationTest, DamagedRunOptionsReadAsTheirDefaultsAndAreNotedOnce) {
  // Each case gives a key, its bad text, a check of the fallback value, and the tail of the note,
  // with "%" where the file path goes.
  const struct {
    std::string Key, Text;
    std::function<void(const TConfiguration&)> Check;
    std::string Used;
  } cases[] = {
      {"BitRate", "abc", [](const TConfiguration& c) { EXPECT_EQ(c.GetBitRate(), 128); },
       "integer value for BitRate in \"%\"; 128 kbps is used"},
      {"BitRate", "99999999999", [](const TConfiguration& c) { EXPECT_EQ(c.GetBitRate(), 128); },
       "integer value for BitRate in \"%\"; 128 kbps is used"},
      {"Jobs", "abc", [](const TConfiguration& c) { EXPECT_EQ(c.GetJobs(), 0); },
       "integer value for Jobs in \"%\"; one file per core is converted at once"},
      {"Jobs", "99999999999", [](const TConfiguration& c) { EXPECT_EQ(c.GetJobs(), 0); },
       "integer value for Jobs in \"%\"; one file per core is converted at once"},
      {"CopyMp3Tag", "maybe", [](const TConfiguration& c) { EXPECT_TRUE(c.GetCopyMp3Tag()); },
       "yes/no value for CopyMp3Tag in \"%\"; the tags are copied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Key + "=" + c.Text);
    // A Pitch line after the bad one shows that the bad line does not disturb the keys that follow
    // it.
    const TConfiguration config = WithOptions(c.Key + "=" + c.Text + "\r\nPitch=3");
    c.Check(config);
    // Read twice before the notes are taken, so two reads must still give one note.
    c.Check(config);
    std::string used = c.Used;
    // Puts the real file path in place of "%", so the expected note quotes this test's file.
    used.replace(used.find('%'), 1, SettingsFile());
    // TakeReadNotes hands back the notes and empties the list, so the next call returns nothing.
    EXPECT_EQ(config.TakeReadNotes(),
              std::vector<std::string>{"'" + c.Text + "' is not a valid " + used});
    // A read after the notes were taken adds none: a key is noted once per store, not once per
    // read.
    c.Check(config);
    EXPECT_TRUE(config.TakeReadNotes().empty());  // said once
    EXPECT_EQ(config.GetPitch(), 3);
  }
}

// The fine tuning never refuses the settings: whatever cannot be a tuning reads as none.
TEST_F(ConfigurationTest, FineTuneRoundTripAndValuesThatReadAsZero) {
  {
    TConfiguration config(SettingsFile());
    EXPECT_EQ(config.GetFineTune(), 0);
    config.SetFineTune(-20);
    // Save returns true on success.
    ASSERT_TRUE(config.Save());
  }
  EXPECT_NE(ReadFile(SettingsFile()).find("FineTune=-20\r\n"), std::string::npos);
  EXPECT_EQ(TConfiguration(SettingsFile()).GetFineTune(), -20);

  // 50 and -50 are kept while 51 and -51 read 0, so the tuning spans -50 to 50. Any text that is
  // no such whole number also reads 0, with no error.
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {"50", 50}, {"-50", -50}, {"7", 7},   {"", 0},    {"51", 0},          {"-51", 0},
      {"100", 0}, {"abc", 0},   {"1.5", 0}, {"12a", 0}, {"99999999999", 0}, {"- 1", 0}};
  for (const auto& [text, cents] : cases) {
    SCOPED_TRACE(text);
    const TConfiguration config = WithOptions("FineTune=" + text + "\r\nPitch=3");
    EXPECT_EQ(config.GetFineTune(), cents);
    EXPECT_EQ(config.GetPitch(), 3);
  }
}

// The listening aids never refuse the settings either: what cannot be a channel mode plays
// stereo, and an edge that cannot be one is off.
TEST_F(ConfigurationTest, ListeningAidsRoundTripAndBadValuesReadAsOff) {
  {
    TConfiguration config(SettingsFile());
    // With no file, the channels are "stereo" and both band edges are 0, meaning off.
    EXPECT_EQ(config.GetChannels(), "stereo");
    EXPECT_EQ(config.GetBandLow(), 0);
    EXPECT_EQ(config.GetBandHigh(), 0);
    config.SetChannels("no-centre");
    config.SetBandLow(250);
    config.SetBandHigh(4000);
    ASSERT_TRUE(config.Save());
  }
  const std::string saved = ReadFile(SettingsFile());
  EXPECT_NE(saved.find("Channels=no-centre\r\n"), std::string::npos);
  EXPECT_NE(saved.find("BandLow=250\r\n"), std::string::npos);
  EXPECT_NE(saved.find("BandHigh=4000\r\n"), std::string::npos);
  const TConfiguration again(SettingsFile());
  EXPECT_EQ(again.GetChannels(), "no-centre");
  EXPECT_EQ(again.GetBandLow(), 250);
  EXPECT_EQ(again.GetBandHigh(), 4000);

  // An empty value, an unknown name or a number reads as "stereo", with no error.
  for (const char* text : {"", "Stereo", "center", "karaoke", "left right", "4"}) {
    SCOPED_TRACE(text);
    const TConfiguration config = WithOptions(std::string("Channels=") + text + "\r\nPitch=3");
    EXPECT_EQ(config.GetChannels(), "stereo");
    EXPECT_EQ(config.GetPitch(), 3);
  }
  // 0 means an edge is off, and either edge may stand alone ("2000","0"). If low is not below
  // high, both are off: "300","40" gives 0,0. A low of 10, a high of 25000, or an edge that fails
  // to parse is switched off alone while the other edge stays.
  struct Case {
    const char *low, *high;
    int32_t wantLow, wantHigh;
  } cases[] = {
      {"40", "300", 40, 300}, {"0", "12000", 0, 12000},  {"2000", "0", 2000, 0},
      {"300", "40", 0, 0},    {"500", "500", 0, 0},      {"10", "300", 0, 300},
      {"40", "25000", 40, 0}, {"-40", "300", 0, 300},    {"abc", "300", 0, 300},
      {"40", "1.5k", 40, 0},  {"99999999999", "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.low) + "-" + c.high);
    const TConfiguration config =
        WithOptions(std::string("BandLow=") + c.low + "\r\nBandHigh=" + c.high + "\r\nPitch=3");
    EXPECT_EQ(config.GetBandLow(), c.wantLow);
    EXPECT_EQ(config.GetBandHigh(), c.wantHigh);
    EXPECT_EQ(config.GetPitch(), 3);
  }
}

// Checks that saving a shorter list removes the items left over from a longer one.
TEST_F(ConfigurationTest, ShorterListRemovesStaleItems) {
  TConfiguration config(SettingsFile());
  config.SetFiles({"/1", "/2", "/3", "/4", "/5"});
  config.Save();
  TConfiguration again(SettingsFile());
  again.SetFiles({"/a", "/b"});
  again.Save();
  // Item2 to Item4, written by the first store, are gone.
  EXPECT_EQ(ReadFile(SettingsFile()), "[Files]\r\nItem0=/a\r\nItem1=/b\r\nCount=2\r\n\r\n");

  again.SetFiles({});
  again.Save();
  // An empty list still writes Count=0, and it reads back as empty.
  EXPECT_EQ(ReadFile(SettingsFile()), "[Files]\r\nCount=0\r\n\r\n");
  std::vector<std::string> files;
  TConfiguration(SettingsFile()).GetFiles(files);
  EXPECT_TRUE(files.empty());
}

TEST_F(ConfigurationTest, DamagedCountInTheFileList) {
  // Entries missing inside the list are passed over; those past Count are not read.
  WriteFile(SettingsFile(), "[Files]\r\nCount=4\r\nItem0=/a\r\nItem2=/c\r\nItem9=/x\r\n");
  std::vector<std::string> files;
  TConfiguration(SettingsFile()).GetFiles(files);
  EXPECT_EQ(files, (std::vector<std::string>{"/a", "/c"}));

  // A huge Count neither hangs nor fills memory.
  WriteFile(SettingsFile(), "[Files]\r\nCount=2147483647\r\nItem0=/a\r\n");
  files.clear();
  TConfiguration(SettingsFile()).GetFiles(files);
  EXPECT_EQ(files, std::vector<std::string>{"/a"});

  // An unreadable Count is a conversion error on reading, and does not keep the list
  // from being stored again.
  WriteFile(SettingsFile(), "[Files]\r\nCount=many\r\nItem0=/a\r\nItem1=/b\r\nItem2=/c\r\n");
  TConfiguration config(SettingsFile());
  // Text in Count that is no number makes GetFiles throw.
  EXPECT_THROW(config.GetFiles(files), EConvertError);
  config.SetFiles({"/z"});
  config.Save();
  // SetFiles still works after the throw. Count keeps its place before Item0, and the old Item1
  // and Item2 are dropped.
  EXPECT_EQ(ReadFile(SettingsFile()), "[Files]\r\nCount=1\r\nItem0=/z\r\n\r\n");
}

TEST_F(ConfigurationTest, PathWithLineBreakDoesNotBreakTheFile) {
  TConfiguration config(SettingsFile());
  // Values holding line breaks must not add lines of their own to the file.
  config.SetFiles({"/a", "/evil\n[Options]\nTempo=50", "/c"});
  config.SetTempo(-3);
  config.SetDir("/out\r\nDirAsSource=FALSE");
  config.Save();

  TConfiguration back(SettingsFile());
  std::vector<std::string> files;
  back.GetFiles(files);
  // The path with a line break is left out of the saved list, so /c moves up, and its "[Options]"
  // and "Tempo=50" never take effect.
  EXPECT_EQ(files, (std::vector<std::string>{"/a", "/c"}));
  EXPECT_EQ(back.GetTempo(), -3);
  // The Dir with CRLF reads back empty, and its "DirAsSource=FALSE" is not taken, so DirAsSource
  // keeps its default true.
  EXPECT_EQ(back.GetDir(), "");
  EXPECT_TRUE(back.GetDirAsSource());
}

TEST_F(ConfigurationTest, SaveIntoAnUnwritablePlaceFailsWithItsReason) {
  // "blocker" is a plain file, so the folder the settings need cannot be made under it.
  WriteFile(FDir / "blocker", "x");
  TConfiguration config(FDir / "blocker/lorvane/options.ini");
  config.SetTempo(5);
  EXPECT_FALSE(config.Save());
  EXPECT_NE(config.SaveProblem().find(FDir / "blocker/lorvane/options.ini"), std::string::npos);
  // SaveProblem holds the full path and the system's reason text, here "Not a directory".
  EXPECT_NE(config.SaveProblem().find("Not a directory"), std::string::npos)
      << config.SaveProblem();
  EXPECT_EQ(config.GetTempo(), 5);  // the store in memory is kept
  // The failed save leaves the blocking file untouched.
  EXPECT_EQ(ReadFile(FDir / "blocker"), "x");
}

TEST_F(ConfigurationTest, PracticeRoundTripThroughTheFile) {
  // With no file, GetPractice equals default-built TPracticeSettings.
  EXPECT_EQ(TConfiguration(SettingsFile()).GetPractice(), TPracticeSettings{});
  const TPracticeSettings chosen{.CountIn = 4,
                                 .CountInEveryPass = true,
                                 .LoopGapMs = 10000,
                                 .TrainerOn = true,
                                 .TrainerStart = -50,
                                 .TrainerStep = 50,
                                 .TrainerEvery = 100,
                                 .TrainerTarget = 50};
  {
    TConfiguration config(SettingsFile());
    config.SetTempo(-7);
    config.SetPractice(chosen);
    ASSERT_TRUE(config.Save());
  }
  const std::string text = ReadFile(SettingsFile());
  // In [Practice], switches are written as 1 or 0, not the TRUE/FALSE used under [Options].
  for (const char* line : {"[Practice]\r\n", "CountIn=4\r\n", "CountInEveryPass=1\r\n",
                           "LoopGapMs=10000\r\n", "TrainerOn=1\r\n", "TrainerStart=-50\r\n",
                           "TrainerStep=50\r\n", "TrainerEvery=100\r\n", "TrainerTarget=50\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  const TConfiguration back(SettingsFile());
  EXPECT_EQ(back.GetPractice(), chosen);
  // Practice and options written in one Save both read back.
  EXPECT_EQ(back.GetTempo(), -7);

  // Switched off again, the switches are written as 0.
  TConfiguration config(SettingsFile());
  config.SetPractice({});
  ASSERT_TRUE(config.Save());
  // Switches that are off are written explicitly as 0, not left out.
  EXPECT_NE(ReadFile(SettingsFile()).find("TrainerOn=0\r\n"), std::string::npos);
  EXPECT_EQ(TConfiguration(SettingsFile()).GetPractice(), TPracticeSettings{});
}

// Each stored text read alone: a bad one gives that key's default and leaves the other
// keys of the section, and the options, as they are stored.
TEST_F(ConfigurationTest, PracticeValuesGoodAndBad) {
  using P = TPracticeSettings;
  struct TCase {
    std::string Key;
    std::string Text;
    std::function<int32_t(const P&)> Get;
    int32_t Expected;
  };
  const auto countIn = [](const P& p) { return p.CountIn; };
  const auto everyPass = [](const P& p) { return int32_t{p.CountInEveryPass}; };
  const auto gap = [](const P& p) { return p.LoopGapMs; };
  const auto on = [](const P& p) { return int32_t{p.TrainerOn}; };
  const auto start = [](const P& p) { return p.TrainerStart; };
  const auto step = [](const P& p) { return p.TrainerStep; };
  const auto every = [](const P& p) { return p.TrainerEvery; };
  const auto target = [](const P& p) { return p.TrainerTarget; };
  // Default settings give the expected value of every bad case, so the table does not repeat
  // default numbers.
  const P d;
  // Ranges read from the cases: CountIn 0 to 8, LoopGapMs 0 to 10000, TrainerStart and
  // TrainerTarget -50 to 50, TrainerStep 1 to 50, TrainerEvery 1 to 100. The practice switches
  // take 1, 0, yes and TRUE, but not 2 or -1 as CopyMp3Tag does.
  const TCase cases[] = {
      {"CountIn", "0", countIn, 0},
      {"CountIn", "8", countIn, 8},
      {"CountIn", "+3", countIn, 3},
      {"CountIn", "9", countIn, d.CountIn},
      {"CountIn", "-1", countIn, d.CountIn},
      {"CountIn", "four", countIn, d.CountIn},
      {"CountIn", "", countIn, d.CountIn},
      {"CountInEveryPass", "1", everyPass, 1},
      {"CountInEveryPass", "0", everyPass, 0},
      {"CountInEveryPass", "yes", everyPass, 1},
      {"CountInEveryPass", "2", everyPass, d.CountInEveryPass},
      {"CountInEveryPass", "", everyPass, d.CountInEveryPass},
      {"LoopGapMs", "0", gap, 0},
      {"LoopGapMs", "2500", gap, 2500},
      {"LoopGapMs", "10000", gap, 10000},
      {"LoopGapMs", "10001", gap, d.LoopGapMs},
      {"LoopGapMs", "-1", gap, d.LoopGapMs},
      {"LoopGapMs", "1.5", gap, d.LoopGapMs},
      {"LoopGapMs", "99999999999", gap, d.LoopGapMs},
      {"TrainerOn", "1", on, 1},
      {"TrainerOn", "0", on, 0},
      {"TrainerOn", "TRUE", on, 1},
      {"TrainerOn", "-1", on, d.TrainerOn},
      {"TrainerOn", "on", on, d.TrainerOn},
      {"TrainerStart", "-50", start, -50},
      {"TrainerStart", "50", start, 50},
      {"TrainerStart", "0", start, 0},
      {"TrainerStart", "-51", start, d.TrainerStart},
      {"TrainerStart", "51", start, d.TrainerStart},
      {"TrainerStart", "x", start, d.TrainerStart},
      {"TrainerStep", "1", step, 1},
      {"TrainerStep", "50", step, 50},
      {"TrainerStep", "0", step, d.TrainerStep},
      {"TrainerStep", "51", step, d.TrainerStep},
      {"TrainerStep", "-5", step, d.TrainerStep},
      {"TrainerEvery", "1", every, 1},
      {"TrainerEvery", "100", every, 100},
      {"TrainerEvery", "0", every, d.TrainerEvery},
      {"TrainerEvery", "101", every, d.TrainerEvery},
      {"TrainerTarget", "-50", target, -50},
      {"TrainerTarget", "50", target, 50},
      {"TrainerTarget", "-51", target, d.TrainerTarget},
      {"TrainerTarget", "80", target, d.TrainerTarget},
      {"TrainerTarget", "", target, d.TrainerTarget},
  };
  // Neighbours with values of their own that no default has.
  const std::string others =
      "CountIn=5\r\nCountInEveryPass=1\r\nLoopGapMs=700\r\nTrainerOn=1\r\n"
      "TrainerStart=-33\r\nTrainerStep=3\r\nTrainerEvery=7\r\nTrainerTarget=12\r\n";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Key + "=" + c.Text);
    // The neighbours but their own line for the key under test.
    std::string section;
    // Copies every neighbour line except the one for the key under test. The "=" in the prefix
    // check keeps key "CountIn" from also dropping "CountInEveryPass=1".
    for (size_t at = 0; at < others.size();) {
      // Every neighbour line ends in CRLF, so find always succeeds here; the +2 steps past the
      // line end.
      const size_t next = others.find("\r\n", at) + 2;
      const std::string line = others.substr(at, next - at);
      if (line.rfind(c.Key + "=", 0) != 0) section += line;
      at = next;
    }
    // Tempo under [Options] shows that practice values leave the options alone.
    WriteFile(SettingsFile(),
              "[Options]\r\nTempo=9\r\n[Practice]\r\n" + section + c.Key + "=" + c.Text + "\r\n");
    const TConfiguration config(SettingsFile());
    const P read = config.GetPractice();
    EXPECT_EQ(c.Get(read), c.Expected);
    P expected{.CountIn = 5,
               .CountInEveryPass = true,
               .LoopGapMs = 700,
               .TrainerOn = true,
               .TrainerStart = -33,
               .TrainerStep = 3,
               .TrainerEvery = 7,
               .TrainerTarget = 12};
    // Every field but the one under test is the neighbours'.
    P withKey = read;
    for (const auto& [key, field] : std::initializer_list<std::pair<const char*, int32_t P::*>>{
             {"CountIn", &P::CountIn},
             {"LoopGapMs", &P::LoopGapMs},
             {"TrainerStart", &P::TrainerStart},
             {"TrainerStep", &P::TrainerStep},
             {"TrainerEvery", &P::TrainerEvery},
             {"TrainerTarget", &P::TrainerTarget}})
      if (c.Key == key) withKey.*field = expected.*field;
    // Boolean fields are handled apart, since the member pointer list holds only int32_t fields.
    if (c.Key == "CountInEveryPass") withKey.CountInEveryPass = expected.CountInEveryPass;
    if (c.Key == "TrainerOn") withKey.TrainerOn = expected.TrainerOn;
    EXPECT_EQ(withKey, expected);
    EXPECT_EQ(config.GetTempo(), 9);
    // Practice values that fall back leave no read notes.
    EXPECT_TRUE(config.TakeReadNotes().empty());
  }
}

TEST_F(ConfigurationTest, StandardPlaceIsInTheConfigurationFolder) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  // Points the configuration folder at the temporary one, so the default constructor's file is
  // SettingsFile().
  setenv("XDG_CONFIG_HOME", FDir.Path().c_str(), 1);
  {
    TConfiguration config;
    EXPECT_EQ(config.FileName(), SettingsFile());
    config.SetPitch(-4);
    config.Save();
  }
  // A store made later without a path reads back the saved pitch.
  EXPECT_EQ(TConfiguration().GetPitch(), -4);
  // Restores or removes the variable so later tests see the environment as it was.
  if (old)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
