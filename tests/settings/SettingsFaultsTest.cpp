// The settings file under hostile conditions: special files in its place, a full disk, a
// damaged or very long list, names that are no UTF-8.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "settings/Configuration.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class SettingsFaultsTest : public testing::Test {
 protected:
  std::string SettingsFile() const { return FDir / "lorvane/options.ini"; }
  TTempDir FDir;
};

// Whatever stands at the settings file's name that is no settings file is neither read
// (a FIFO would block, /dev/zero never end) nor replaced at the next save.
TEST_F(SettingsFaultsTest, SomethingElseThanARegularFileIsLeftUnreadAndUntouched) {
  struct TCase {
    const char* Name;
    void (*Make)(const std::string& path);
    const char* Reason;
  };
  const TCase cases[] = {
      {"FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "not a regular file"},
      {"link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
       "not a regular file"},
      {"folder", [](const std::string& p) { fs::create_directory(p); }, "not a regular file"},
      {"file of 16 MB and one byte",
       [](const std::string& p) {
         WriteFile(p, "[Options]\r\nTempo=5\r\n");
         fs::resize_file(p, (16 << 20) + 1);
       },
       "larger than 16 MB"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(FDir.Path() / "lorvane");
    fs::create_directories(FDir.Path() / "lorvane");
    c.Make(SettingsFile());
    const auto before = fs::symlink_status(SettingsFile());
    const auto sizeBefore =
        before.type() == fs::file_type::regular ? fs::file_size(SettingsFile()) : 0;

    TConfiguration config(SettingsFile());
    EXPECT_EQ(config.GetTempo(), 0);  // the defaults, as for a missing file
    std::vector<std::string> files;
    config.GetFiles(files);
    EXPECT_TRUE(files.empty());
    EXPECT_NE(config.ReadProblem().find(SettingsFile()), std::string::npos) << config.ReadProblem();
    EXPECT_NE(config.ReadProblem().find(c.Reason), std::string::npos) << config.ReadProblem();

    config.SetTempo(9);
    EXPECT_FALSE(config.Save());
    EXPECT_NE(config.SaveProblem().find(SettingsFile()), std::string::npos);
    const auto after = fs::symlink_status(SettingsFile());
    EXPECT_EQ(after.type(), before.type());
    if (after.type() == fs::file_type::regular) {
      EXPECT_EQ(fs::file_size(SettingsFile()), sizeBefore);
    }
    if (after.type() == fs::file_type::symlink) {
      EXPECT_EQ(fs::read_symlink(SettingsFile()), "/dev/zero");
    }
    // Nothing is left beside it.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(FDir.Path() / "lorvane"), fs::directory_iterator()),
        1);
  }
}

// A special file put in place of the settings file after it was read is not replaced
// either.
TEST_F(SettingsFaultsTest, SaveDoesNotReplaceAFifoPutInPlaceMeanwhile) {
  WriteFile(SettingsFile(), "[Options]\r\nTempo=5\r\n");
  TConfiguration config(SettingsFile());
  EXPECT_TRUE(config.ReadProblem().empty());
  fs::remove(SettingsFile());
  ASSERT_EQ(mkfifo(SettingsFile().c_str(), 0600), 0);
  EXPECT_FALSE(config.Save());
  EXPECT_NE(config.SaveProblem().find("not a regular file"), std::string::npos)
      << config.SaveProblem();
  EXPECT_TRUE(fs::is_fifo(SettingsFile()));
}

// A full disk: the file size limit makes every write past it fail, as a full disk does,
// for any user.
TEST_F(SettingsFaultsTest, AFullDiskKeepsTheFormerFileWholeAndSaysSo) {
  const std::string former =
      "[Files]\r\nItem0=/music/a.mp3\r\nCount=1\r\n\r\n"
      "[Options]\r\nTempo=12\r\n\r\n";
  WriteFile(SettingsFile(), former);
  TConfiguration config(SettingsFile());
  std::vector<std::string> files(2000, "/music/" + std::string(100, 'x') + ".mp3");
  config.SetFiles(files);

  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  const sighandler_t oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit limit = old;
  limit.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &limit);
  const bool saved = config.Save();
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(saved);
  EXPECT_NE(config.SaveProblem().find(SettingsFile()), std::string::npos);
  EXPECT_NE(config.SaveProblem().find("File too large"), std::string::npos) << config.SaveProblem();
  EXPECT_TRUE(ReadFile(SettingsFile()) == former) << "the former file was changed";
  EXPECT_EQ(
      std::distance(fs::directory_iterator(FDir.Path() / "lorvane"), fs::directory_iterator()), 1);
  // With room again, the same store is written whole.
  EXPECT_TRUE(config.Save()) << config.SaveProblem();
  std::vector<std::string> back;
  TConfiguration(SettingsFile()).GetFiles(back);
  EXPECT_EQ(back, files);
}

