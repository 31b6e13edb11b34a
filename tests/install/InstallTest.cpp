#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "about/FindHelpFile.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "util/version.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> InstalledPrograms() {
  std::vector<std::string> names;
  std::stringstream list(LORVANE_INSTALLED_PROGRAMS);
  for (std::string name; std::getline(list, name, ',');) names.push_back(name);
  return names;
}

// The value of `key` in a desktop entry's text; empty when it has none.
std::string DesktopValue(const std::string& entry, const std::string& key) {
  std::stringstream lines(entry);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
  return {};
}

// The text of a gzip-compressed file; empty when it cannot be read.
std::string Uncompressed(const fs::path& file) {
  std::string text;
  if (RunProgram({"gzip", "-dc", file.string()}, &text) != 0) return {};
  return text;
}

// A manual page's source with its escaped hyphens ("\-") as plain ones.
std::string PlainHyphens(std::string page) {
  for (size_t at = 0; (at = page.find("\\-", at)) != std::string::npos;) page.erase(at, 1);
  return page;
}

// The options a manual page's OPTIONS section lists: the words starting with "-" in the
// tag line after each ".TP".
std::set<std::string> ManualPageOptions(const std::string& page) {
  std::set<std::string> options;
  std::stringstream lines(PlainHyphens(page));
  bool inOptions = false;
  bool tagLine = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(".SH")) inOptions = line == ".SH OPTIONS";
    if (!inOptions) continue;
    if (tagLine) {
      std::stringstream words(line);
      for (std::string word; words >> word;)
        if (word.starts_with("-")) options.insert(word);
    }
    tagLine = line == ".TP";
  }
  return options;
}

// The options a --help text lists: each line that starts with two spaces and a "-", as
// in "  -0, --null   ...".
std::set<std::string> HelpOptions(const std::string& help) {
  std::set<std::string> options;
  const std::regex option(R"(^  (-[^\s,]*)(?:, (--[^\s,]+))?)");
  std::stringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    std::smatch found;
    if (!std::regex_search(line, found, option)) continue;
    options.insert(found[1].str());
    if (found[2].matched) options.insert(found[2].str());
  }
  return options;
}

// One install of the build tree into a fresh prefix, shared by the tests below.
class InstallTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    FPrefix = std::make_unique<TTempDir>();
    FOutput.clear();
    FStatus = RunProgram({LORVANE_CMAKE_COMMAND, "--install", LORVANE_BUILD_DIR, "--prefix",
                          FPrefix->Path().string()},
                         &FOutput);
  }
  static void TearDownTestSuite() { FPrefix.reset(); }
  void SetUp() override { ASSERT_EQ(FStatus, 0) << FOutput; }

  static fs::path Installed(const std::string& relative) { return FPrefix->Path() / relative; }
  static fs::path DataDir() { return Installed(LORVANE_INSTALL_DATADIR); }

  inline static std::unique_ptr<TTempDir> FPrefix;
  inline static std::string FOutput;
  inline static int FStatus = -1;
};

TEST_F(InstallTest, ProgramsGoToBin) {
  for (const std::string& name : InstalledPrograms()) {
    const fs::path program = Installed("bin") / name;
    EXPECT_TRUE(fs::is_regular_file(program)) << program;
    EXPECT_EQ(access(program.c_str(), X_OK), 0) << program;
    // The converter needs no display, so the installed copy can show that it runs.
    if (name == "lorvane-convert") {
      EXPECT_EQ(RunProgram({program.string(), "--version"}), 0);
    }
  }
  // Nothing but programs in bin: the manual lives in the data folder.
  for (const auto& entry : fs::directory_iterator(Installed("bin")))
    EXPECT_NE(entry.path().filename(), HelpFileName);
}

TEST_F(InstallTest, InstalledProgramFindsItsManual) {
  const fs::path manual = Installed(LORVANE_MANUAL_DIR) / HelpFileName;
  ASSERT_TRUE(fs::is_regular_file(manual));
  EXPECT_EQ(ReadFile(manual), ReadFile(LORVANE_SOURCE_DIR "/docs/lorvane.html"));
  // What HelpFilePath() answers for a program started from the installed bin folder.
  EXPECT_EQ(FindHelpFile(Installed("bin").string()), manual.string());
}

