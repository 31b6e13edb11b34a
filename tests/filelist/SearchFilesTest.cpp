/*
 * Checks the recursive file search and the name order it sorts by. SearchAll points a TSearchFiles
 * at a root with sub folders and the audio masks, gathers each reported path and counts the
 * progress calls, then runs Search. The tree tests check that a folder's own files come before its
 * sub folders, that folder links are not entered twice, that Abort and a nested Search both stop
 * cleanly, and that missing or locked folders are passed over. The TNaturalOrder tests compare
 * names with a number read as a whole and letters placed by the given locale, either directly or
 * through sort keys.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCollator>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "filelist/SearchFiles.h"
#include "filelist/SupportedFiles.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// These are the same masks the folder scan is given, so both tests find the same kinds of file.
std::vector<std::string> AudioMasks() {
  return ScanFileMasks();
}

// Files keeps the paths in the order OnFindFile reported them; Progress counts the OnProgress
// calls.
struct TFound {
  std::vector<std::string> Files;
  int Progress = 0;
};

// The callbacks are assigned again on each call. A search object used twice, as the missing-folder
// test does, therefore reports into the result of the second call.
TFound SearchAll(TSearchFiles& search, const std::string& root) {
  TFound found;
  search.SetRootDirectory(root);
  search.SetIncludeSubDirs(true);
  search.SetFileMasks(AudioMasks());
  search.OnFindFile = [&](TSearchFiles*, const std::string& name) { found.Files.push_back(name); };
  search.OnProgress = [&](TSearchFiles*) { ++found.Progress; };
  // Search is expected to return true whenever it ran, even for a root that is not there. Only a
  // nested call returns false.
  EXPECT_TRUE(search.Search());
  return found;
}

// root: r1.mp3 r2.WAV notes.txt Sub/ { s.flac Deeper/ { d.Mp3 up -> ../.. } }, and a link
// beside Sub that leads into it again.
class SearchFilesTree : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"r1.mp3", "r2.WAV", "notes.txt", "Sub/s.flac", "Sub/Deeper/d.Mp3"})
      WriteFile(Dir / f, "");
    // From Sub/Deeper, "../.." leads back to the root, which makes a loop a naive walk would never
    // leave.
    fs::create_directory_symlink("../..", Dir.Path() / "Sub/Deeper/up");
    // Sub can now be reached by two paths, so the walk must enter it only once whichever path it
    // meets first.
    fs::create_directory_symlink("Sub", Dir.Path() / "AlsoSub");
  }
  TTempDir Dir;
};

TEST_F(SearchFilesTree, OwnFilesComeFirstThenSubFoldersDepthFirstAndLinksNeverLoop) {
  TSearchFiles search;
  const TFound found = SearchAll(search, Dir.Path().string());
  const std::string root = Dir.Path().string() + "/";
  // notes.txt fails the masks. r2.WAV and d.Mp3 still match, so extensions are matched without
  // regard to case.
  ASSERT_EQ(found.Files.size(), 4u);
  // The two own files are sorted before comparing, because this test checks only that they come
  // first, not their order.
  std::vector<std::string> own(found.Files.begin(), found.Files.begin() + 2);
  std::sort(own.begin(), own.end());
  EXPECT_EQ(own, (std::vector<std::string>{root + "r1.mp3", root + "r2.WAV"}));
  // Sub is reached either directly or through its link, whichever the folder lists first,
  // but only once.
  const std::string sub = found.Files[2].substr(0, found.Files[2].rfind('/') + 1);
  EXPECT_TRUE(sub == root + "Sub/" || sub == root + "AlsoSub/") << sub;
  EXPECT_EQ(found.Files[2], sub + "s.flac");
  EXPECT_EQ(found.Files[3], sub + "Deeper/d.Mp3");
  EXPECT_FALSE(search.IsSearching());
  // Every entry examined: 5 in the root, 2 in Sub, 2 in Deeper.
  EXPECT_EQ(found.Progress, 9);
}

// OnProgress aborts on its first call. Search still returns true, and at most the entry being
// handled, if it matches, is reported.
TEST_F(SearchFilesTree, AbortStopsBeforeTheNextEntryButFinishesTheEntryAtHand) {
  TSearchFiles search;
  search.SetRootDirectory(Dir.Path().string());
  search.SetFileMasks(AudioMasks());
  std::vector<std::string> found;
  int progress = 0;
  search.OnProgress = [&](TSearchFiles* sender) {
    if (++progress == 1) sender->Abort();
  };
  search.OnFindFile = [&](TSearchFiles*, const std::string& name) { found.push_back(name); };
  EXPECT_TRUE(search.Search());
  EXPECT_EQ(progress, 1);
  EXPECT_LE(found.size(), 1u);
  EXPECT_TRUE(search.IsAborted());
}

// The nested Search runs inside OnFindFile and returns false. A found count of 4 shows the outer
// search went on past that call.
TEST_F(SearchFilesTree, ASecondSearchWhileOneRunsReturnsAtOnce) {
  TSearchFiles search;
  search.SetRootDirectory(Dir.Path().string());
  search.SetFileMasks(AudioMasks());
  int inner = -1;
  int found = 0;
  search.OnFindFile = [&](TSearchFiles* sender, const std::string&) {
    ++found;
    if (inner < 0) inner = sender->Search() ? 1 : 0;
  };
  EXPECT_TRUE(search.Search());
  EXPECT_EQ(inner, 0);
  EXPECT_EQ(found, 4);
}

TEST(NaturalOrder, NamesAreComparedAsPeopleReadThem) {
  struct TCase {
    const char* Lesser;
    const char* Greater;
  };
  // "C" is what a session without a chosen locale has: it orders as English does.
  for (const char* locale : {"en_US", "C"}) {
    // Each locale named in the loop builds its own order.
    const TNaturalOrder order(locale);
    for (const TCase& c : std::vector<TCase>{
             {"2", "10"},
             {"track2.mp3", "track10.mp3"},
             {"Track 9 - b.mp3", "track 10 - a.mp3"},  // case is no matter
             {"a9b", "a10"},
             {"1.5.ogg", "1.10.ogg"},
             {"abc", "abd"},
             {"ab", "abc"},
             {"_intro", "alpha"},
             {"01 x", "1 y"},
             {"x01", "x1"},  // alike but for leading zeros: still an order
             {"File", "file"},
             {"99999999999999999999999", "100000000000000000000000"},  // beyond any integer
             {"Ärger.mp3", "Zzz.mp3"},
             {"Ölberg.mp3", "Zzz.mp3"},
             {"arm", "Ärmel"},
             {"Ärger", "arm"},          // an umlaut counts as its letter first
             {"bad \xc3", "bad \xc4"},  // no UTF-8: the bytes decide
         }) {
      SCOPED_TRACE(std::string(locale) + ": " + c.Lesser + " < " + c.Greater);
      // Each pair is checked both ways, so Compare must be antisymmetric and not merely return
      // nonzero.
      EXPECT_LT(order.Compare(c.Lesser, c.Greater), 0);
      EXPECT_GT(order.Compare(c.Greater, c.Lesser), 0);
      // A folder is sorted by keys made once per name: they must agree.
      const QCollatorSortKey lesser = order.SortKey(c.Lesser);
      const QCollatorSortKey greater = order.SortKey(c.Greater);
      EXPECT_LT(TNaturalOrder::Compare(lesser, c.Lesser, greater, c.Greater), 0);
      EXPECT_GT(TNaturalOrder::Compare(greater, c.Greater, lesser, c.Lesser), 0);
    }
    // Equal names compare as 0, including ones with a non-ASCII letter.
    EXPECT_EQ(order.Compare("same 12.mp3", "same 12.mp3"), 0);
    EXPECT_EQ(order.Compare("Ölberg", "Ölberg"), 0);
  }
}

// Each locale has its own order of letters: German puts "Ä" beside "A", Swedish after "Z".
TEST(NaturalOrder, LettersFollowTheLocale) {
  const std::vector<std::string> names{"Zzz.mp3",     "Ölberg.mp3", "Arm.mp3", "Ärger.mp3",
                                       "track10.mp3", "Track2.mp3", "Ober.mp3"};
  const auto sorted = [&](const char* locale) {
    std::vector<std::string> result = names;
    const TNaturalOrder order(locale);
    // The order's call operator acts as the less-than predicate std::sort needs.
    std::sort(result.begin(), result.end(),
              [&](const std::string& a, const std::string& b) { return order(a, b); });
    return result;
  };
  // In German, "Ärger" comes before "Arm" because Ä counts as A first, and g sorts before m.
  EXPECT_EQ(sorted("de_DE"),
            (std::vector<std::string>{"Ärger.mp3", "Arm.mp3", "Ober.mp3", "Ölberg.mp3",
                                      "Track2.mp3", "track10.mp3", "Zzz.mp3"}));
  // In Swedish, Ä and Ö follow Z, so those two names move to the end.
  EXPECT_EQ(sorted("sv_SE"),
            (std::vector<std::string>{"Arm.mp3", "Ober.mp3", "Track2.mp3", "track10.mp3", "Zzz.mp3",
                                      "Ärger.mp3", "Ölberg.mp3"}));
}

// The folder scan orders by the locale it is given, by the user's without one.
TEST(SearchFiles, AFolderScanOrdersNamesByTheLocale) {
  TTempDir dir;
  for (const char* f :
       {"Zzz.mp3", "Ölberg.mp3", "Ärger.mp3", "track10.mp3", "track2.mp3", "Ä/x.mp3", "Z/y.mp3"})
    WriteFile(dir / f, "");
  const auto scan = [&](const std::string& locale) {
    TSearchFiles search;
    // The locale chosen here decides the order of files and of sub folders.
    search.SetCollationLocale(locale);
    std::vector<std::string> names;
    for (const auto& f : SearchAll(search, dir.Path().string()).Files)
      names.push_back(f.substr(dir.Path().string().size() + 1));
    return names;
  };
  // The sub folders come after all own files and in the same locale order: Ä/ before Z/ in German,
  // after it in Swedish.
  EXPECT_EQ(scan("de_DE"),
            (std::vector<std::string>{"Ärger.mp3", "Ölberg.mp3", "track2.mp3", "track10.mp3",
                                      "Zzz.mp3", "Ä/x.mp3", "Z/y.mp3"}));
  EXPECT_EQ(scan("sv_SE"),
            (std::vector<std::string>{"track2.mp3", "track10.mp3", "Zzz.mp3", "Ärger.mp3",
                                      "Ölberg.mp3", "Z/y.mp3", "Ä/x.mp3"}));
  // An empty locale falls back to the user's, whose letter order the test cannot know. Only the
  // number order of the five own files is checked.
  std::vector<std::string> users = scan("");
  std::vector<std::string> own(users.begin(), users.begin() + 5);
  EXPECT_LT(std::find(own.begin(), own.end(), "track2.mp3"),
            std::find(own.begin(), own.end(), "track10.mp3"));
}

TEST(SearchFiles, AFolderIsSearchedInNameOrder) {
  TTempDir dir;
  // "Disc 9" and "disc 9" are separate folders on a case-sensitive file system, and they differ
  // only in case.
  for (const char* f : {"track10.mp3", "Track2.mp3", "track1.mp3", "b.wav", "A.ogg",
                        "Disc 10/x.mp3", "disc 9/y.mp3", "Disc 9/z.flac", "disc 9/a.mp3"})
    WriteFile(dir / f, "");
  TSearchFiles search;
  const TFound found = SearchAll(search, dir.Path().string());
  std::vector<std::string> names;
  for (const auto& f : found.Files) names.push_back(f.substr(dir.Path().string().size() + 1));
  // Own files first, then each sub folder; names alike but for case in a fixed order.
  ASSERT_EQ(names.size(), 9u);
  EXPECT_EQ(
      std::vector<std::string>(names.begin(), names.begin() + 5),
      (std::vector<std::string>{"A.ogg", "b.wav", "track1.mp3", "Track2.mp3", "track10.mp3"}));
  // Among names alike but for case, "Disc 9" comes before "disc 9". "Disc 10" follows both because
  // 9 < 10 as numbers.
  EXPECT_EQ(
      std::vector<std::string>(names.begin() + 5, names.end()),
      (std::vector<std::string>{"Disc 9/z.flac", "disc 9/a.mp3", "disc 9/y.mp3", "Disc 10/x.mp3"}));
}

TEST(SearchFiles, MissingAndUnreadableFoldersArePassedOver) {
  TTempDir dir;
  WriteFile(dir / "a.ogg", "");
  WriteFile(dir / "Locked/hidden.mp3", "");
  WriteFile(dir / "Open/b.mp2", "");
  // With no permissions at all, the search cannot list Locked unless it runs as root.
  fs::permissions(dir.Path() / "Locked", fs::perms::none);
  TSearchFiles search;
  const bool root = geteuid() == 0;  // root reads every folder anyway
  const TFound found = SearchAll(search, dir.Path().string());
  // Permissions are given back right after the search so the folder can be removed again.
  fs::permissions(dir.Path() / "Locked", fs::perms::owner_all);
  std::vector<std::string> names;
  // Only the names are compared, after sorting, because this test is about which files are found,
  // not their order.
  for (const auto& f : found.Files) names.push_back(fs::path(f).filename().string());
  std::sort(names.begin(), names.end());
  if (root)
    EXPECT_EQ(names, (std::vector<std::string>{"a.ogg", "b.mp2", "hidden.mp3"}));
  else
    EXPECT_EQ(names, (std::vector<std::string>{"a.ogg", "b.mp2"}));

  // The same search object is reused. The missing root must yield nothing, and Search must still
  // succeed.
  const TFound none = SearchAll(search, (dir.Path() / "NoSuchFolder").string());
  EXPECT_TRUE(none.Files.empty());
}

}  // namespace
