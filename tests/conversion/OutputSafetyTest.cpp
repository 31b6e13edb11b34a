// Outputs under hostile conditions, with real files, the real encoder and the real
// converter program: two conversions racing for one name, a link planted at the name, a
// full file system, a signal in the middle of a file, a damaged source.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/mpegfile.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DecodedAudio.h"
#include "conversion/ConversionQueue.h"
#include "conversion/FileConverter.h"
#include "conversion/FileNaming.h"
#include "conversion/FindEncoder.h"
#include "conversion/cli/ConvertCommand.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace fs = std::filesystem;

namespace {

// lorvane-convert as a child process of its own, with its standard output and error in
// files, the stop signals at their defaults and, when given, a file-size limit under
// which a write past the limit fails (EFBIG) instead of killing the writer, and a limit
// of open files. Killed if the test ends first.
class TConverterProcess {
 public:
  TConverterProcess(const TTempDir& dir, const std::vector<std::string>& args,
                    rlim_t fileSizeLimit = RLIM_INFINITY, rlim_t openFilesLimit = RLIM_INFINITY)
      : FOut(dir / ("stdout-" + std::to_string(++Count))),
        FErr(dir / ("stderr-" + std::to_string(Count))),
        FChild(Argv(args), Options(dir, fileSizeLimit, openFilesLimit)) {}

  bool Signal(int signal) const { return FChild.Signal(signal); }
  // The exit code; 1000 + the signal when one ended it.
  int Wait() {
    const TChildExit end = FChild.Wait().value_or(TChildExit{});
    return end.Exited() ? end.Code : 1000 + end.Signal;
  }
  std::string Out() const { return ReadFile(FOut); }
  std::string Err() const { return ReadFile(FErr); }

 private:
  static std::vector<std::string> Argv(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ProgramFolder() + "lorvane-convert"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  TChildOptions Options(const TTempDir& dir, rlim_t fileSizeLimit, rlim_t openFilesLimit) const {
    TChildOptions options;
    // The stored settings come from a folder of the test's own.
    options.Set = {"XDG_CONFIG_HOME=" + dir / "config"};
    options.Output = options.Errors = TChildStream::File;
    options.OutputFile = FOut;
    options.ErrorsFile = FErr;
    options.DefaultSignals = {SIGINT, SIGTERM, SIGHUP};
    options.IgnoredSignals = {SIGXFSZ};
    options.Limits = {{RLIMIT_FSIZE, fileSizeLimit}};
    if (openFilesLimit != RLIM_INFINITY) options.Limits.push_back({RLIMIT_NOFILE, openFilesLimit});
    return options;
  }

  inline static int Count = 0;
  std::string FOut, FErr;
  TChildProcess FChild;
};

std::string Copy(const std::string& fixture, const TTempDir& dir, const std::string& name) {
  fs::copy_file(fixture, dir / name);
  return dir / name;
}

TOutputConfig Config(bool copyTags) {
  TOutputConfig config;
  config.CopyTags = copyTags;
  return config;
}

TEST(OutputSafetyTest, TwoConvertersRacingForOneNameBothComplete) {
  const std::string tone = ToneFixture("race-3s.wav", 3);
  for (int round = 0; round < 2; ++round) {
    TTempDir dir;
    const std::string a = Copy(tone, dir, "in-a.wav");
    fs::create_directory(dir / "out");
    // Both name their output "x.mp3" while it is free, and both publish it.
    TConverterProcess first(dir, {"--pattern", "x", "--output-dir", dir / "out", a});
    TConverterProcess second(dir, {"--pattern", "x", "--output-dir", dir / "out", a});
    EXPECT_EQ(first.Wait(), 0) << first.Err();
    EXPECT_EQ(second.Wait(), 0) << second.Err();
    EXPECT_EQ(Names(dir / "out"), (std::vector<std::string>{"x(1).mp3", "x.mp3"}));
    std::vector<std::string> printed = {first.Out(), second.Out()};
    std::sort(printed.begin(), printed.end());
    EXPECT_EQ(printed, (std::vector<std::string>{dir / "out/x(1).mp3\n", dir / "out/x.mp3\n"}));
    for (const std::string name : {"x.mp3", "x(1).mp3"})
      EXPECT_NEAR(DecodeAudio(dir / ("out/" + name)).Seconds(), 3, 0.05) << name;
  }

  // The same race, in one process, in the order that loses: both named before either
  // publishes.
  TTempDir dir;
  const std::string a = Copy(tone, dir, "a.wav");
  const std::string firstName = MakeOutputFileName(a, dir.Path().string(), "%f", 0, "mp3");
  const std::string secondName = MakeOutputFileName(a, dir.Path().string(), "%f", 0, "mp3");
  ASSERT_EQ(firstName, secondName);
  TFileConverter converter(Config(true), FindEncoder(), nullptr);
  EXPECT_EQ(converter.ConvertFile(a, firstName).Output, dir / "a.mp3");
  EXPECT_EQ(converter.ConvertFile(a, secondName).Output, dir / "a(1).mp3");
  EXPECT_NEAR(DecodeAudio(dir / "a.mp3").Seconds(), 3, 0.05);
  EXPECT_NEAR(DecodeAudio(dir / "a(1).mp3").Seconds(), 3, 0.05);
}

// Plants a link to the user's file at the output's planned name while the encoder is at
// work, after the name was found free.
class TPlantLink : public TConversionQueueEvents {
 public:
  std::string Target, At;
  void FileProgress(int, size_t, int64_t) override {
    if (!FPlanted) fs::create_symlink(Target, At);
    FPlanted = true;
  }

