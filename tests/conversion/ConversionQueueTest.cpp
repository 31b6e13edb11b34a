#include "conversion/ConversionQueue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>

#include "DecodedAudio.h"
#include "conversion/FindEncoder.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "util/Workers.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

TOutputConfig Config(const std::string& outputFolder) {
  TOutputConfig config;
  config.OutputAsSource = false;
  config.OutputFolder = outputFolder;
  config.NamePattern = "%f_%t";
  config.CopyTags = false;
  return config;
}

std::string Source(const TTempDir& dir, const std::string& name, double seconds) {
  fs::create_directories(fs::path(dir / name).parent_path());
  fs::copy_file(ToneFixture("queue-tone" + std::to_string(seconds) + ".wav", seconds), dir / name);
  return dir / name;
}

TQueueOutcome RunQueue(const TOutputConfig& config, const std::vector<std::string>& sources,
                       int workers, TConversionQueueEvents* events = nullptr,
                       TConversionQueue** self = nullptr,
                       const std::vector<int64_t>& byteLengths = {}) {
  fs::create_directories(config.OutputFolder);
  TConversionQueue queue(config, FindEncoder(), {workers, true}, events);
  if (self) *self = &queue;
  queue.Plan(sources, byteLengths);
  queue.Start();
  return queue.Wait();
}

// Every entry of a folder, hidden ones included.
std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// Holds each worker at its first block until `Open` says so; then lets everything pass.
class TGate : public TConversionQueueEvents {
 public:
  // Called with the gate's lock held, when a worker reaches its first block; true opens.
  std::function<bool(size_t workersWaiting)> OpenWhen;
  std::function<void()> OnOpen;
  std::vector<size_t> Started;

  void FileStarted(int, size_t index, const std::string&, int64_t) override {
    std::lock_guard<std::mutex> lock(FLock);
    Started.push_back(index);
  }
  void FileProgress(int worker, size_t, int64_t) override {
    std::unique_lock<std::mutex> lock(FLock);
    if (!FSeen.insert(worker).second) return;
    if (!FOpen && OpenWhen(FSeen.size())) Open();
    // Generous: a loaded machine is slow, and an open gate never waits.
    FChanged.wait_for(lock, 120s, [this] { return FOpen; });
  }
  void FileFailed(int, size_t, const TQueueFailure&) override {
    std::lock_guard<std::mutex> lock(FLock);
    ++Failures;
    if (!FOpen && OpenWhen(FSeen.size())) Open();
  }
  int Failures = 0;

 private:
  void Open() {
    if (OnOpen) OnOpen();
    FOpen = true;
    FChanged.notify_all();
  }
  std::mutex FLock;
  std::condition_variable FChanged;
  std::set<int> FSeen;
  bool FOpen = false;
};

TEST(ConversionQueueTest, NamesFollowTheListWhateverEndsFirst) {
  TTempDir dir;
  // The same name three times, the longest first, and a name someone else holds.
  const std::vector<std::string> sources = {Source(dir, "x/a.wav", 1.2),
                                            Source(dir, "y/a.wav", 0.3),
                                            Source(dir, "z/a.wav", 0.6), Source(dir, "b.wav", 0.3)};
  WriteFile(dir / "out/a_+0%.mp3", "not ours");
  const TQueueOutcome outcome = RunQueue(Config(dir / "out"), sources, 3);
  ASSERT_TRUE(outcome.Failures.empty());
  ASSERT_EQ(outcome.Results.size(), 4u);
  const std::vector<std::pair<std::string, double>> expected = {{dir / "out/a_+0%(1).mp3", 1.2},
                                                                {dir / "out/a_+0%(2).mp3", 0.3},
                                                                {dir / "out/a_+0%(3).mp3", 0.6},
                                                                {dir / "out/b_+0%.mp3", 0.3}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(outcome.Results[i].Source, sources[i]);
    EXPECT_EQ(outcome.Results[i].Output, expected[i].first);
    EXPECT_NEAR(DecodeAudio(expected[i].first).Seconds(), expected[i].second, 0.05) << i;
  }
  EXPECT_EQ(ReadFile(dir / "out/a_+0%.mp3"), "not ours");
  EXPECT_EQ(Entries(dir / "out").size(), 5u);
}

