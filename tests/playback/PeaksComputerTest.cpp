#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "audio/AudioLibrary.h"
#include "playback/PeaksComputer.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;

// Records the notifications, which arrive on the computing thread.
class TChanges {
 public:
  void Attach(TPeaksComputer& computer) {
    computer.OnChanged = [this](const std::string& path) {
      std::lock_guard<std::mutex> lock(FLock);
      FPaths.push_back(path);
    };
  }
  int Count(const std::string& path) const {
    std::lock_guard<std::mutex> lock(FLock);
    return static_cast<int>(std::count(FPaths.begin(), FPaths.end(), path));
  }

 private:
  mutable std::mutex FLock;
  std::vector<std::string> FPaths;
};

bool WaitComplete(const std::shared_ptr<const TPeaks>& peaks) {
  return WaitFor([&] { return peaks->IsComplete(); }, 120s);
}

std::vector<TPeakColumn> Columns(const TPeaks& peaks, double from, double width, int count) {
  std::vector<TPeakColumn> columns(static_cast<size_t>(count));
  peaks.GetColumns(from, width, columns);
  return columns;
}

// Left: silent for a second, then a 440 Hz tone at half scale; right: a quarter-scale tone
// throughout. Two seconds, stereo 44.1 kHz.
std::string StepFixture(const std::string& name, const std::vector<std::string>& codec) {
  std::vector<std::string> args = {
      "-f", "lavfi", "-i",
      "aevalsrc=if(gte(t\\,1)\\,0.5*sin(2*PI*440*t)\\,0)|0.25*sin(2*PI*440*t):s=44100:d=2"};
  args.insert(args.end(), codec.begin(), codec.end());
  return MakeFixture(name, args);
}

// Full scale is 128 in a peak's units.
constexpr int Half = 64, Quarter = 32;

TEST(PeaksComputer, PeaksFollowTheSoundOfEachChannelOverTime) {
  for (const auto& [name, codec] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"peaks-step.wav", {}},
           {"peaks-step.flac", {}},
           {"peaks-step.mp3", {"-b:a", "192k"}},
       }) {
    SCOPED_TRACE(name);
    const std::string path = StepFixture(name, codec);
    // Made first, so it outlives the computer, whose thread may still report a change.
    TChanges changes;
    TPeaksComputer computer;
    changes.Attach(computer);
    const auto peaks = computer.Request(path);
    ASSERT_TRUE(WaitComplete(peaks));
    EXPECT_TRUE(peaks->IsDecodable());
    EXPECT_EQ(peaks->Channels(), 2);
    EXPECT_EQ(peaks->SampleRate(), 44100);
    EXPECT_NEAR(peaks->Seconds(), 2.0, 0.03);
    EXPECT_NEAR(peaks->SecondsReady(), 2.0, 0.05);
    EXPECT_NEAR(static_cast<double>(peaks->Blocks()), 2.0 * TPeaks::BlocksPerSecond, 2);
    EXPECT_GE(changes.Count(path), 1);
    EXPECT_EQ(computer.Find(path), peaks);
    EXPECT_EQ(computer.Request(path), peaks) << "a second request computes nothing again";

    // Tenths of a second, away from the step and the codec's edges.
    const auto columns = Columns(*peaks, 0, 0.1, 20);
    for (int i : {2, 5, 8}) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(columns[static_cast<size_t>(i)].Known);
      const TPeakColumn& c = columns[static_cast<size_t>(i)];
      EXPECT_LE(std::abs(c.Channel[0].Min), 1);
      EXPECT_LE(std::abs(c.Channel[0].Max), 1);
      EXPECT_NEAR(c.Channel[1].Min, -Quarter, 3);
      EXPECT_NEAR(c.Channel[1].Max, Quarter, 3);
    }
    for (int i : {12, 15, 18}) {
      SCOPED_TRACE(i);
      const TPeakColumn& c = columns[static_cast<size_t>(i)];
      ASSERT_TRUE(c.Known);
      EXPECT_NEAR(c.Channel[0].Min, -Half, 4);
      EXPECT_NEAR(c.Channel[0].Max, Half, 4);
      EXPECT_NEAR(c.Channel[1].Max, Quarter, 3);
    }
    // Beyond the end nothing is known; a span narrower than a block shows its block.
    EXPECT_FALSE(Columns(*peaks, 2.2, 0.1, 1)[0].Known);
    const auto narrow = Columns(*peaks, 1.5, 0.001, 3);
    EXPECT_TRUE(narrow[0].Known && narrow[2].Known);
    EXPECT_NEAR(narrow[1].Channel[0].Max, Half, 4);
  }
}

