/*
 * Tests a one-worker conversion queue run as the program runs one, with files converted in turn:
 * outputs go beside the source or into a chosen folder, and a repeated name gets "(1)"; an
 * unopenable source ends the run; and a stop cuts the current file short without carrying over to
 * the next run. The helpers build a config, copy a one-second tone into a temporary folder, and
 * drive the queue through Plan, Start and Wait in that order.
 */
#include "conversion/ConversionRun.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "DecodedAudio.h"
#include "audio/AudioStream.h"
#include "conversion/ConversionQueue.h"
#include "conversion/FindEncoder.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// An empty folder selects output beside each source; at zero tempo the pattern gives names like
// "a_+0%.mp3".
TOutputConfig Config(const std::string& outputFolder = "") {
  TOutputConfig config;
  config.OutputAsSource = outputFolder.empty();
  config.OutputFolder = outputFolder;
  config.NamePattern = "%f_%t";
  config.CopyTags = false;
  return config;
}

// Parent folders are made first because copy_file does not create them, and with default options
// it fails if the target exists, so each name is copied once per folder.
std::string Source(const TTempDir& dir, const std::string& name) {
  fs::create_directories(fs::path(dir / name).parent_path());
  fs::copy_file(ToneFixture("tone1s.wav", 1), dir / name);
  return dir / name;
}

// Results come in list order, so outputs line up with the sources given.
std::vector<std::string> Outputs(const TQueueOutcome& outcome) {
  std::vector<std::string> outputs;
  for (const TConvertResult& result : outcome.Results) outputs.push_back(result.Output);
  return outputs;
}

// A run as the program makes one: one worker, so the files go one after another, and a
// failure ends the run.
TQueueOutcome RunInTurn(const TOutputConfig& config, const std::vector<std::string>& sources,
                        TConversionQueueEvents* events = nullptr) {
  TConversionQueue queue(config, FindEncoder(), {1, true}, events);
  queue.Plan(sources);
  queue.Start();
  return queue.Wait();
}

TEST(ConversionRunTest, OutputsGoBesideSourcesOrIntoTheChosenFolder) {
  TTempDir dir;
  const std::string a = Source(dir, "in/a.wav");
  // The same path twice gives two outputs.
  EXPECT_EQ(Outputs(RunInTurn(Config(), {a, a})),
            (std::vector<std::string>{dir / "in/a_+0%.mp3", dir / "in/a_+0%(1).mp3"}));
  // The chosen folder is made before the run so the queue can write into it.
  fs::create_directory(dir / "out");
  EXPECT_EQ(Outputs(RunInTurn(Config(dir / "out"), {a})),
            std::vector<std::string>{dir / "out/a_+0%.mp3"});
  EXPECT_NEAR(DecodeAudio(dir / "out/a_+0%.mp3").Seconds(), 1, 0.05);
}

TEST(ConversionRunTest, AFileThatCannotBeOpenedEndsTheRun) {
  TTempDir dir;
  const std::string a = Source(dir, "a.wav"), c = Source(dir, "c.wav");
  const TQueueOutcome outcome = RunInTurn(Config(), {a, dir / "b.wav", c});
  ASSERT_EQ(outcome.Failures.size(), 1u);
  EXPECT_EQ(outcome.Failures[0].Source, dir / "b.wav");
  // The failure keeps the exception as an exception_ptr; rethrowing it checks its type.
  EXPECT_THROW(std::rethrow_exception(outcome.Failures[0].Error), EAudioError);
  EXPECT_EQ(outcome.NotStarted, std::vector<std::string>{c});
  EXPECT_TRUE(fs::exists(dir / "a_+0%.mp3"));
  EXPECT_FALSE(fs::exists(dir / "b_+0%.mp3"));
  EXPECT_FALSE(fs::exists(dir / "c_+0%.mp3"));
}

// The Stop click reaches the run while a file converts: the queue is told from the
// worker's own progress, half way through the second file.
class TStopInSecondFile : public TConversionQueueEvents {
 public:
  TConversionQueue* Queue = nullptr;
  // Only the second file's bytes count; past 88200 bytes, half a second, the stop lands mid-file,
  // so its output decodes to about 0.5 s.
  void FileProgress(int, size_t index, int64_t bytes) override {
    // 1 s of stereo 44.1 kHz is 176 400 bytes.
    if (index == 1 && (FDone += bytes) > 88200) Queue->RequestStop();
  }

 private:
  int64_t FDone = 0;
};

TEST(ConversionRunTest, StopEndsTheCurrentFileAndStartsNoOther) {
  TTempDir dir;
  const std::string a = Source(dir, "a.wav"), b = Source(dir, "b.wav"), c = Source(dir, "c.wav");
  TStopInSecondFile stop;
  TConversionQueue queue(Config(), FindEncoder(), {1, true}, &stop);
  // Set before Start, since the progress callback calls RequestStop through it.
  stop.Queue = &queue;
  queue.Plan({a, b, c});
  queue.Start();
  const TQueueOutcome outcome = queue.Wait();
  EXPECT_TRUE(outcome.Stopped);
  const auto outputs = Outputs(outcome);
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_FALSE(outcome.Results[0].Stopped);
  EXPECT_TRUE(outcome.Results[1].Stopped);
  EXPECT_NEAR(DecodeAudio(outputs[0]).Seconds(), 1, 0.05);
  EXPECT_NEAR(DecodeAudio(outputs[1]).Seconds(), 0.5, 0.1);
  EXPECT_EQ(outcome.NotStarted, std::vector<std::string>{c});
  EXPECT_FALSE(fs::exists(dir / "c_+0%.mp3"));

  // A stop belongs to its run: the next run converts again.
  EXPECT_EQ(Outputs(RunInTurn(Config(), {c})), std::vector<std::string>{dir / "c_+0%.mp3"});
}

TEST(ConversionRunTest, OutputFolders) {
  // A source's folder keeps its trailing slash, a bare file name gives "./", and a chosen folder
  // comes back unchanged.
  EXPECT_EQ(OutputFolderFor(Config(), "/in/a b/x.wav"), "/in/a b/");
  EXPECT_EQ(OutputFolderFor(Config(), "x.wav"), "./");
  EXPECT_EQ(OutputFolderFor(Config("/out"), "/in/x.wav"), "/out");
}

}  // namespace