TEST(ConversionQueueTest, OneWorkerAndThreeGiveTheSameBytes) {
  TTempDir dir;
  const std::vector<std::string> sources = {
      ToneFixture("queue-same.flac", 1.5, {"-metadata", "title=Same", "-metadata", "artist=A"}),
      ToneFixture("queue-same.mp3", 0.7, {"-b:a", "96k"}), ToneFixture("queue-same.ogg", 1.1),
      ToneFixture("queue-same.wav", 0.4)};
  TOutputConfig config = Config(dir / "one");
  config.TempoPercent = 20;
  config.PitchSemitones = -2;
  config.CopyTags = true;
  const TQueueOutcome one = RunQueue(config, sources, 1);
  config.OutputFolder = dir / "three";
  const TQueueOutcome three = RunQueue(config, sources, 3);
  ASSERT_EQ(one.Results.size(), sources.size());
  ASSERT_EQ(three.Results.size(), sources.size());
  for (size_t i = 0; i < sources.size(); ++i) {
    const std::string name = fs::path(one.Results[i].Output).filename();
    EXPECT_EQ(fs::path(three.Results[i].Output).filename(), name);
    const std::string bytes = ReadFile(one.Results[i].Output);
    EXPECT_GT(bytes.size(), 4000u) << name;
    // The tags hold no time stamps: the whole files are equal.
    EXPECT_TRUE(bytes == ReadFile(three.Results[i].Output)) << name;
  }
}

TEST(ConversionQueueTest, StopEndsEveryRunningFileAndStartsNoOther) {
  TTempDir dir;
  std::vector<std::string> sources;
  for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"})
    sources.push_back(Source(dir, name, 2));
  TConversionQueue* queue = nullptr;
  TGate gate;
  // The stop comes once all three run.
  gate.OpenWhen = [](size_t waiting) { return waiting == 3; };
  gate.OnOpen = [&] { queue->RequestStop(); };
  const TQueueOutcome outcome = RunQueue(Config(dir / "out"), sources, 3, &gate, &queue);
  EXPECT_TRUE(outcome.Stopped);
  EXPECT_TRUE(outcome.Failures.empty());
  ASSERT_EQ(outcome.Results.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const TConvertResult& result = outcome.Results[i];
    EXPECT_EQ(result.Source, sources[i]);
    EXPECT_TRUE(result.Stopped) << i;
    // Shortened, kept and published under its name.
    const double seconds = DecodeAudio(result.Output).Seconds();
    EXPECT_GT(seconds, 0) << i;
    EXPECT_LT(seconds, 1.5) << i;
    // What the end box tells of it: the length kept and that of the whole file.
    EXPECT_NEAR(result.SavedSeconds, seconds, 0.05) << i;
    EXPECT_NEAR(result.FullSeconds, 2, 0.05) << i;
  }
  EXPECT_EQ(outcome.NotStarted, (std::vector<std::string>{sources[3], sources[4]}));
  EXPECT_EQ(std::set<size_t>(gate.Started.begin(), gate.Started.end()),
            (std::set<size_t>{0, 1, 2}));
  // Nothing else, no hidden temporary file either.
  EXPECT_EQ(Entries(dir / "out"), (std::set<std::string>{"a_+0%.mp3", "b_+0%.mp3", "c_+0%.mp3"}));
}

// A failure ends the run without cutting anything short: the files already converting
// finish whole and are published, and no further file starts.
TEST(ConversionQueueTest, AFailingFileLetsTheRunningOnesFinishAndStartsNoOther) {
  TTempDir dir;
  const std::string a = Source(dir, "a.wav", 2), b = Source(dir, "b.wav", 2),
                    c = Source(dir, "c.wav", 2);
  WriteFile(dir / "broken.wav", "no audio here");
  TGate gate;
  // The two good files wait at their first block until the broken one has failed.
  gate.OpenWhen = [&gate](size_t) { return gate.Failures > 0; };
  const TQueueOutcome outcome =
      RunQueue(Config(dir / "out"), {a, b, dir / "broken.wav", c}, 3, &gate);
  ASSERT_EQ(outcome.Failures.size(), 1u);
  EXPECT_EQ(outcome.Failures[0].Index, 2u);
  EXPECT_NE(outcome.Failures[0].Message.find("\"" + dir / "broken.wav\""), std::string::npos)
      << outcome.Failures[0].Message;
  EXPECT_TRUE(outcome.Failures[0].Error);
  EXPECT_FALSE(outcome.Stopped);
  ASSERT_EQ(outcome.Results.size(), 2u);
  for (const TConvertResult& result : outcome.Results) {
    EXPECT_FALSE(result.Stopped);
    EXPECT_NEAR(DecodeAudio(result.Output).Seconds(), 2, 0.05) << result.Output;
    EXPECT_NEAR(result.SavedSeconds, 2, 0.05);
    EXPECT_NEAR(result.FullSeconds, 2, 0.05);
  }
  EXPECT_EQ(outcome.NotStarted, std::vector<std::string>{c});
  EXPECT_EQ(std::set<size_t>(gate.Started.begin(), gate.Started.end()), (std::set<size_t>{0, 1}));
  EXPECT_EQ(Entries(dir / "out"), (std::set<std::string>{"a_+0%.mp3", "b_+0%.mp3"}));
}