// A damaged Count costs nothing: only the entries that exist are read, in index order.
TEST_F(SettingsFaultsTest, AHugeCountReadsOnlyTheItemsThatExist) {
  WriteFile(SettingsFile(),
            "[Files]\r\nCount=2147483647\r\nItem2147483646=/z\r\nItem7=/b\r\nItem0=/a\r\n");
  std::vector<std::string> files;
  TConfiguration config(SettingsFile());
  config.GetFiles(files);
  EXPECT_EQ(files, (std::vector<std::string>{"/a", "/b", "/z"}));
  // Storing a shorter list removes every stale entry, the far one too.
  config.SetFiles({"/c"});
  ASSERT_TRUE(config.Save());
  EXPECT_EQ(ReadFile(SettingsFile()), "[Files]\r\nCount=1\r\nItem0=/c\r\n\r\n");
}

// A long list is read and written whole (the time it takes is a benchmark's business).
TEST_F(SettingsFaultsTest, EightyThousandItemsLoadAndStore) {
  constexpr int Items = 80000;
  std::string text = "[Options]\r\nTempo=7\r\n\r\n[Files]\r\n";
  for (int i = 0; i < Items; ++i)
    text += "Item" + std::to_string(i) + "=/music/" + std::to_string(i) + ".mp3\r\n";
  text += "Count=" + std::to_string(Items) + "\r\n\r\n";
  WriteFile(SettingsFile(), text);

  TConfiguration config(SettingsFile());
  std::vector<std::string> files;
  config.GetFiles(files);
  ASSERT_EQ(files.size(), static_cast<size_t>(Items));
  EXPECT_EQ(files.front(), "/music/0.mp3");
  EXPECT_EQ(files.back(), "/music/79999.mp3");
  ASSERT_TRUE(config.Save());
  EXPECT_EQ(ReadFile(SettingsFile()), text);

  files.resize(Items / 2);
  config.SetFiles(files);
  ASSERT_TRUE(config.Save());
  std::vector<std::string> back;
  TConfiguration(SettingsFile()).GetFiles(back);
  EXPECT_EQ(back, files);

  // The command line reads the options only and never writes the file.
  TConfiguration options(SettingsFile(), TSettingsPart::spOptions);
  EXPECT_EQ(options.GetTempo(), 7);
  std::vector<std::string> none;
  options.GetFiles(none);
  EXPECT_TRUE(none.empty());
  const std::string stored = ReadFile(SettingsFile());
  options.SetTempo(1);
  EXPECT_FALSE(options.Save());
  EXPECT_EQ(ReadFile(SettingsFile()), stored);
}

// Paths are bytes: a name that is no UTF-8 is stored and read back exactly, and ordinary
// names are written as they are.
TEST_F(SettingsFaultsTest, PathsThatAreNoUtf8KeepTheirBytes) {
  const std::vector<std::string> files = {"/music/caf\xe9.mp3", "/music/\xff\xfe\x80.wav",
                                          "/music/\xc3\xa9t\xc3\xa9.flac"};
  const std::string dir = "/out/\xe9t\xe9";
  {
    TConfiguration config(SettingsFile());
    config.SetFiles(files);
    config.SetDir(dir);
    ASSERT_TRUE(config.Save());
  }
  EXPECT_EQ(ReadFile(SettingsFile()),
            "[Files]\r\nItem0=/music/caf\xe9.mp3\r\nItem1=/music/\xff\xfe\x80.wav\r\n"
            "Item2=/music/\xc3\xa9t\xc3\xa9.flac\r\nCount=3\r\n\r\n"
            "[Options]\r\nDir=/out/\xe9t\xe9\r\n\r\n");
  TConfiguration back(SettingsFile());
  std::vector<std::string> read;
  back.GetFiles(read);
  EXPECT_EQ(read, files);
  EXPECT_EQ(back.GetDir(), dir);
}

}  // namespace
