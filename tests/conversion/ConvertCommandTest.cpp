/*
 * Tests the lorvane-convert command line. Most tests call RunConvertCommand in-process through
 * RunCommand, which gathers its exit code, standard output and standard error. They cover argument
 * and settings validation, output naming, tag copying, section and tempo lengths, pitch, the
 * channel and band filters, and the error text for bad sources, folders and a missing encoder.
 * Inputs are fixture files copied into a fresh TTempDir. Outputs are checked by decoding them or
 * reading them with TagLib. The last test runs the built program as a separate process.
 */
#include "conversion/cli/ConvertCommand.h"

#include <gtest/gtest.h>
#include <taglib/mpegfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <tuple>

#include "DecodedAudio.h"
#include "conversion/FindEncoder.h"
#include "settings/Configuration.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "util/version.h"

namespace fs = std::filesystem;

namespace {

// Made by the build from the project's version.
const std::string Version = ProgramVersion;

// One command run's exit code (compared with ccOk, ccUsage or ccFileFailed), its standard output
// and its standard error.
struct TResult {
  int Code;
  std::string Out, Err;
};

// Runs the command on string streams instead of the console, so a test can compare the exact text.
// The progress lines checked as "path: 100%" appear in Err.
TResult RunCommand(const std::vector<std::string>& args, const TConfiguration* settings = nullptr,
                   bool progress = false) {
  std::ostringstream out, err;
  const int code = RunConvertCommand(args, settings, out, err, progress);
  return {code, out.str(), err.str()};
}

// Copies the tagged fixture under a new name in the test folder, so that outputs are written
// beside it. Its title tag "T" is what the tag-copy checks look for.
std::string Tagged(const TTempDir& dir, const std::string& name) {
  const std::string path = dir / name;
  fs::copy_file(ToneFixture("cli-tagged.flac", 1, {"-metadata", "title=T"}), path);
  return path;
}

TEST(ConvertCommandTest, BadArgumentsAreRefusedBeforeAnythingIsWritten) {
  // Each case is one bad argument: out of range, badly formed, an unknown word, a bad case of a
  // known word, an unknown option, or a pattern with a slash, a control character or a megabyte of
  // text. A flag given a value also counts.
  const std::vector<std::vector<std::string>> cases = {{"--tempo", "51"},
                                                       {"--tempo", "-51"},
                                                       {"--tempo", "fast"},
                                                       {"--tempo=1.5"},
                                                       {"--pitch", "11"},
                                                       {"--pitch", "-11"},
                                                       {"--fine", "51"},
                                                       {"--fine", "-51"},
                                                       {"--fine", "1.5"},
                                                       {"--bitrate", "100"},
                                                       {"--bitrate", "0"},
                                                       {"--pattern", "a/b"},
                                                       {"--pattern", "%f?"},
                                                       {"--speed", "2"},
                                                       {"--no-tags=yes"},
                                                       {"--quality", "best"},
                                                       {"--quality", "HIGH"},
                                                       {"--quality="},
                                                       {"--channels", "karaoke"},
                                                       {"--channels", "Left"},
                                                       {"--channels="},
                                                       {"--band", "300-40"},
                                                       {"--band", "40"},
                                                       {"--band", "10-300"},
                                                       {"--band", "bass"},
                                                       {"--band", "40-30000"},
                                                       {"-x"},
                                                       {"--pattern", "a\nb"},
                                                       {"--pattern", "tab\there"},
                                                       {"--pattern", "\x7F"},
                                                       {"--pattern", std::string(1 << 20, 'p')},
                                                       {"-0=yes"},
                                                       {"--jobs", "-1"},
                                                       {"--jobs", "257"},
                                                       {"--jobs", "many"},
                                                       {"--section", "20-12"},
                                                       {"--section", "1:75-2:00"},
                                                       {"--section", "12.5"},
                                                       {"--section", "1,5-2"},
                                                       {"--format", "aac"},
                                                       {"--format", "MP3"},
                                                       {"--format="},
                                                       {"--opus-bitrate", "100"},
                                                       {"--vorbis-quality", "11"},
                                                       {"--flac-level", "9"},
                                                       {"--tempo"}};
  TTempDir dir;
  const std::string source = Tagged(dir, "s.flac");
  for (std::vector<std::string> args : cases) {
    // The same valid tail follows every case, so the bad argument is the only reason for refusal.
    // If anything were written, "out" would appear.
    args.insert(args.end(), {"--output-dir", dir / "out", source});
    // A value-taking option at the end swallows what follows; keep it last then.
    if (args[0] == "--tempo" && args.size() == 4) args = {source, "--tempo"};
    const TResult r = RunCommand(args);
    EXPECT_EQ(r.Code, ccUsage) << args[0];
    EXPECT_TRUE(r.Out.empty()) << args[0];
    EXPECT_NE(r.Err.find("lorvane-convert: "), std::string::npos) << args[0];
  }
  // No case may create the output folder. Validation must finish before any file work starts.
  EXPECT_FALSE(fs::exists(dir / "out"));
  EXPECT_NE(RunCommand({"--tempo", "99", source}).Err.find("between -50 and 50"),
            std::string::npos);
  EXPECT_NE(RunCommand({}).Err.find("no file given"), std::string::npos);
  EXPECT_NE(RunCommand({"--format", "aac", source})
                .Err.find("--format must be one of mp3, flac, opus, ogg, wav, not 'aac'"),
            std::string::npos);
  // 1 << 20 is 1048576, the byte count echoed in the message. The limit named is 255.
  EXPECT_NE(RunCommand({"--pattern", std::string(1 << 20, 'p'), source})
                .Err.find("--pattern is 1048576 bytes long; a file name may have at most 255"),
            std::string::npos);
  // The temp folder still holds only s.flac, so no run wrote anything anywhere in it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(ConvertCommandTest, HelpAndVersion) {
  const TResult help = RunCommand({"--help"});
  EXPECT_EQ(help.Code, ccOk);
  EXPECT_TRUE(help.Out.starts_with("Usage: lorvane-convert"));
  // The help text documents the %p pattern field and the section option.
  for (const char* told : {"%p pitch", "--section BEGIN-END"})
    EXPECT_NE(help.Out.find(told), std::string::npos) << told;
  EXPECT_EQ(RunCommand({"--version"}).Out, "lorvane-convert " + Version + "\n");
}

TEST(ConvertCommandTest, ConvertsBesideSourcesAndNamesEachOutput) {
  TTempDir dir;
  const std::string a = Tagged(dir, "a.flac");
  // The same source is given twice. The second output gets "(1)" so the two outputs cannot
  // collide. The default name shows only the tempo, not the pitch.
  const TResult r = RunCommand({"--tempo", "25", "--pitch=-2", a, a});
  EXPECT_EQ(r.Code, ccOk) << r.Err;
  EXPECT_EQ(r.Out, dir / "a_+25%.mp3\n" + dir / "a_+25%(1).mp3\n");
  EXPECT_TRUE(r.Err.empty());
  // At +25 % tempo the length is divided by 1.25, so the one-second source becomes 0.8 s.
  EXPECT_NEAR(DecodeAudio(dir / "a_+25%.mp3").Seconds(), 0.8, 0.05);
  // Tags are copied by default.
  TagLib::MPEG::File file((dir / "a_+25%.mp3").c_str(), false);
  EXPECT_TRUE(file.hasID3v1Tag());
}

// A section of each file, named after the pattern with its times, exactly as long as the
// section at the tempo; a file too short for it fails alone.
TEST(ConvertCommandTest, SectionIsSavedUnderThePatternAndItsTimes) {
  TTempDir dir;
  const std::string a = Tagged(dir, "a.flac");
  const std::string longer = dir / "long.wav";
  fs::copy_file(ToneFixture("tone2s.wav", 2), longer);
  // The pattern's output name gains the section's times. The short file (1 s) cannot hold a
  // section ending at 1.5 s. Two jobs run the files side by side, yet only the bad one fails.
  const TResult r = RunCommand({"--tempo", "25", "--pitch", "-1", "--fine", "-20", "--pattern",
                                "%f_%t_%p", "--section", "0:00.25-1.5", "--jobs", "2", a, longer});
  // One failing file makes the whole run ccFileFailed, while the other output is still printed.
  EXPECT_EQ(r.Code, ccFileFailed);
  EXPECT_EQ(r.Out, dir / "long_+25%_-1st-20c_0m0.25s-0m1.5s.mp3\n");
  // The message shows the section with milliseconds and the file's own length.
  EXPECT_NE(r.Err.find("lorvane-convert: Cannot convert \"" + a +
                       "\": the section 0:00.250-0:01.500 ends after the end of the file "
                       "(0:01.000)\n"),
            std::string::npos)
      << r.Err;
  // The failed file leaves no partial output behind.
  EXPECT_FALSE(fs::exists(dir / "a_+25%_-1st-20c_0m0.25s-0m1.5s.mp3"));
  // 1.25 s of the source at +25 %: exactly 1 s.
  EXPECT_EQ(DecodeAudio(dir / "long_+25%_-1st-20c_0m0.25s-0m1.5s.mp3").Left.size(), 44100u);
}

TEST(ConvertCommandTest, FineAddsCentsToThePitch) {
  TTempDir dir;
  const std::string source = dir / "tone.wav";
  fs::copy_file(ToneFixture("tone2s.wav", 2), source);
  TConfiguration settings(dir / "options.ini");
  // The stored fine tune must be ignored here. 434.9 Hz is 440 × 2^(−20/1200), the −20 cents from
  // the command alone. Adding the stored 30 as well would give about 442.5 Hz.
  settings.SetFineTune(30);  // the window's tuning is not the command's
  const TResult r = RunCommand({"--fine=-20", "--pattern", "%f-tuned", source}, &settings);
  EXPECT_EQ(r.Code, ccOk) << r.Err;
  EXPECT_NEAR(DecodeAudio(dir / "tone-tuned.mp3").Frequency(), 434.9, 0.5);
}

TEST(ConvertCommandTest, SettingsGiveWhatTheArgumentsLeaveOpen) {
  TTempDir dir;
  TConfiguration settings(dir / "options.ini");
  settings.SetBitRate(64);
  // Saved through the settings setter, so the pattern can hold a character that the command line
  // refuses. The output below shows the "?" dropped.
  settings.SetFileNamePattern("%f-x?");  // edited by hand: the "?" is left out
  settings.SetCopyMp3Tag(false);
  const std::string a = Tagged(dir, "a.flac");
  // Only the output folder comes from the arguments. The nested "new/deeper" does not exist yet
  // and must be created.
  const TResult r = RunCommand({"--output-dir", dir / "new/deeper", a}, &settings);
  EXPECT_EQ(r.Code, ccOk) << r.Err;
  // Bitrate 64, the pattern without "?" and no tag copy all come from the settings.
  const std::string output = dir / "new/deeper/a-x.mp3";
  EXPECT_EQ(r.Out, output + "\n");
  TagLib::MPEG::File file(output.c_str(), true);
  EXPECT_FALSE(file.hasID3v1Tag());
  ASSERT_TRUE(file.audioProperties());
  EXPECT_NEAR(file.audioProperties()->bitrate(), 64, 4);  // counted over a short file

  // Arguments win over the settings.
  const TResult args = RunCommand(
      {"--bitrate", "320", "--pattern", "%t %f", "--output-dir", dir / "new", a}, &settings);
  // "%t" expands to the tempo, "+0%" when no tempo is given, and the space is kept.
  EXPECT_EQ(args.Out, dir / "new/+0% a.mp3\n");
  TagLib::MPEG::File second((dir / "new/+0% a.mp3").c_str(), true);
  // A wider tolerance than for 64, because the short file makes the measured bitrate inexact.
  EXPECT_NEAR(second.audioProperties()->bitrate(), 320, 12);
}

TEST(ConvertCommandTest, NullEndsEachPathForScripts) {
  TTempDir dir;
  // A source name with a line break cannot be read back from lines; with -0 it can.
  const std::string a = Tagged(dir, "two\nlines.flac");
  for (const std::string option : {"-0", "--null"}) {
    // "--no-tags" keeps the outputs to plain audio. The same source twice shows two NUL-ended
    // names in a row.
    const TResult r = RunCommand({option, "--no-tags", a, a});
    EXPECT_EQ(r.Code, ccOk) << r.Err;
    EXPECT_EQ(r.Out,
              std::string(dir / "two\nlines_+0%.mp3") + '\0' + dir / "two\nlines_+0%(1).mp3" + '\0')
        << option;
    // The outputs are removed so the second spelling of the option produces the same two names
    // again instead of "(2)" and "(3)".
    fs::remove(dir / "two\nlines_+0%.mp3");
    fs::remove(dir / "two\nlines_+0%(1).mp3");
  }
}

TEST(ConvertCommandTest, OutputsThatCannotBeMadeAreRefusedBeforeAnyEncoding) {
  TTempDir dir;
  const std::string a = Tagged(dir, "a.flac"), b = Tagged(dir, "b.flac");
  // A settings file edited by hand with a pattern of a megabyte.
  TConfiguration settings(dir / "options.ini");
  // The name has 1048576 'p's plus "%f". For source "a" this makes 1048577 bytes, and ".mp3"
  // brings it to the 1048581 in the message.
  settings.SetFileNamePattern(std::string(1 << 20, 'p') + "%f");
  // Progress is on, yet nothing reaches output, and the first error line is a refusal. Both files
  // are checked for a usable name before any encoding begins.
  const TResult tooLong = RunCommand({a, b}, &settings, true);
  EXPECT_EQ(tooLong.Code, ccFileFailed);
  EXPECT_TRUE(tooLong.Out.empty());
  // Both refusals come first: no file was started.
  EXPECT_TRUE(
      tooLong.Err.starts_with("lorvane-convert: Cannot convert \"" + a + "\": cannot save \""))
      << tooLong.Err.substr(0, 300);
  EXPECT_NE(
      tooLong.Err.find("into the folder \"" + dir.Path().string() +
                       "/\": the name is 1048581 bytes long, more than the 255 its file "
                       "system allows (File name too long)\nlorvane-convert: Cannot convert \"" +
                       b + "\""),
      std::string::npos)
      << tooLong.Err.substr(0, 600);
  // The errors quote neither the raw pattern nor the expanded megabyte name. This keeps them under
  // 1000 bytes.
  EXPECT_EQ(tooLong.Err.find("%"), std::string::npos);
  EXPECT_LT(tooLong.Err.size(), 1000u);
}

TEST(ConvertCommandTest, QualityChoosesTheEngineAndDefaultsToTheSetting) {
  TTempDir dir;
  TConfiguration settings(dir / "options.ini");
  // The stored quality is high. A run without --quality must match the explicit high run.
  settings.SetQuality(QualityHigh);
  const std::string a = Tagged(dir, "a.flac"), b = Tagged(dir, "b.flac");
  // Converts source a with a fixed pitch shift, so that the engine choice changes the samples. The
  // extra arguments go in before the source. It returns the decoded left channel for exact
  // comparison.
  const auto convert = [&](const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> args = {"--pitch", "-2",           "--no-tags", "--pattern",
                                     name,      "--output-dir", dir / "out"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(a);
    const TResult r = RunCommand(args, &settings);
    EXPECT_EQ(r.Code, ccOk) << r.Err;
    return DecodeAudio(dir / ("out/" + name + ".mp3")).Left;
  };
  const auto standard = convert("standard", {"--quality", "standard"});
  const auto high = convert("high", {"--quality=high"});
  const auto fromSetting = convert("setting", {});
  ASSERT_FALSE(standard.empty());
  EXPECT_NE(standard, high);
  EXPECT_EQ(fromSetting, high);
  // Files converted at once: every worker uses the engine chosen.
  const TResult both = RunCommand({"--pitch", "-2", "--no-tags", "--pattern", "%f", "--output-dir",
                                   dir / "jobs", "--jobs", "2", "--quality", "standard", a, b},
                                  &settings);
  EXPECT_EQ(both.Code, ccOk) << both.Err;
  EXPECT_EQ(DecodeAudio(dir / "jobs/a.mp3").Left, standard);
  EXPECT_EQ(DecodeAudio(dir / "jobs/b.mp3").Left, standard);
  // The usage message lists the accepted quality words.
  EXPECT_NE(RunCommand({"--quality", "best", a}).Err.find("standard or high"), std::string::npos);
}

// The listening aids saved: the centre of the picture removed or kept alone, a band kept,
// each judged against the same source saved without them. The setting stands in when the
// command gives none.
TEST(ConvertCommandTest, ChannelsAndBandShapeWhatIsSaved) {
  TTempDir dir;
  // Left: a tone in the centre (440 Hz, in both channels) and one on the left alone.
  const std::string source =
      MakeFixture("cli-panned.flac", {"-f", "lavfi", "-i",
                                      "aevalsrc=0.2*sin(2*PI*440*t)+0.2*sin(2*PI*1000*t)|"
                                      "0.2*sin(2*PI*440*t)+0.2*sin(2*PI*2500*t):s=44100:d=3",
                                      "-c:a", "flac"});
  // Measures one frequency's strength in the left channel. It correlates one second of samples,
  // starting half a second in, with a cosine and a sine at that frequency. It returns the
  // magnitude in dB, floored at 1e-9 so log10 never sees zero. The window needs at least 1.5 s of
  // audio.
  const auto level = [](const TDecodedAudio& audio, double hz) {
    double re = 0, im = 0;
    const int from = audio.SampleRate / 2, n = audio.SampleRate;
    for (int i = from; i < from + n; ++i) {
      const double x = audio.Left[static_cast<size_t>(i)];
      re += x * std::cos(2 * M_PI * hz * i / audio.SampleRate);
      im += x * std::sin(2 * M_PI * hz * i / audio.SampleRate);
    }
    return 20 * std::log10(std::max(std::hypot(re, im), 1e-9));
  };
  TConfiguration settings(dir / "options.ini");
  // Each run uses its own pattern name in "out", so the decoded files do not overwrite one
  // another.
  const auto convert = [&](const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> args = {"--no-tags", "--pattern", name, "--output-dir", dir / "out"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(source);
    const TResult r = RunCommand(args, &settings);
    EXPECT_EQ(r.Code, ccOk) << r.Err;
    const TDecodedAudio audio = DecodeAudio(dir / ("out/" + name + ".mp3"));
    EXPECT_GE(audio.Seconds(), 2.5) << name;
    return audio;
  };
  const TDecodedAudio plain = convert("plain", {});
  ASSERT_GE(plain.Seconds(), 2.5);
  // Reference levels of the two tones with no aid applied. Every case is compared with these.
  const double centre = level(plain, 440), left = level(plain, 1000);
  // The change in dB of the centre tone and the left one; 0 stands for gone (at least
  // `gone` dB down), anything else is met within 1 dB.
  struct Case {
    std::vector<std::string> args;
    // centre and left are 0 for "must fall by at least gone dB" and nonzero for "must stay within
    // 1 dB". gone is unused when both are nonzero.
    double centre, left, gone;
  } cases[] = {
      {{"--channels", "no-centre"}, 0, 1, 30}, {{"--channels=centre"}, 1, 0, 30},
      {{"--channels", "right"}, 1, 0, 30},     {{"--band", "0-500"}, 1, 0, 24},
      {{"--band", "700-4000"}, 0, 1, 24},      {{"--band", "0-0", "--channels", "stereo"}, 1, 1, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const TDecodedAudio saved = convert("case" + std::to_string(n++), c.args);
    // An output too short for the measuring window is already reported by convert. Skipping it
    // keeps level from reading past the end of Left.
    if (saved.Left.size() < plain.Left.size() / 2) continue;
    for (const auto& [want, hz, before] :
         {std::tuple{c.centre, 440.0, centre}, std::tuple{c.left, 1000.0, left}}) {
      const double change = level(saved, hz) - before;
      if (want == 0)
        EXPECT_LE(change, -c.gone) << hz;
      else
        EXPECT_NEAR(change, 0, 1.0) << hz;
    }
  }
  // Settings alone now remove the centre and set a band starting at 700 Hz. Both show in a run
  // with no aid arguments.
  settings.SetChannels("no-centre");
  settings.SetBandLow(700);
  const TDecodedAudio fromSetting = convert("setting", {});
  EXPECT_LE(level(fromSetting, 440) - centre, -30);
  EXPECT_NEAR(level(fromSetting, 1000) - left, 0, 1.0);
  // "stereo" and "0-0" override both settings and must give exactly the plain samples.
  const TDecodedAudio overridden = convert("overridden", {"--channels", "stereo", "--band", "0-0"});
  EXPECT_EQ(overridden.Left, plain.Left);
}

// A hand-damaged settings file: options with a sound default are converted with it and
// the message names the key, the value and the file; a pattern with control characters
// is refused, named the same way.
TEST(ConvertCommandTest, DamagedSettingsAreNamedAndDefaultedWhereSafe) {
  TTempDir dir;
  const std::string a = Tagged(dir, "a.flac");
  const std::string file = dir / "options.ini";
  const struct {
    std::string Stored;
    int Code;
    // Each case's expected text has one "%", which the loop replaces with the settings file's
    // path.
    std::string Said;  // in the messages, "%" standing for the settings file
  } cases[] = {
      {"Jobs=abc", ccOk,
       "'abc' is not a valid integer value for Jobs in \"%\"; one file per core is converted "
       "at once\n"},
      {"Jobs=99999999999", ccOk, "'99999999999' is not a valid integer value for Jobs in \"%\""},
      {"BitRate=abc", ccOk,
       "'abc' is not a valid integer value for BitRate in \"%\"; 128 kbps is used\n"},
      {"CopyMp3Tag=maybe", ccOk,
       "'maybe' is not a valid yes/no value for CopyMp3Tag in \"%\"; the tags are copied\n"},
      {"FileNamePattern=%f\x07"
       "bel\x1B[31m",
       ccUsage,
       "the setting FileNamePattern in \"%\" is '%f\\x07bel\\x1B[31m', which holds control "
       "characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored);
    // Every case starts without the output folder, so a refused case can be shown to leave no
    // file.
    fs::remove_all(dir / "out");
    // Each file holds one damaged key under [Options], with CRLF line ends.
    WriteFile(file, "[Options]\r\n" + c.Stored + "\r\n");
    const TConfiguration settings(file);
    const TResult r = RunCommand({"--output-dir", dir / "out", a}, &settings);
    EXPECT_EQ(r.Code, c.Code) << r.Err;
    std::string said = c.Said;
    // Only the first '%' is replaced; each message holds just one.
    said.replace(said.find('%'), 1, file);
    EXPECT_NE(r.Err.find("lorvane-convert: " + said), std::string::npos) << r.Err;
    // The raw ESC from the pattern case must never reach the error text. It is printed as "\x1B"
    // instead.
    EXPECT_EQ(r.Err.find('\x1B'), std::string::npos);
    if (c.Code == ccOk) {
      EXPECT_EQ(r.Out, dir / "out/a_+0%.mp3\n");
      // Copied: the default of CopyMp3Tag.
      TagLib::MPEG::File output((dir / "out/a_+0%.mp3").c_str());
      // The tag survives even though CopyMp3Tag held "maybe": the unreadable value falls back to
      // copying.
      EXPECT_EQ(output.tag()->title(), "T");
    } else {
      EXPECT_FALSE(fs::exists(dir / "out/a_+0%.mp3"));
    }
    // What the command gives is the command's, whatever is stored.
    EXPECT_EQ(RunCommand({"--bitrate", "96", "--jobs", "1", "--pattern", "%f", "--output-dir",
                          dir / "out", a},
                         &settings)
                  .Code,
              ccOk);
  }
}

// Control characters in a source's name reach the terminal as "\xHH" (an ESC there would
// start a command); the NUL-ended output for scripts keeps the real bytes.
TEST(ConvertCommandTest, ControlCharactersInNamesArePrintedEscaped) {
  TTempDir dir;
  const std::string name =
      "bell\x07"
      "esc\x1B[2J";
  const std::string a = Tagged(dir, name + ".flac");
  // A source with the same control characters that cannot be decoded. Its error line must also be
  // escaped.
  WriteFile(dir / (name + "-broken.wav"), "no audio here");
  const TResult lines = RunCommand({"--no-tags", a, dir / (name + "-broken.wav")}, nullptr, true);
  EXPECT_EQ(lines.Code, ccFileFailed);
  const std::string shown = "bell\\x07esc\\x1B[2J";
  // Output and error show "\xHH" in place of the raw bytes. The file itself on disk still carries
  // the real name.
  EXPECT_EQ(lines.Out, dir / (shown + "_+0%.mp3\n"));
  EXPECT_NE(lines.Err.find(dir / (shown + "-broken.wav")), std::string::npos) << lines.Err;
  EXPECT_NE(lines.Err.find(dir / (shown + ".flac: ")), std::string::npos) << lines.Err;
  for (const std::string& text : {lines.Out, lines.Err}) {
    EXPECT_EQ(text.find('\x07'), std::string::npos);
    EXPECT_EQ(text.find('\x1B'), std::string::npos);
  }
  EXPECT_TRUE(fs::exists(dir / (name + "_+0%.mp3")));

  // The earlier output still exists, so this run gets "(1)". With -0 the name is written with its
  // raw control bytes.
  const TResult raw = RunCommand({"-0", "--no-tags", a});
  EXPECT_EQ(raw.Code, ccOk) << raw.Err;
  EXPECT_EQ(raw.Out, dir / (name + "_+0%(1).mp3") + '\0');
}

// Sources the decoder cannot take say why, with the code kept.
TEST(ConvertCommandTest, SourcesWithoutUsableAudioSayWhy) {
  TTempDir dir;
  // Writes a 16-bit PCM WAV file at 44100 Hz with the given channel and frame counts. Its samples
  // are all 0x01 bytes. The RIFF size 36 + data covers "WAVE", the 24-byte fmt chunk and the
  // 8-byte data chunk header.
  const auto wave = [&](const std::string& name, int channels, int frames) {
    std::string data(static_cast<size_t>(channels * frames * 2), '\x01');
    std::string h = "RIFF";
    const auto put = [&h](uint32_t value, int bytes) {
      for (int i = 0; i < bytes; ++i) h += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(static_cast<uint32_t>(36 + data.size()), 4);
    h += "WAVEfmt ";
    // The fmt chunk: chunk size 16, format 1 (PCM), channel count and sample rate. Then follow the
    // byte rate (rate × channels × 2), the block align (channels × 2) and 16 bits per sample.
    put(16, 4), put(1, 2), put(static_cast<uint32_t>(channels), 2), put(44100, 4);
    put(static_cast<uint32_t>(44100 * channels * 2), 4),
        put(static_cast<uint32_t>(channels * 2), 2);
    put(16, 2);
    h += "data";
    put(static_cast<uint32_t>(data.size()), 4);
    WriteFile(dir / name, h + data);
    return dir / name;
  };
  const struct {
    std::string Source, Said;
  } cases[] = {
      {wave("empty.wav", 2, 0), "Can't open file: it holds no audio.(41)"},
      {wave("c32.wav", 32, 4410),
       "Can't open file: it has 32 channels; at most 8 are supported.(41)"},
      {wave("c9.wav", 9, 4410), "Can't open file: it has 9 channels; at most 8 are supported.(41)"},
  };
  for (const auto& c : cases) {
    const TResult r = RunCommand({"--output-dir", dir / "out", c.Source});
    EXPECT_EQ(r.Code, ccFileFailed);
    EXPECT_NE(r.Err.find("\"" + c.Source + "\": " + c.Said), std::string::npos) << r.Err;
  }
  // Six channels are mixed down as before.
  EXPECT_EQ(RunCommand({"--output-dir", dir / "out", wave("c6.wav", 6, 4410)}).Code, ccOk);
}

// A folder that is there but takes no files is not called missing.
TEST(ConvertCommandTest, AFolderThatCannotHoldFilesIsNotCalledMissing) {
  TTempDir dir;
  const std::string a = Tagged(dir, "a.flac");
  // /proc exists but refuses new files, so the message must say that, not that the folder is
  // missing.
  const TResult r = RunCommand({"--output-dir", "/proc", a});
  EXPECT_EQ(r.Code, ccFileFailed);
  EXPECT_NE(r.Err.find("cannot save into the folder \"/proc/\": it exists but cannot hold files"),
            std::string::npos)
      << r.Err;
  EXPECT_EQ(r.Err.find("does not exist"), std::string::npos) << r.Err;
}

TEST(ConvertCommandTest, AFailingFileIsReportedAndTheOthersGoOn) {
  TTempDir dir;
  const std::string a = Tagged(dir, "a.flac"), b = Tagged(dir, "b.flac");
  WriteFile(dir / "broken.wav", "no audio here");
  // A readable file, an undecodable one, a missing one, then another readable one. Progress goes
  // to the error stream.
  const TResult r = RunCommand({a, dir / "broken.wav", dir / "missing.ogg", b}, nullptr, true);
  EXPECT_EQ(r.Code, ccFileFailed);
  // Only the two good sources produce output lines, in argument order.
  EXPECT_EQ(r.Out, dir / "a_+0%.mp3\n" + dir / "b_+0%.mp3\n");
  EXPECT_NE(r.Err.find("\"" + dir / "broken.wav\": "), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("\"" + dir / "missing.ogg\": "), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find(a + ": 100%\n"), std::string::npos) << r.Err;
  EXPECT_FALSE(fs::exists(dir / "broken_+0%.mp3"));
}

TEST(ConvertCommandTest, OutputLinesFollowTheArgumentsWhateverEndsFirst) {
  TTempDir dir;
  // The first file is the longest by far, so the others most likely end before it.
  const std::string longest = dir / "long.wav";
  // Six seconds against the one-second tagged copies, so with 3 jobs the later files usually
  // finish first.
  fs::copy_file(ToneFixture("cli-long.wav", 6), longest);
  const std::string a = Tagged(dir, "a.flac"), b = Tagged(dir, "b.flac");
  WriteFile(dir / "broken.wav", "no audio here");
  // Each job count writes to its own folder, so names from the first run do not push the second
  // run's names to "(1)".
  for (const char* jobs : {"1", "3"}) {
    const TResult r = RunCommand(
        {"--jobs", jobs, "--output-dir", dir / jobs, longest, a, dir / "broken.wav", b, a}, nullptr,
        true);
    EXPECT_EQ(r.Code, ccFileFailed) << jobs;
    const std::string out = dir / jobs;
    // Lines come in argument order whatever finishes first. The broken file is left out, and the
    // repeated a gets "(1)".
    EXPECT_EQ(r.Out, out + "/long_+0%.mp3\n" + out + "/a_+0%.mp3\n" + out + "/b_+0%.mp3\n" + out +
                         "/a_+0%(1).mp3\n")
        << jobs;
    EXPECT_NE(r.Err.find("\"" + dir / "broken.wav\": "), std::string::npos) << r.Err;
    // Every file's progress line ends where it came to.
    EXPECT_NE(r.Err.find(longest + ": 100%\n"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find(b + ": 100%\n"), std::string::npos) << r.Err;
  }
}

TEST(ConvertCommandTest, MissingEncoderNamesWhereItBelongs) {
  TTempDir dir;
  const std::string a = Tagged(dir, "a.flac");
  const std::string path = std::getenv("PATH");
  // A PATH of one folder that does not exist, so the encoder cannot be found through it. PATH is
  // restored at once so later tests find the encoder again.
  setenv("PATH", (dir / "bin").c_str(), 1);
  const TResult r = RunCommand({a});
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(r.Code, ccUsage);
  // The message names the encoder and the program's own folder as where it belongs.
  EXPECT_EQ(r.Err, "lorvane-convert: Mp3 encoder(lame) not found. It should be placed at:" +
                       ProgramFolder() + "lame\n");
  EXPECT_TRUE(r.Out.empty());
}

TEST(ConvertCommandTest, ProgramRunsWithArgumentVector) {
  TTempDir dir;
  // The stored settings are read from a configuration folder of our own.
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  const std::string program = ProgramFolder() + "lorvane-convert";
  // A name with a leading "-x", quotes and a shell substitution. It checks that arguments reach
  // the program as given, never through a shell.
  const std::string odd = dir / "-x \"q\" $(touch pwned).flac";
  fs::copy_file(ToneFixture("cli-tagged.flac", 1, {"-metadata", "title=T"}), odd);
  const fs::path startFolder = fs::current_path();
  // The run uses a relative file name, so the working folder is set to the temp folder and
  // restored at the end.
  fs::current_path(dir.Path());
  std::string out;
  // "--" ends the options, so the name starting with "-x" is taken as a file.
  EXPECT_EQ(RunProgram({program, "--tempo", "-20", "--", "-x \"q\" $(touch pwned).flac"}, &out),
            ccOk);
  EXPECT_EQ(out, dir / "-x \"q\" $(touch pwned)_-20%.mp3\n");
  // At −20 % tempo the one-second source lasts 1 / 0.8 = 1.25 s.
  EXPECT_NEAR(DecodeAudio(dir / "-x \"q\" $(touch pwned)_-20%.mp3").Seconds(), 1.25, 0.05);
  // No "pwned" file, so the "$(touch pwned)" in the name was never run.
  EXPECT_FALSE(fs::exists(dir / "pwned"));

  out.clear();
  // Bitrate 33 is refused as a usage error.
  EXPECT_EQ(RunProgram({program, "--bitrate", "33", odd}, &out), ccUsage);
  // A missing second source makes the run fail as a whole.
  EXPECT_EQ(RunProgram({program, odd, dir / "nothing.wav"}, &out), ccFileFailed);
  out.clear();
  EXPECT_EQ(RunProgram({program, "--version"}, &out), ccOk);
  EXPECT_EQ(out, "lorvane-convert " + Version + "\n");
  fs::current_path(startFolder);
}

}  // namespace