// A file that cannot be decoded shows nothing: never an error, never a blocked thread.
TEST(PeaksComputer, FilesThatCannotBeDecodedGiveEmptyCompletePeaks) {
  TTempDir dir;
  WriteFile(dir / "text.mp3", "this is no audio at all, just words in a file");
  WriteFile(dir / "empty.flac", "");
  ASSERT_EQ(mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.Path() / "folder.ogg");
  TChanges changes;  // outlives the computer, as above
  TPeaksComputer computer;
  changes.Attach(computer);
  for (const std::string name :
       {"text.mp3", "empty.flac", "pipe.wav", "folder.ogg", "missing.wav"}) {
    SCOPED_TRACE(name);
    const auto peaks = computer.Request(dir / name);
    ASSERT_TRUE(WaitComplete(peaks));
    EXPECT_FALSE(peaks->IsDecodable());
    EXPECT_EQ(peaks->Blocks(), 0);
    EXPECT_FALSE(Columns(*peaks, 0, 1, 1)[0].Known);
    EXPECT_TRUE(WaitFor([&] { return changes.Count(dir / name) == 1; }));
  }
}

// A file cut short: its peaks end where its data ends, and say that the file claimed more.
TEST(PeaksComputer, ACutFileEndsWhereItsDataEndsAndSaysSo) {
  TTempDir dir;
  const std::string whole = ToneFixture("peaks-ten.flac", 10);
  const std::string bytes = ReadFile(whole);
  WriteFile(dir / "cut.flac", bytes.substr(0, bytes.size() / 2));
  TPeaksComputer computer;
  const auto wholePeaks = computer.Request(whole);
  const auto cutPeaks = computer.Request(dir / "cut.flac");
  ASSERT_TRUE(WaitComplete(wholePeaks));
  ASSERT_TRUE(WaitComplete(cutPeaks));
  EXPECT_FALSE(wholePeaks->EndedEarly());
  EXPECT_EQ(wholePeaks->Seconds(), wholePeaks->ClaimedSeconds());
  EXPECT_TRUE(cutPeaks->EndedEarly());
  EXPECT_TRUE(cutPeaks->IsDecodable());
  EXPECT_NEAR(cutPeaks->ClaimedSeconds(), 10.0, 0.001);
  EXPECT_GT(cutPeaks->Seconds(), 3.0);
  EXPECT_LT(cutPeaks->Seconds(), 7.0);
  EXPECT_NEAR(cutPeaks->SecondsReady(), cutPeaks->Seconds(), 1.0 / TPeaks::BlocksPerSecond);
}

// Peaks of a MIDI file come from its rendering: a note, then the rest of the bar.
TEST(PeaksComputer, AMidiFileShowsItsRendering) {
  if (!std::filesystem::exists(SystemMidiFontPath)) GTEST_SKIP() << "no General MIDI SoundFont";
  MidiStreamSetFonts({SystemMidiFontPath, -1, 0});
  using namespace std::string_literals;
  // 480 ticks per quarter at 120 bpm: a piano note for half a second, the track ends at 2 s.
  const std::string track =
      "\xC0\x00"s + "\x00\x90\x3C\x7F"s + "\x83\x60\x80\x3C\x40"s + "\x8B\x20\xFF\x2F\x00"s;
  const std::string body = "\x00"s + track;
  const std::string smf = "MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0"s + "MTrk" +
                          std::string{'\0', '\0', '\0', static_cast<char>(body.size())} + body;
  TTempDir dir;
  WriteFile(dir / "note.mid", smf);
  TPeaksComputer computer;
  const auto peaks = computer.Request(dir / "note.mid");
  ASSERT_TRUE(WaitComplete(peaks));
  MidiStreamSetFonts({});
  EXPECT_TRUE(peaks->IsDecodable());
  EXPECT_NEAR(peaks->Seconds(), 2.0, 0.1);
  const auto columns = Columns(*peaks, 0, 0.5, 1);
  ASSERT_TRUE(columns[0].Known);
  EXPECT_GT(columns[0].Channel[0].Max - columns[0].Channel[0].Min, 8);
}