TEST_F(InstallTest, LauncherEntryIsValidAndNamesTheProgram) {
  const fs::path entry = DataDir() / "applications/lorvane.desktop";
  ASSERT_TRUE(fs::is_regular_file(entry));
  std::string complaints;
  EXPECT_EQ(RunProgram({"desktop-file-validate", entry.string()}, &complaints), 0)
      << "desktop-file-validate (Debian package desktop-file-utils) failed:\n"
      << complaints;
  EXPECT_EQ(complaints, "");
  const std::string text = ReadFile(entry);
  // Files opened with the program from a file manager come as its arguments.
  EXPECT_EQ(DesktopValue(text, "Exec"), "lorvane %F");
  EXPECT_EQ(DesktopValue(text, "Icon"), "lorvane");
  EXPECT_EQ(DesktopValue(text, "Categories"), "AudioVideo;Audio;");
}

TEST_F(InstallTest, IconGoesToTheScalableTheme) {
  const fs::path icon = DataDir() / "icons/hicolor/scalable/apps/lorvane.svg";
  ASSERT_TRUE(fs::is_regular_file(icon));
  EXPECT_EQ(ReadFile(icon), ReadFile(LORVANE_SOURCE_DIR "/data/lorvane.svg"));
}

TEST_F(InstallTest, EveryProgramHasItsManualPage) {
  for (const std::string& name : InstalledPrograms()) {
    const fs::path page = Installed(LORVANE_INSTALL_MANDIR) / "man1" / (name + ".1.gz");
    ASSERT_TRUE(fs::is_regular_file(page)) << page;
    const std::string text = PlainHyphens(Uncompressed(page));
    std::string title = name;
    for (char& c : title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(text.starts_with(".TH " + title + " 1 ")) << page;
    EXPECT_NE(text.find(".SH NAME\n" + name + " - "), std::string::npos) << page;
  }
}

// The converter's page and its --help list the same options, so neither falls behind.
TEST_F(InstallTest, ConverterManualPageListsTheOptionsOfItsHelp) {
  const auto programs = InstalledPrograms();
  if (std::find(programs.begin(), programs.end(), "lorvane-convert") == programs.end())
    GTEST_SKIP() << "lorvane-convert is not built";
  std::string help;
  ASSERT_EQ(RunProgram({(Installed("bin") / "lorvane-convert").string(), "--help"}, &help), 0);
  const std::set<std::string> fromHelp = HelpOptions(help);
  ASSERT_TRUE(fromHelp.count("--tempo") && fromHelp.count("-0") && fromHelp.count("--null"))
      << help;
  EXPECT_EQ(ManualPageOptions(
                Uncompressed(Installed(LORVANE_INSTALL_MANDIR) / "man1/lorvane-convert.1.gz")),
            fromHelp);
}

// dpkg reads the changelog's newest entry as the package's version: a new version of the
// project needs a new entry.
TEST_F(InstallTest, ChangelogIsDebiansAndItsNewestEntryIsThisVersion) {
  const std::string source = LORVANE_SOURCE_DIR "/data/changelog";
  EXPECT_EQ(Uncompressed(Installed(LORVANE_INSTALL_DATADIR) / "doc/lorvane/changelog.gz"),
            ReadFile(source));
  std::string version;
  ASSERT_EQ(RunProgram({"dpkg-parsechangelog", "-l", source, "-S", "Version"}, &version), 0)
      << "dpkg-parsechangelog (Debian package dpkg-dev) cannot read " << source;
  EXPECT_EQ(version, std::string(ProgramVersion) + "\n");
}

TEST(BuildTreeTest, ManualLiesBesideTheBuiltProgram) {
  const std::string beside = LORVANE_RUNTIME_DIR "/lorvane.html";
  ASSERT_TRUE(fs::is_regular_file(beside));
  EXPECT_EQ(ReadFile(beside), ReadFile(LORVANE_SOURCE_DIR "/docs/lorvane.html"));
  EXPECT_EQ(FindHelpFile(LORVANE_RUNTIME_DIR), beside);
}

}  // namespace