 private:
  bool FPlanted = false;
};

TEST(OutputSafetyTest, ALinkPlantedAtTheNameIsNeverFollowed) {
  TTempDir dir;
  const std::string a =
      Copy(ToneFixture("tagged-2s.flac", 2, {"-metadata", "title=T"}), dir, "a.flac");
  WriteFile(dir / "victim.txt", "a user's precious file");
  TOutputConfig config = Config(true);
  config.NamePattern = "%f";
  TPlantLink plant;
  TConversionQueue queue(config, FindEncoder(), {1, true}, &plant);
  const std::string planned = queue.Plan({a}).at(0).Output;
  ASSERT_EQ(planned, dir / "a.mp3");
  plant.Target = dir / "victim.txt";
  plant.At = planned;
  queue.Start();
  const TQueueOutcome outcome = queue.Wait();
  ASSERT_EQ(outcome.Results.size(), 1u)
      << (outcome.Failures.empty() ? "" : outcome.Failures[0].Message);
  const TConvertResult& result = outcome.Results[0];
  EXPECT_EQ(result.Output, dir / "a(1).mp3");
  EXPECT_EQ(ReadFile(dir / "victim.txt"), "a user's precious file");
  EXPECT_TRUE(fs::is_symlink(planned));
  EXPECT_NEAR(DecodeAudio(result.Output).Seconds(), 2, 0.05);
  TagLib::MPEG::File file(result.Output.c_str(), false);
  EXPECT_TRUE(file.hasID3v1Tag());
  EXPECT_EQ(Names(dir.Path()),
            (std::vector<std::string>{"a(1).mp3", "a.flac", "a.mp3", "victim.txt"}));
}

// A full file system for the audio and for the tags: a file-size limit on the converter,
// under which writes fail as on a full disk.
TEST(OutputSafetyTest, AFullFileSystemFailsTheFileAndLeavesNothing) {
  TTempDir dir;
  const std::string flac =
      Copy(ToneFixture("full-tagged.flac", 2, {"-metadata", "title=T"}), dir, "flac.flac");
  const std::string mp3 =
      Copy(MakeFixture("full-id3v2.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:duration=2",
                                          "-ac", "2", "-id3v2_version", "3", "-metadata",
                                          "title=Title", "-metadata", "artist=Artist"}),
           dir, "mp3.mp3");
  // The size of each output without tags: encoding is deterministic.
  std::ostringstream out, err;
  ASSERT_EQ(RunConvertCommand({"--no-tags", "--output-dir", dir / "measure", flac, mp3}, nullptr,
                              out, err, false),
            ccOk)
      << err.str();
  const auto flacBytes = static_cast<rlim_t>(fs::file_size(dir / "measure/flac_+0%.mp3"));
  const auto mp3Bytes = static_cast<rlim_t>(fs::file_size(dir / "measure/mp3_+0%.mp3"));

