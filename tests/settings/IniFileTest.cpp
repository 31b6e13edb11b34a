/*
 * Tests TIniFile as an in-memory store and as a file on disk. SetText parses text into sections
 * and keys, the reads look them up without regard to case, and Text serialises them back with CRLF
 * line ends. Load and UpdateFile move that store to and from disk. The tests built on "unused"
 * paths never touch the disk. The others run in a TTempDir and check what is left in the folder
 * afterwards.
 */
#include "settings/IniFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

#include "support/TempDir.h"

namespace {

// The text mixes CRLF, LF and lone CR line ends. Its first key comes before any section header, so
// it belongs to no section.
TEST(IniFileTest, ReadsHandWrittenFile) {
  TIniFile ini("unused");
  ini.SetText(
      "stray=before any section\r\n"
      "; a comment\r\n"
      "\r\n"
      "  [ options ]  \n"
      "\tBitRate =  192 \r\n"
      "   ; indented comment\r\n"
      "no equals sign here\r"
      "Dir=/music/a=b\r\n"
      "bitrate=64\r\n"
      "Empty=\r\n"
      "[Files]\r\n"
      "Count=1\r\n"
      "[OPTIONS]\r\n"
      "Tempo=-5");
  EXPECT_FALSE(ini.ValueExists("Options", "stray"));
  // The value "  192 " is trimmed to "192" on reading.
  EXPECT_EQ(ini.ReadString("OPTIONS", "bitrate"), "192");  // the first of two wins
  EXPECT_EQ(ini.ReadString("Options", "DIR"), "/music/a=b");
  EXPECT_EQ(ini.ReadString("Options", "Empty"), "");
  EXPECT_EQ(ini.ReadString("Options", "Tempo"), "-5");  // a repeated section adds to the first
  EXPECT_EQ(ini.ReadString("files", "count"), "1");
  EXPECT_FALSE(ini.ReadString("Options", "no equals sign here").has_value());
  EXPECT_FALSE(ini.ReadString("Options", "; a comment").has_value());
  EXPECT_FALSE(ini.ReadString("Missing", "Count").has_value());
  ASSERT_EQ(ini.Sections().size(), 2u);
  // The header "  [ options ]  " is trimmed to "options", and that first spelling names the
  // section.
  EXPECT_EQ(ini.Sections()[0].Name, "options");
}

TEST(IniFileTest, SkipsByteOrderMark) {
  TIniFile ini("unused");
  ini.SetText("\xEF\xBB\xBF[Options]\r\nTempo=3\r\n");
  EXPECT_EQ(ini.ReadString("Options", "Tempo"), "3");
}

TEST(IniFileTest, WritesSectionsAndKeysInOrderOfFirstWriting) {
  TIniFile ini("unused");
  ini.WriteString("Options", "B", "2");
  ini.WriteString("Files", "Count", "0");
  ini.WriteString("options", "A", "1");
  ini.WriteString("Options", "b", "two words ");
  ini.WriteString("Empty", "Gone", "x");
  ini.DeleteKey("EMPTY", "gone");
  // Writing "b" replaces the value of "B" in place, and the first spelling is kept. Deleting the
  // only key leaves "[Empty]" as a header followed by a blank line.
  EXPECT_EQ(ini.Text(),
            "[Options]\r\nB=two words \r\nA=1\r\n\r\n"
            "[Files]\r\nCount=0\r\n\r\n"
            "[Empty]\r\n\r\n");
}

TEST(IniFileTest, LeavesOutValuesWithLineBreaks) {
  TIniFile ini("unused");
  ini.WriteString("Options", "Tempo", "5");
  ini.WriteString("Files", "Item0", "/a\n[Options]");
  ini.WriteString("Files", "Item1", "/b\rTempo=40");
  ini.WriteString("Files", "Item2", "/c\r\n");
  ini.WriteString("Files", "Item3", "/d");
  // Values that contain \n, \r or \r\n are dropped. Otherwise reading the text back would find a
  // new section or key in them.
  EXPECT_EQ(ini.Text(), "[Options]\r\nTempo=5\r\n\r\n[Files]\r\nItem3=/d\r\n\r\n");

  TIniFile back("unused");
  back.SetText(ini.Text());
  EXPECT_EQ(back.ReadString("Options", "Tempo"), "5");
  EXPECT_FALSE(back.ValueExists("Files", "Item0"));
  EXPECT_EQ(back.ReadString("Files", "Item3"), "/d");
}

TEST(IniFileTest, MissingFileGivesEmptyStore) {
  TTempDir dir;
  TIniFile ini(dir / "no/such/options.ini");
  ini.WriteString("Options", "A", "1");
  // When the file is missing, Load clears what was written in memory instead of keeping it.
  ini.Load();
  EXPECT_TRUE(ini.Sections().empty());
}

TEST(IniFileTest, UpdateFileMakesMissingFoldersAndReplacesContent) {
  TTempDir dir;
  const std::string path = dir / "one/two/options.ini";
  TIniFile ini(path);
  ini.WriteString("Options", "A", "1");
  ASSERT_TRUE(ini.UpdateFile());
  EXPECT_EQ(ReadFile(path), "[Options]\r\nA=1\r\n\r\n");

  ini.DeleteKey("Options", "A");
  ASSERT_TRUE(ini.UpdateFile());
  EXPECT_EQ(ReadFile(path), "[Options]\r\n\r\n");
  // Nothing is left beside the file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path() / "one/two"),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(IniFileTest, UpdateFileFailsWhereNoFolderCanBeMade) {
  TTempDir dir;
  // A regular file stands where a folder must be created, so creating the folders fails.
  WriteFile(dir / "blocker", "a file, not a folder");
  TIniFile ini(dir / "blocker/lorvane/options.ini");
  ini.WriteString("Options", "A", "1");
  EXPECT_FALSE(ini.UpdateFile());
  EXPECT_EQ(ReadFile(dir / "blocker"), "a file, not a folder");
}

// A full disk, made with the file size limit (works for every user, root included).
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &FOld);
    // SIGXFSZ is ignored, so a write past the limit fails with an error instead of ending the test
    // process. The destructor restores both the signal handler and the old limit.
    FOldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = FOld;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &FOld);
    signal(SIGXFSZ, FOldHandler);
  }

 private:
  rlimit FOld{};
  sighandler_t FOldHandler;
};

TEST(IniFileTest, FailedWriteKeepsTheFormerFile) {
  TTempDir dir;
  const std::string path = dir / "options.ini";
  const std::string former = "[Options]\r\nTempo=12\r\n\r\n";
  WriteFile(path, former);

  TIniFile ini(path);
  ini.Load();
  // The 64 KiB value is larger than the 4096-byte limit, so writing the new file fails partway.
  ini.WriteString("Files", "Item0", std::string(64 * 1024, 'x'));
  {
    TFileSizeLimit limit(4096);
    EXPECT_FALSE(ini.UpdateFile());
  }
  // The former content is unchanged, and the folder holds only that one file, so no partly written
  // file is left behind.
  EXPECT_TRUE(ReadFile(path) == former) << "the former file was changed";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