TEST(ConversionQueueTest, SeveralWorkersStartTheLongestFirst) {
  const struct {
    std::vector<int64_t> Lengths;
    size_t Files;
    int Workers;
    std::vector<size_t> Order;
  } cases[] = {
      {{10, 40, 20, 5}, 4, 2, {1, 2, 0, 3}},
      {{10, 40, 20, 5}, 4, 1, {0, 1, 2, 3}},  // one worker: the list's order
      {{30, 0, 30, 50}, 4, 3, {3, 0, 2, 1}},  // equals in list order, the unknown last
      {{30, -1}, 3, 2, {0, 1, 2}},            // lengths missing or damaged count as unknown
      {{}, 3, 4, {0, 1, 2}},
      {{}, 0, 2, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StartOrder(c.Lengths, c.Files, c.Workers), c.Order)
        << c.Files << " files, " << c.Workers << " workers";
}

// The longest files start first, but the names, the results and what was left out are
// told in list order as before.
TEST(ConversionQueueTest, TheLongestStartFirstAndEverythingIsToldInListOrder) {
  TTempDir dir;
  const std::vector<std::pair<std::string, double>> files = {
      {"a.wav", 0.3}, {"b.wav", 1.2}, {"c.wav", 0.6}, {"a/a.wav", 0.9}, {"d.wav", 0.2}};
  std::vector<std::string> sources;
  std::vector<int64_t> lengths;
  for (const auto& [name, seconds] : files) {
    sources.push_back(Source(dir, name, seconds));
    lengths.push_back(static_cast<int64_t>(seconds * 44100) * 4);
  }
  TConversionQueue* queue = nullptr;
  TGate gate;
  // Stopped once two run: which two started tells the order.
  gate.OpenWhen = [](size_t waiting) { return waiting == 2; };
  gate.OnOpen = [&] { queue->RequestStop(); };
  const TQueueOutcome outcome = RunQueue(Config(dir / "out"), sources, 2, &gate, &queue, lengths);
  EXPECT_EQ(std::set<size_t>(gate.Started.begin(), gate.Started.end()), (std::set<size_t>{1, 3}));
  // The second "a" of the list started before the first, and still has the "(1)".
  ASSERT_EQ(outcome.Results.size(), 2u);
  EXPECT_EQ(outcome.Results[0].Output, dir / "out/b_+0%.mp3");
  EXPECT_EQ(outcome.Results[1].Output, dir / "out/a_+0%(1).mp3");
  EXPECT_EQ(outcome.NotStarted, (std::vector<std::string>{sources[0], sources[2], sources[4]}));

  // Run whole, every name is that of the list's order.
  const TQueueOutcome whole = RunQueue(Config(dir / "all"), sources, 2, nullptr, nullptr, lengths);
  ASSERT_EQ(whole.Results.size(), sources.size());
  const char* names[] = {"a_+0%.mp3", "b_+0%.mp3", "c_+0%.mp3", "a_+0%(1).mp3", "d_+0%.mp3"};
  for (size_t i = 0; i < sources.size(); ++i) {
    EXPECT_EQ(whole.Results[i].Source, sources[i]);
    EXPECT_EQ(whole.Results[i].Output, dir / ("all/" + std::string(names[i])));
    EXPECT_NEAR(DecodeAudio(whole.Results[i].Output).Seconds(), files[i].second, 0.05) << i;
  }
}

TEST(ConversionQueueTest, WorkersFollowTheSetting) {
  EXPECT_EQ(WorkersFor(0), CoreCount());
  EXPECT_EQ(WorkersFor(-3), CoreCount());
  EXPECT_EQ(WorkersFor(3), 3);
  EXPECT_GE(CoreCount(), 1);
}

}  // namespace