  struct TCase {
    std::string What, Source;
    rlim_t Limit;
    std::string Message;  // empty: converted
  };
  const std::vector<TCase> cases = {
      {"audio", flac, flacBytes / 2,
       "writing \"" + dir / "out/flac_+0%.mp3\" failed: File too large"},
      {"audio's last bytes", flac, flacBytes - 100,
       "writing \"" + dir / "out/flac_+0%.mp3\" failed: File too large"},
      {"tags of a FLAC source", flac, flacBytes + 64,
       "writing the tags into \"" + dir / "out/flac_+0%.mp3\" failed: File too large"},
      {"ID3v2 tag of an MP3 source", mp3, mp3Bytes + 64,
       "writing the tags into \"" + dir / "out/mp3_+0%.mp3\" failed: File too large"},
      {"room for all", mp3, mp3Bytes + 65536, ""},
  };
  for (const TCase& c : cases) {
    fs::remove_all(dir / "out");
    fs::create_directory(dir / "out");
    TConverterProcess converter(dir, {"--output-dir", dir / "out", c.Source}, c.Limit);
    const int code = converter.Wait();
    if (c.Message.empty()) {
      EXPECT_EQ(code, 0) << c.What << converter.Err();
      EXPECT_EQ(Names(dir / "out").size(), 1u) << c.What;
      continue;
    }
    EXPECT_EQ(code, 1) << c.What;
    EXPECT_NE(converter.Err().find(c.Message), std::string::npos) << c.What << converter.Err();
    EXPECT_EQ(converter.Out(), "") << c.What;
    EXPECT_TRUE(Names(dir / "out").empty()) << c.What;  // no partial file, no hidden one
  }

  // A real full file system where the test may mount one.
  fs::create_directory(dir / "small");
  if (mount("tmpfs", (dir / "small").c_str(), "tmpfs", 0, "size=16k") != 0) return;
  TConverterProcess converter(dir, {"--output-dir", dir / "small", flac});
  EXPECT_EQ(converter.Wait(), 1);
  EXPECT_NE(converter.Err().find("writing \"" + dir / "small/flac_+0%.mp3\" failed: No space left "
                                                      "on device"),
            std::string::npos)
      << converter.Err();
  EXPECT_TRUE(Names(dir / "small").empty());
  umount2((dir / "small").c_str(), MNT_DETACH);
}

// The same for a FLAC output, which FFmpeg writes in this process: a write that fails,
// in the audio, in the header written again at the end or in the tags, fails the file
// with the system's reason and leaves nothing under any name.
TEST(OutputSafetyTest, AFullFileSystemFailsAFlacOutputAndLeavesNothing) {
  TTempDir dir;
  const std::string source = Copy(ToneFixture("full-flac-out.flac", 2), dir, "s.flac");
  std::ostringstream out, err;
  ASSERT_EQ(
      RunConvertCommand({"--format", "flac", "--no-tags", "--output-dir", dir / "measure", source},
                        nullptr, out, err, false),
      ccOk)
      << err.str();
  const auto bytes = static_cast<rlim_t>(fs::file_size(dir / "measure/s_+0%.flac"));
  // Tags larger than the room the encoder leaves for them, so that writing them grows
  // the file.
  {
    TagLib::FLAC::File file(source.c_str(), false);
    auto* picture = new TagLib::FLAC::Picture;
    picture->setMimeType("image/png");
    picture->setData(TagLib::ByteVector(64 * 1024, 'p'));
    file.addPicture(picture);
    file.xiphComment(true)->setTitle("T");
    ASSERT_TRUE(file.save());
  }
  const std::string output = dir / "out/s_+0%.flac";
  const struct {
    std::string What;
    rlim_t Limit;
    std::string Message;  // empty: converted
  } cases[] = {
      // The limit holds for the messages' file too: room for them is left.
      {"header", 4096, "writing \"" + output + "\" failed: File too large"},
      {"audio", bytes / 2, "writing \"" + output + "\" failed: File too large"},
      {"audio's last bytes", bytes - 100, "writing \"" + output + "\" failed: File too large"},
      {"tags", bytes + 1024, "writing the tags into \"" + output + "\" failed: File too large"},
      {"room for all", bytes + 256 * 1024, ""},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir / "out");
    fs::create_directory(dir / "out");
    TConverterProcess converter(dir, {"--format", "flac", "--output-dir", dir / "out", source},
                                c.Limit);
    const int code = converter.Wait();
    if (c.Message.empty()) {
      EXPECT_EQ(code, 0) << c.What << converter.Err();
      EXPECT_EQ(Names(dir / "out"), std::vector<std::string>{"s_+0%.flac"}) << c.What;
      continue;
    }
    EXPECT_EQ(code, 1) << c.What;
    EXPECT_NE(converter.Err().find(c.Message), std::string::npos) << c.What << converter.Err();
    EXPECT_EQ(converter.Out(), "") << c.What;
    EXPECT_TRUE(Names(dir / "out").empty()) << c.What;  // no partial file, no hidden one
  }

