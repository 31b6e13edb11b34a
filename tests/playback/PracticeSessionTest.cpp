// The practice of the file chosen, over the real store in a temporary folder: each file's
// own section, loops and markers, their names, and files the store cannot know.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "playback/PracticeSession.h"
#include "practice/PracticeStore.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class PracticeSession : public testing::Test {
 protected:
  // A file of its own content (the store knows files by content, not by name).
  std::string File(const std::string& name, const std::string& content) {
    const std::string path = Dir / name;
    WriteFile(path, content + std::string(5000, 'x'));
    return path;
  }

  TTempDir Dir;
  TPracticeStore Store{Dir / "data/lorvane/practice.sqlite"};
};

std::vector<std::string> LoopNames(const TFilePractice& practice) {
  std::vector<std::string> names;
  for (const auto& loop : practice.Loops) names.push_back(loop.Name);
  return names;
}

std::vector<std::string> Markers(const TFilePractice& practice) {
  std::vector<std::string> markers;
  for (const auto& marker : practice.Markers)
    markers.push_back(marker.Name + "@" + std::to_string(marker.Ms));
  return markers;
}

TEST_F(PracticeSession, EachFileGetsItsOwnSectionChosenInTurnAndANewOneNone) {
  const std::string a = File("a.wav", "first"), b = File("b.wav", "second");
  {
    TPracticeSession session(Store);
    EXPECT_TRUE(session.Choose(a));
    EXPECT_TRUE(session.Identified());
    EXPECT_TRUE(session.SetSection(1250, 4370));
    EXPECT_TRUE(session.Choose(b));
    EXPECT_EQ(session.Practice().SectionBeginMs, 0);
    EXPECT_EQ(session.Practice().SectionEndMs, 0);
    EXPECT_TRUE(session.SetSection(61010, 62990));
    // The same file again reads nothing anew.
    EXPECT_FALSE(session.Choose(b));
    EXPECT_TRUE(session.Choose(a));
    EXPECT_EQ(session.Practice().SectionBeginMs, 1250);
    EXPECT_EQ(session.Practice().SectionEndMs, 4370);
  }
  // A later session over the store finds them, each with its file; a file never seen,
  // chosen right after one with a section, has none.
  TPracticeSession later(Store);
  const std::string c = File("c.wav", "third");
  const struct {
    std::string Path;
    int32_t Begin, End;
  } cases[] = {{b, 61010, 62990}, {a, 1250, 4370}, {c, 0, 0}, {b, 61010, 62990}};
  for (const auto& expected : cases) {
    later.Choose(expected.Path);
    EXPECT_EQ(later.Practice().SectionBeginMs, expected.Begin) << expected.Path;
    EXPECT_EQ(later.Practice().SectionEndMs, expected.End) << expected.Path;
  }
  // What the store itself holds.
  EXPECT_EQ(Store.Load(*TPracticeStore::Identify(a), a).SectionEndMs, 4370);
}

TEST_F(PracticeSession, AFileMovedElsewhereKeepsItsPractice) {
  const std::string a = File("a.wav", "moved");
  {
    TPracticeSession session(Store);
    session.Choose(a);
    session.SetSection(500, 900);
    ASSERT_TRUE(session.SaveLoop(100, 200, 0, 0, 0));
    ASSERT_TRUE(session.AddMarker(300));
  }
  fs::create_directories(Dir / "elsewhere");
  const std::string moved = Dir / "elsewhere/renamed.wav";
  fs::rename(a, moved);
  TPracticeSession session(Store);
  session.Choose(moved);
  EXPECT_EQ(session.Practice().SectionBeginMs, 500);
  EXPECT_EQ(LoopNames(session.Practice()), std::vector<std::string>{"Loop 1"});
  EXPECT_EQ(Markers(session.Practice()), std::vector<std::string>{"Marker 1@300"});
}

TEST_F(PracticeSession, LoopsAreNamedOnePastTheHighestAndRenamedTrimmed) {
  const std::string a = File("a.wav", "loops");
  TPracticeSession session(Store);
  session.Choose(a);
  EXPECT_FALSE(session.SaveLoop(1000, 1000, 0, 0, 0)) << "an empty section is no loop";
  const TPracticeLoop* first = session.SaveLoop(1000, 2500, 20, -2, 15);
  ASSERT_TRUE(first);
  EXPECT_EQ((TPracticeLoop{first->Id, "Loop 1", 1000, 2500, 20, -2, 15}), *first);
  const int64_t firstId = first->Id;
  const int64_t secondId = session.SaveLoop(3000, 4000, 0, 0, 0)->Id;
  EXPECT_NE(firstId, secondId);

  // A name deleted is not given again; a user's own "Loop 7" counts.
  EXPECT_TRUE(session.DeleteLoop(firstId));
  session.SaveLoop(0, 10, 0, 0, 0);
  EXPECT_TRUE(session.RenameLoop(secondId, "  Loop 7 "));
  session.SaveLoop(0, 20, 0, 0, 0);
  EXPECT_EQ(LoopNames(session.Practice()),
            (std::vector<std::string>{"Loop 7", "Loop 3", "Loop 8"}));

  // A blank name is refused and the old one stays; names of other forms do not count.
  EXPECT_FALSE(session.RenameLoop(secondId, " \t "));
  EXPECT_TRUE(session.LastError().empty());
  EXPECT_EQ(session.FindLoop(secondId)->Name, "Loop 7");
  EXPECT_TRUE(session.RenameLoop(secondId, "Loop 7b"));
  EXPECT_FALSE(session.DeleteLoop(firstId)) << "gone already";

  // The store holds the same, in the same order.
  const TFilePractice stored = Store.Load(*TPracticeStore::Identify(a), a);
  EXPECT_EQ(LoopNames(stored), (std::vector<std::string>{"Loop 7b", "Loop 3", "Loop 8"}));
  EXPECT_EQ(stored.Loops, session.Practice().Loops);
}

