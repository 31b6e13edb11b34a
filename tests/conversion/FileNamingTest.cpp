/*
 * Tests output naming. It covers pattern expansion with tempo, pitch, cents, a section and a fixed
 * date, and the planner that keeps a run's names apart. It also covers extension cutting, percent
 * escaping, invalid characters, date text, and MakeOutputFileName and the folder helpers against
 * real folders. The expansion cases form a parameterised table, and PrintTo names a failing row.
 */
#include "conversion/FileNaming.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>

#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

using namespace std::chrono;

namespace {

// A fixed date keeps %d and %D independent of the day the tests run.
constexpr year_month_day March5 = 2024y / March / 5d;

struct TExpandCase {
  const char* Source;
  const char* Pattern;
  int Tempo;
  const char* Expected;
};

// gtest calls this to print a failing parameter as its source, pattern and tempo.
void PrintTo(const TExpandCase& c, std::ostream* os) {
  *os << '"' << c.Source << "\" \"" << c.Pattern << "\" " << c.Tempo;
}

class ExpandFileNamePatternTest : public testing::TestWithParam<TExpandCase> {};

TEST_P(ExpandFileNamePatternTest, GivesName) {
  const TExpandCase& c = GetParam();
  EXPECT_EQ(ExpandFileNamePattern(c.Source, c.Pattern, c.Tempo, March5), c.Expected);
}

// %f and %F give the name without folder or extension, %t and %T the signed tempo with %, and %d
// and %D the date as month-day-year. A % in the source's name, or in the tempo's own text, starts
// no placeholder. An empty pattern expands as "%f_%t", and an unknown %x stays as it is.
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

// The pitch with its sign, the fine tuning only when there is one; a section after all.
TEST(FileNamingTest, PitchAndSectionGoIntoTheName) {
  const auto values = [](int32_t tempo, int32_t pitch, int32_t cents,
                         std::optional<TSectionMs> section = {}) {
    return TNameValues{tempo, pitch, cents, section};
  };
  const struct {
    const char* Pattern;
    TNameValues Values;
    const char* Expected;
  } cases[] = {
      {"%f_%p", values(0, 2, 0), "Song_+2st"},
      {"%f_%p", values(0, -1, -20), "Song_-1st-20c"},
      {"%f_%p", values(0, -1, 20), "Song_-1st+20c"},
      {"%f_%p", values(0, 0, 0), "Song_+0st"},
      {"%f_%p", values(0, 0, -15), "Song_+0st-15c"},
      {"%f_%p", values(0, 10, 50), "Song_+10st+50c"},
      {"%F %T %P", values(-20, 2, 0), "Song -20% +2st"},
      {"%t%p", values(20, 0, 0), "+20%+0st"},  // the tempo's "%" starts no placeholder
      {"%f_%t", values(20, 2, 0), "Song_+20%"},
      {"", values(20, 2, 0, TSectionMs{12500, 20300}), "Song_+20%_0m12.5s-0m20.3s"},
      {"%f %p", values(0, -3, 0, TSectionMs{0, 1000}), "Song -3st_0m0s-0m1s"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExpandFileNamePattern("/In/Song.mp3", c.Pattern, c.Values, March5), c.Expected)
        << c.Pattern;
  // A "%p" in the source's own name stays as it is.
  EXPECT_EQ(ExpandFileNamePattern("/In/a%pb.wav", "%f%p", values(0, 1, 0), March5), "a%pb+1st");
}

// Two saves of one file at different pitches or sections get names of their own.
TEST(FileNamingTest, RunNamesCarryThePitchAndTheSection) {
  TTempDir dir;
  TOutputNames names;
  const std::string folder = dir.Path().string();
  TNameValues values{-20, 2, 0, {}};
  // The same values planned twice get "(1)" the second time. A new pitch or section gives a new
  // name instead.
  EXPECT_EQ(names.Plan("/In/Song.mp3", folder, "%f_%t_%p", values, "mp3"),
            folder + "/Song_-20%_+2st.mp3");
  values.PitchSemitones = 3;
  EXPECT_EQ(names.Plan("/In/Song.mp3", folder, "%f_%t_%p", values, "mp3"),
            folder + "/Song_-20%_+3st.mp3");
  values.Section = TSectionMs{1000, 2000};
  EXPECT_EQ(names.Plan("/In/Song.mp3", folder, "%f_%t_%p", values, "mp3"),
            folder + "/Song_-20%_+3st_0m1s-0m2s.mp3");
  EXPECT_EQ(names.Plan("/In/Song.mp3", folder, "%f_%t_%p", values, "mp3"),
            folder + "/Song_-20%_+3st_0m1s-0m2s(1).mp3");
}

TEST(FileNamingTest, RemoveFileExtCutsFromLastDotOfTheName) {
  // Only the last dot of the final path component counts. "name." loses just the dot, and dots in
  // folder names are left alone.
  EXPECT_EQ(RemoveFileExt("a.b.mp3"), "a.b");
  EXPECT_EQ(RemoveFileExt("README"), "README");
  EXPECT_EQ(RemoveFileExt("name."), "name");
  EXPECT_EQ(RemoveFileExt("/x.y/README"), "/x.y/README");
  EXPECT_EQ(RemoveFileExt("/x.y/s.wav"), "/x.y/s");
}

TEST(FileNamingTest, PercentEscapingRoundTrips) {
  // Each % gets a backslash after it, and unescaping removes one backslash that follows a %. So
  // "a%\b%" survives the round trip.
  EXPECT_EQ(EscapePercent("50%%x"), "50%\\%\\x");
  EXPECT_EQ(UnescapePercent("50%\\%\\x"), "50%%x");
  EXPECT_EQ(UnescapePercent(EscapePercent("a%\\b%")), "a%\\b%");
}

TEST(FileNamingTest, InvalidNameCharsAreTheNine) {
  EXPECT_EQ(std::string(InvalidNameChars).size(), 9u);
  EXPECT_EQ(RemoveInvalidNameChars("%f/?_%t:\"*<>\\|"), "%f_%t");
}

TEST(FileNamingTest, DateHasNoLeadingZeros) {
  // The date is month-day-year, with no leading zeros.
  EXPECT_EQ(DateText(2010y / October / 1d), "10-1-2010");
  EXPECT_EQ(DateText(2024y / December / 31d), "12-31-2024");
}

TEST(FileNamingTest, TodayIsReadAtEveryCall) {
  // With no date passed, the local date at the time of the call is used.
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
  // An existing name gets the first free counter, here (2) after the file and its (1).
  EXPECT_EQ(MakeOutputFileName("/In/Song.mp3", folder, "%f_%t", 20, "mp3"),
            folder + "Song_+20%(2).mp3");
  // A folder in the way is skipped too: the encoder could not write there.
  std::filesystem::create_directory(folder + "Song_+20%(2).mp3");
  // A folder with the candidate name counts as taken too.
  EXPECT_EQ(MakeOutputFileName("/In/Song.mp3", folder, "%f_%t", 20, "mp3"),
            folder + "Song_+20%(3).mp3");
}

TEST(MakeOutputFileNameTest, SourceInItsOwnFolderIsNotReplaced) {
  TTempDir dir;
  const std::string source = dir / "a.mp3";
  WriteFile(source, "x");
  // The pattern %f in the source's own folder would give the source itself, so "(1)" is added.
  EXPECT_EQ(MakeOutputFileName(source, dir.Path().string() + "/", "%f", 0, "mp3"),
            dir / "a(1).mp3");
}

// Making the chosen folder asks and tells nothing: the window asks first and shows what
// went wrong, the command line makes it unasked and says it in its own words.
TEST(OutputFolderTest, MakingTheFolderAsksNothingAndSaysWhyItFailed) {
  TTempDir dir;
  WriteFile(dir / "file", "x");
  TRecordingMessageSink sink;
  // Only an existing directory counts: a file or an empty path gives false.
  EXPECT_TRUE(OutputFolderExists(dir.Path().string()));
  EXPECT_FALSE(OutputFolderExists(dir / "file"));
  EXPECT_FALSE(OutputFolderExists(""));
  // A failure names the folder and the system's reason.
  const struct {
    std::string Folder;
    bool Made;
  } cases[] = {{dir.Path().string(), true},
               {dir / "a/b", true},
               {dir / "file/sub", false},
               {dir / "file", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Folder);
    const std::string problem = MakeOutputFolder(c.Folder);
    const std::string lead = "Unable to create folder \"" + c.Folder + "\": ";
    if (c.Made)
      EXPECT_EQ(problem, "");
    else
      EXPECT_TRUE(problem.starts_with(lead) && problem.size() > lead.size()) << problem;
    EXPECT_EQ(OutputFolderExists(c.Folder), c.Made);
  }
  EXPECT_EQ(MakeOutputFolder(""), "Unable to create folder: no folder given");
  // Making folders sends nothing to the message sink, whether it succeeds or fails.
  EXPECT_TRUE(sink.Messages.empty());
}

}  // namespace