  // A real full file system where the test may mount one.
  fs::create_directory(dir / "small");
  if (mount("tmpfs", (dir / "small").c_str(), "tmpfs", 0, "size=16k") != 0) return;
  TConverterProcess converter(dir, {"--format", "flac", "--output-dir", dir / "small", source});
  EXPECT_EQ(converter.Wait(), 1);
  EXPECT_NE(converter.Err().find("writing \"" + dir / "small/s_+0%.flac\" failed: No space left "
                                                      "on device"),
            std::string::npos)
      << converter.Err();
  EXPECT_TRUE(Names(dir / "small").empty());
  umount2((dir / "small").c_str(), MNT_DETACH);
}

// Several files at once on a file system that fills up: the first failure frees its
// partial output, so the files failing after it find room when they look; each still
// gives the system's reason, not only the encoder's "Error writing mp3 output".
TEST(OutputSafetyTest, EveryFileFailingOnAFullFileSystemSaysWhy) {
  TTempDir dir;
  std::vector<std::string> args = {"--no-tags", "--jobs", "4", "--output-dir", dir / "small"};
  for (int i = 0; i < 6; ++i)
    args.push_back(Copy(ToneFixture("parallel-full-3s.flac", 3), dir, std::to_string(i) + ".flac"));
  fs::create_directory(dir / "small");
  if (mount("tmpfs", (dir / "small").c_str(), "tmpfs", 0, "size=96k") != 0) return;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    TConverterProcess converter(dir, args);
    EXPECT_EQ(converter.Wait(), 1);
    const std::string err = converter.Err();
    size_t failures = 0;
    for (size_t at = 0; (at = err.find("lorvane-convert: ", at)) != std::string::npos; ++at) {
      const std::string line = err.substr(at, err.find('\n', at) - at);
      ++failures;
      EXPECT_NE(line.find("failed: No space left on device"), std::string::npos) << line;
    }
    EXPECT_GT(failures, 0u);
    for (const auto& entry : fs::directory_iterator(dir / "small")) fs::remove(entry.path());
  }
  umount2((dir / "small").c_str(), MNT_DETACH);
}

// More files at once than the open-file limit allows descriptors for: the run takes as
// many as fit, says so, and converts every file.
TEST(OutputSafetyTest, JobsBeyondTheOpenFileLimitAreLoweredAndEveryFileConverts) {
  TTempDir dir;
  std::vector<std::string> args = {"--no-tags", "--jobs", "256", "--output-dir", dir / "out"};
  for (int i = 0; i < 24; ++i)
    args.push_back(Copy(ToneFixture("jobs-0.3s.wav", 0.3), dir, std::to_string(i) + ".wav"));
  TConverterProcess converter(dir, args, RLIM_INFINITY, 64);
  EXPECT_EQ(converter.Wait(), 0) << converter.Err();
  const std::string err = converter.Err();
  EXPECT_TRUE(std::regex_search(err, std::regex("lorvane-convert: converting [0-9]+ files? at "
                                                "once, not 256: the limit of open files")))
      << err;
  EXPECT_EQ(err.find("Too many open files"), std::string::npos) << err;
  EXPECT_EQ(Names(dir / "out").size(), 24u);
}