TEST_F(PracticeSession, MarkersKeepTheirOrderByTimeAndTheKeysFindTheNeighbours) {
  const std::string a = File("a.wav", "markers");
  TPracticeSession session(Store);
  EXPECT_FALSE(session.AddMarker(100)) << "no file chosen";
  session.Choose(a);
  for (const int32_t ms : {1000, 3000, 2000}) ASSERT_TRUE(session.AddMarker(ms));
  // Within a few hundredths of one there is no second marker.
  const int64_t near = session.AddMarker(2000 + TPracticeSession::MarkerNearMs)->Id;
  EXPECT_EQ(session.FindMarker(near)->Name, "Marker 3");
  EXPECT_EQ(Markers(session.Practice()),
            (std::vector<std::string>{"Marker 1@1000", "Marker 3@2000", "Marker 2@3000"}));
  EXPECT_EQ(Markers(Store.Load(*TPracticeStore::Identify(a), a)), Markers(session.Practice()));

  const struct {
    int32_t From;
    std::optional<int32_t> Previous, Next;
  } cases[] = {
      {0, std::nullopt, 1000},    {1000, std::nullopt, 2000},  // at a marker: the one before it and
                                                               // the one after
      {1200, std::nullopt, 2000},  // just after a jump back: on to the one before
      {1400, 1000, 2000},         {2005, 1000, 3000},         {2900, 2000, 3000},
      {3000, 2000, std::nullopt}, {9000, 3000, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(session.PreviousMarker(c.From), c.Previous) << c.From;
    EXPECT_EQ(session.NextMarker(c.From), c.Next) << c.From;
  }

  const int64_t second = session.Practice().Markers[2].Id;
  EXPECT_TRUE(session.RenameMarker(second, "Chorus"));
  EXPECT_TRUE(session.DeleteMarker(session.Practice().Markers[0].Id));
  EXPECT_EQ(Markers(Store.Load(*TPracticeStore::Identify(a), a)),
            (std::vector<std::string>{"Marker 3@2000", "Chorus@3000"}));
  // The next new one is numbered past the highest still there.
  EXPECT_EQ(session.AddMarker(5000)->Name, "Marker 4");
}

// A file the store cannot know (unreadable, gone) keeps what the user does for as long as
// it is chosen, and leaves nothing behind for another file.
TEST_F(PracticeSession, AFileThatCannotBeReadKeepsItsPracticeOnlyWhileChosen) {
  const std::string a = File("a.wav", "readable");
  const std::string missing = Dir / "missing.wav";
  const std::string folder = Dir.Path().string();
  for (const std::string& path : {missing, folder}) {
    TPracticeSession session(Store);
    session.Choose(path);
    EXPECT_TRUE(session.HasFile()) << path;
    EXPECT_FALSE(session.Identified()) << path;
    EXPECT_TRUE(session.SetSection(100, 200)) << path;
    const TPracticeLoop* loop = session.SaveLoop(100, 200, 5, 0, 0);
    ASSERT_TRUE(loop) << path;
    EXPECT_TRUE(session.RenameLoop(loop->Id, "Kept")) << path;
    EXPECT_EQ(session.Practice().Loops.at(0).Name, "Kept") << path;
    EXPECT_TRUE(session.AddMarker(150)) << path;
    session.Choose(a);
    EXPECT_EQ(session.Practice(), TFilePractice{}) << path;
    session.Choose(path);
    EXPECT_EQ(session.Practice(), TFilePractice{}) << path;
  }
  // With no file chosen nothing is kept.
  TPracticeSession session(Store);
  EXPECT_TRUE(session.SetSection(1, 2));
  EXPECT_EQ(session.Practice(), TFilePractice{});
  EXPECT_FALSE(session.SaveLoop(1, 2, 0, 0, 0));
}

TEST(PracticeTimeText, HundredthsBelowAnHourAndHoursFromOneOn) {
  const struct {
    int32_t Ms;
    const char* Text;
  } cases[] = {
      {0, "00:00.00"},         {1234, "00:01.23"},      {1235, "00:01.24"},
      {59999, "01:00.00"},     {754300, "12:34.30"},    {3599994, "59:59.99"},
      {3599995, "1:00:00.00"}, {3723450, "1:02:03.45"}, {-5, "00:00.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(PracticeTimeText(c.Ms), c.Text) << c.Ms;
}

}  // namespace