// A newer request goes first; the file it interrupted resumes where it was and ends with
// the same peaks as a computation straight through.
TEST(PeaksComputer, ANewerRequestGoesFirstAndTheInterruptedFileResumesExactly) {
  const std::string longFile = ToneFixture("peaks-ten.flac", 10);
  const std::string shortFile = StepFixture("peaks-step.wav", {});
  TPeaksComputer computer;
  std::promise<void> firstOfLong, shortRequested;
  std::shared_future<void> shortRequestedFuture = shortRequested.get_future().share();
  std::atomic<bool> sawFirst{false};
  std::atomic<bool> longCompleteWhenShortWas{true};
  std::shared_ptr<const TPeaks> longPeaks, shortPeaks;
  std::atomic<bool> shortKnown{false};
  computer.OnChanged = [&](const std::string& path) {
    if (path == longFile && !sawFirst.exchange(true)) {
      // Hold the computing thread inside the long file until the short one is asked for.
      firstOfLong.set_value();
      shortRequestedFuture.wait();
    }
    if (path == shortFile && shortKnown && shortPeaks->IsComplete())
      longCompleteWhenShortWas = longPeaks->IsComplete();
  };
  longPeaks = computer.Request(longFile);
  ASSERT_EQ(firstOfLong.get_future().wait_for(120s), std::future_status::ready);
  shortPeaks = computer.Request(shortFile);
  shortKnown = true;
  shortRequested.set_value();
  ASSERT_TRUE(WaitComplete(shortPeaks));
  ASSERT_TRUE(WaitComplete(longPeaks));
  EXPECT_FALSE(longCompleteWhenShortWas);

  TPeaksComputer straight;
  const auto reference = straight.Request(longFile);
  ASSERT_TRUE(WaitComplete(reference));
  ASSERT_EQ(longPeaks->Blocks(), reference->Blocks());
  const int n = static_cast<int>(reference->Blocks());
  const double block = 1.0 / TPeaks::BlocksPerSecond;
  const auto a = Columns(*longPeaks, 0, block, n);
  const auto b = Columns(*reference, 0, block, n);
  int differing = 0;
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 2; ++c)
      if (a[i].Channel[c].Min != b[i].Channel[c].Min || a[i].Channel[c].Max != b[i].Channel[c].Max)
        ++differing;
  EXPECT_EQ(differing, 0);
}

// Dropping a file stops its computing and forgets it; the others stay.
TEST(PeaksComputer, DropAndClearStopTheWorkAndForgetThePeaks) {
  const std::string longFile = ToneFixture("peaks-ten.flac", 10);
  const std::string shortFile = StepFixture("peaks-step.flac", {});
  TPeaksComputer computer;
  std::promise<void> firstOfLong, dropped;
  std::shared_future<void> droppedFuture = dropped.get_future().share();
  std::atomic<bool> sawFirst{false};
  std::atomic<int> longChangesAfterDrop{0};
  std::atomic<bool> isDropped{false};
  computer.OnChanged = [&](const std::string& path) {
    if (path != longFile) return;
    if (isDropped) ++longChangesAfterDrop;
    if (!sawFirst.exchange(true)) {
      firstOfLong.set_value();
      droppedFuture.wait();
    }
  };
  const auto longPeaks = computer.Request(longFile);
  ASSERT_EQ(firstOfLong.get_future().wait_for(120s), std::future_status::ready);
  computer.Drop(longFile);
  isDropped = true;
  dropped.set_value();
  EXPECT_EQ(computer.Find(longFile), nullptr);
  // One thread computes in order: once the next file is done, the dropped one was left.
  const auto shortPeaks = computer.Request(shortFile);
  ASSERT_TRUE(WaitComplete(shortPeaks));
  const int64_t blocksLeft = longPeaks->Blocks();
  EXPECT_LT(blocksLeft, 10 * TPeaks::BlocksPerSecond);
  EXPECT_FALSE(longPeaks->IsComplete());
  EXPECT_EQ(longChangesAfterDrop, 0);
  EXPECT_EQ(computer.MemoryBytes(), shortPeaks->MemoryBytes());

  // Asked for again, it starts afresh and completes; Clear forgets everything.
  const auto again = computer.Request(longFile);
  EXPECT_NE(again, longPeaks);
  ASSERT_TRUE(WaitComplete(again));
  EXPECT_EQ(again->Blocks(), (10 * 44100 + again->BlockFrames() - 1) / again->BlockFrames());
  EXPECT_EQ(longPeaks->Blocks(), blocksLeft);
  computer.Clear();
  EXPECT_EQ(computer.Find(shortFile), nullptr);
  EXPECT_EQ(computer.MemoryBytes(), 0u);
}

// Destroying the computer in the middle of a file returns promptly and leaves the peaks
// handed out readable.
TEST(PeaksComputer, DestructionStopsTheThreadInTheMiddleOfAFile) {
  const std::string longFile = ToneFixture("peaks-ten.flac", 10);
  std::shared_ptr<const TPeaks> peaks;
  {
    TPeaksComputer computer;
    std::atomic<bool> started{false};
    computer.OnChanged = [&](const std::string&) { started = true; };
    peaks = computer.Request(longFile);
    ASSERT_TRUE(WaitFor([&] { return started.load(); }, 120s));
  }
  EXPECT_GT(peaks->Blocks(), 0);
  EXPECT_TRUE(Columns(*peaks, 0, 0.1, 1)[0].Known);
}

}  // namespace