// The output folder renamed while a file is written: the file is saved in the folder where
// it now is, and that is the path printed.
TEST(OutputSafetyTest, ARenamedOutputFolderPrintsWhereTheFileIs) {
  TTempDir dir;
  const std::string source = Copy(ToneFixture("rename-120s.wav", 120), dir, "long.wav");
  fs::create_directory(dir / "out");
  TConverterProcess converter(dir, {"--no-tags", "--output-dir", dir / "out", source});
  // The hidden temporary file exists from the start of the file's encoding.
  ASSERT_TRUE(WaitFor(
      [&] {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(dir / "out", error))
          if (entry.path().filename().string().starts_with(".")) return true;
        return false;
      },
      std::chrono::seconds(60)));
  fs::rename(dir / "out", dir / "moved");
  EXPECT_EQ(converter.Wait(), 0) << converter.Err();
  EXPECT_EQ(converter.Out(), dir / "moved/long_+0%.mp3\n");
  EXPECT_TRUE(fs::exists(dir / "moved/long_+0%.mp3"));
}

TEST(OutputSafetyTest, AStopSignalDropsTheCurrentFileOnly) {
  const std::string shortTone = ToneFixture("signal-1s.flac", 1);
  const std::string longTone = ToneFixture("signal-300s.flac", 300);
  for (const auto& [signal, code] : {std::pair{SIGTERM, 143}, {SIGINT, 130}, {SIGHUP, 129}}) {
    TTempDir dir;
    const std::string a = Copy(shortTone, dir, "a.flac"), b = Copy(longTone, dir, "b.flac");
    fs::create_directory(dir / "out");
    TConverterProcess converter(dir, {"--output-dir", dir / "out", a, b});
    // The signal comes while the second file is being encoded.
    const bool busy = WaitFor(
        [&] {
          const auto names = Names(dir / "out");
          return names.size() == 2 && names[0].starts_with(".b_+0%.mp3.part-");
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(busy) << converter.Err();
    ASSERT_TRUE(converter.Signal(signal));
    EXPECT_EQ(converter.Wait(), code) << converter.Err();
    EXPECT_EQ(converter.Out(), dir / "out/a_+0%.mp3\n");
    EXPECT_NE(converter.Err().find("stopped by signal " + std::to_string(signal) + " ("),
              std::string::npos)
        << converter.Err();
    EXPECT_NE(converter.Err().find("\"" + b + "\" was not saved"), std::string::npos);
    EXPECT_EQ(Names(dir / "out"), std::vector<std::string>{"a_+0%.mp3"});
    EXPECT_NEAR(DecodeAudio(dir / "out/a_+0%.mp3").Seconds(), 1, 0.05);
  }
}

// Whether nothing holds the lock of the file at `path` any more: a process killed in the
// middle of a file has ended, and so has its encoder, which goes on to the end of its input.
bool Unheld(const std::string& path) {
  const int file = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (file < 0) return false;
  const bool free = flock(file, LOCK_EX | LOCK_NB) == 0;
  close(file);
  return free;
}

// The temporary file whose name begins with `prefix` in `folder`; empty while there is none.
std::string Temporary(const std::string& folder, const std::string& prefix) {
  for (const std::string& name : Names(folder))
    if (name.starts_with(prefix)) return folder + "/" + name;
  return {};
}

// A converter killed in the middle of a file leaves its temporary file behind; the next run
// into the folder removes it and says so, but leaves that of a converter still at work.
TEST(OutputSafetyTest, TemporaryFilesLeftByAKilledConverterGoWithTheNextRun) {
  const std::string longTone = ToneFixture("signal-300s.flac", 300);
  TTempDir dir;
  const std::string killed = Copy(longTone, dir, "killed.flac");
  const std::string working = Copy(longTone, dir, "working.flac");
  const std::string next = Copy(ToneFixture("signal-1s.flac", 1), dir, "next.flac");
  fs::create_directory(dir / "out");
  const std::string out = dir / "out";
  const auto writing = [&](const std::string& prefix) {
    return WaitFor(
        [&] {
          const std::string path = Temporary(out, prefix);
          std::error_code gone;
          return !path.empty() && fs::file_size(path, gone) > 0 && !gone;
        },
        std::chrono::seconds(60));
  };

  // At work first: its own clean-up, at its start, finds nothing yet.
  TConverterProcess atWork(dir, {"--output-dir", out, working});
  ASSERT_TRUE(writing(".working_+0%.mp3.part-")) << atWork.Err();
  std::string left;
  {
    TConverterProcess converter(dir, {"--output-dir", out, killed});
    ASSERT_TRUE(writing(".killed_+0%.mp3.part-")) << converter.Err();
    ASSERT_TRUE(converter.Signal(SIGKILL));
    EXPECT_EQ(converter.Wait(), 1000 + SIGKILL);
    left = Temporary(out, ".killed_+0%.mp3.part-");
    ASSERT_TRUE(WaitFor([&] { return Unheld(left); }, std::chrono::seconds(60)));
  }

  TConverterProcess converter(dir, {"--output-dir", out, next});
  EXPECT_EQ(converter.Wait(), 0) << converter.Err();
  EXPECT_EQ(converter.Err(),
            "lorvane-convert: removed 1 temporary file left behind by a conversion cut off "
            "earlier\n");
  EXPECT_FALSE(fs::exists(left));
  const std::vector<std::string> names = Names(out);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[0].starts_with(".working_+0%.mp3.part-"));
  EXPECT_EQ(names[1], "next_+0%.mp3");
  EXPECT_TRUE(atWork.Err().empty()) << atWork.Err();
}

TEST(OutputSafetyTest, ACutFlacIsConvertedAsFarAsItDecodesAndReported) {
  TTempDir dir;
  const std::string whole = ToneFixture("cut-20s.flac", 20);
  const std::string bytes = ReadFile(whole);
  WriteFile(dir / "cut.flac", bytes.substr(0, bytes.size() * 6 / 10));

  // The converter tells what it decoded.
  TFileConverter converter(Config(false), FindEncoder(), nullptr);
  const TConvertResult result = converter.ConvertFile(dir / "cut.flac", dir / "cut.mp3");
  EXPECT_TRUE(result.Damaged);
  EXPECT_DOUBLE_EQ(result.LengthSeconds, 20);
  EXPECT_GT(result.DecodedSeconds, 8);
  EXPECT_LT(result.DecodedSeconds, 16);
  EXPECT_NEAR(DecodeAudio(result.Output).Seconds(), result.DecodedSeconds, 0.1);
  // A whole file is not reported.
  EXPECT_FALSE(converter.ConvertFile(whole, dir / "whole.mp3").Damaged);

  // The program names the file and its decoded length, prints the output and exits 1.
  std::ostringstream out, err;
  EXPECT_EQ(RunConvertCommand({"--output-dir", dir / "cli", dir / "cut.flac", whole}, nullptr, out,
                              err, false),
            ccFileFailed);
  EXPECT_EQ(out.str(), dir / "cli/cut_+0%.mp3\n" + dir / "cli/cut-20s_+0%.mp3\n");
  std::smatch decoded;
  const std::string said = err.str();
  ASSERT_TRUE(std::regex_search(said, decoded, std::regex("decoded ([0-9.]+) s of 20.0 s")))
      << said;
  EXPECT_NEAR(std::stod(decoded[1]), result.DecodedSeconds, 0.05);
  EXPECT_NE(said.find("\"" + dir / "cut.flac\" is damaged: "), std::string::npos) << said;
}

}  // namespace
