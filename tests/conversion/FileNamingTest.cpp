#include "conversion/FileNaming.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

using namespace std::chrono;

namespace {

constexpr year_month_day March5 = 2024y / March / 5d;

struct TExpandCase {
  const char* Source;
  const char* Pattern;
  int Tempo;
  const char* Expected;
};

void PrintTo(const TExpandCase& c, std::ostream* os) {
  *os << '"' << c.Source << "\" \"" << c.Pattern << "\" " << c.Tempo;
}

class ExpandFileNamePatternTest : public testing::TestWithParam<TExpandCase> {};

TEST_P(ExpandFileNamePatternTest, GivesName) {
  const TExpandCase& c = GetParam();
  EXPECT_EQ(ExpandFileNamePattern(c.Source, c.Pattern, c.Tempo, March5), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ExpandFileNamePatternTest,
                         testing::Values(TExpandCase{"/In/Song.mp3", "%f_%t", 20, "Song_+20%"},
                                         TExpandCase{"/In/Song.mp3", "%f_%t", 0, "Song_+0%"},
                                         TExpandCase{"/In/Song.mp3", "%f_%t", -15, "Song_-15%"},
                                         TExpandCase{"/In/Song.mp3", "%F-%T", 20, "Song-+20%"},
                                         TExpandCase{"/In/Song.mp3", "%d %f", 0, "3-5-2024 Song"},
                                         TExpandCase{"/In/Song.mp3", "%D", 0, "3-5-2024"},
                                         TExpandCase{"/In/50%done.wav", "%f", 0, "50%done"},
                                         TExpandCase{"/In/50%done.wav", "%f%t", -5, "50%done-5%"},
                                         TExpandCase{"/In/a%tb.wav", "%t%f", 1, "+1%a%tb"},
                                         TExpandCase{"/In/Song.mp3", "100%", 30, "100%"},
                                         TExpandCase{"/In/Song.mp3", "", 20, "Song_+20%"},
                                         TExpandCase{"/In/Track", "%f", 0, "Track"},
                                         TExpandCase{"/In.dir/Track", "%f", 0, "Track"},
                                         TExpandCase{"My Song.flac", "%f %f", 0, "My Song My Song"},
                                         TExpandCase{"/In/a.b.mp3", "%x%f", 0, "%xa.b"}));

TEST(FileNamingTest, RemoveFileExtCutsFromLastDotOfTheName) {
  EXPECT_EQ(RemoveFileExt("a.b.mp3"), "a.b");
  EXPECT_EQ(RemoveFileExt("README"), "README");
  EXPECT_EQ(RemoveFileExt("name."), "name");
  EXPECT_EQ(RemoveFileExt("/x.y/README"), "/x.y/README");
  EXPECT_EQ(RemoveFileExt("/x.y/s.wav"), "/x.y/s");
}

TEST(FileNamingTest, PercentEscapingRoundTrips) {
  EXPECT_EQ(EscapePercent("50%%x"), "50%\\%\\x");
  EXPECT_EQ(UnescapePercent("50%\\%\\x"), "50%%x");
  EXPECT_EQ(UnescapePercent(EscapePercent("a%\\b%")), "a%\\b%");
}

TEST(FileNamingTest, InvalidNameCharsAreTheNine) {
  EXPECT_EQ(std::string(InvalidNameChars).size(), 9u);
  EXPECT_EQ(RemoveInvalidNameChars("%f/?_%t:\"*<>\\|"), "%f_%t");
}

TEST(FileNamingTest, DateHasNoLeadingZeros) {
  EXPECT_EQ(DateText(2010y / October / 1d), "10-1-2010");
  EXPECT_EQ(DateText(2024y / December / 31d), "12-31-2024");
}

TEST(FileNamingTest, TodayIsReadAtEveryCall) {
  EXPECT_EQ(ExpandFileNamePattern("s.wav", "%d", 0), DateText(LocalToday()));
}

TEST(MakeOutputFileNameTest, TrailingSlashOrNotGivesSamePath) {
  TTempDir dir;
  const std::string folder = dir.Path().string();
  EXPECT_EQ(MakeOutputFileName("/In/Song.mp3", folder, "%f_%t", 20, "mp3"),
            folder + "/Song_+20%.mp3");
  EXPECT_EQ(MakeOutputFileName("/In/Song.mp3", folder + "/", "%f_%t", 20, "mp3"),
            folder + "/Song_+20%.mp3");
}

TEST(MakeOutputFileNameTest, NeverReusesAnExistingPath) {
  TTempDir dir;
  const std::string folder = dir.Path().string() + "/";
  WriteFile(folder + "Song_+20%.mp3", "x");
  WriteFile(folder + "Song_+20%(1).mp3", "x");
  EXPECT_EQ(MakeOutputFileName("/In/Song.mp3", folder, "%f_%t", 20, "mp3"),
            folder + "Song_+20%(2).mp3");
  // A folder in the way is skipped too: the encoder could not write there.
  std::filesystem::create_directory(folder + "Song_+20%(2).mp3");
  EXPECT_EQ(MakeOutputFileName("/In/Song.mp3", folder, "%f_%t", 20, "mp3"),
            folder + "Song_+20%(3).mp3");
}

TEST(MakeOutputFileNameTest, SourceInItsOwnFolderIsNotReplaced) {
  TTempDir dir;
  const std::string source = dir / "a.mp3";
  WriteFile(source, "x");
  EXPECT_EQ(MakeOutputFileName(source, dir.Path().string() + "/", "%f", 0, "mp3"),
            dir / "a(1).mp3");
}

TEST(CheckOutputFolderTest, ExistingFolderAsksNothing) {
  TTempDir dir;
  TRecordingMessageSink sink;
  EXPECT_TRUE(CheckOutputFolder(dir.Path().string()));
  EXPECT_TRUE(sink.Messages.empty());
}

TEST(CheckOutputFolderTest, MissingFolderIsMadeOnYesOnly) {
  TTempDir dir;
  const std::string folder = dir / "a/b";
  TRecordingMessageSink sink;
  sink.Answer = false;
  EXPECT_FALSE(CheckOutputFolder(folder));
  EXPECT_FALSE(std::filesystem::exists(folder));
  ASSERT_EQ(sink.Messages.size(), 1u);
  EXPECT_EQ(sink.Messages[0].Kind, TMessageKind::mkQuestion);
  EXPECT_EQ(sink.Messages[0].Caption, "Output folder does not exists");
  EXPECT_EQ(sink.Messages[0].Text,
            "Folder \"" + folder + "\" does not exists, do you want to create automatically?");

  sink.Answer = true;
  EXPECT_TRUE(CheckOutputFolder(folder));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(sink.Messages.size(), 2u);
}

TEST(CheckOutputFolderTest, FailedCreationShowsErrorBox) {
  TTempDir dir;
  WriteFile(dir / "file", "x");
  TRecordingMessageSink sink;
  EXPECT_FALSE(CheckOutputFolder(dir / "file/sub"));
  ASSERT_EQ(sink.Messages.size(), 2u);
  EXPECT_EQ(sink.Messages[1].Kind, TMessageKind::mkError);
  EXPECT_EQ(sink.Messages[1].Caption, "Lorvane");

  EXPECT_FALSE(CheckOutputFolder(""));
  EXPECT_EQ(sink.Messages.back().Kind, TMessageKind::mkError);
}

}  // namespace
