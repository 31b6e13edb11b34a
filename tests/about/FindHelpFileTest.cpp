#include "about/FindHelpFile.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace {

// A program folder "bin" beside a data folder laid out as the install lays it out.
TEST(FindHelpFileTest, BesideTheProgramFirstThenTheDataFolder) {
  struct Case {
    bool beside, installed;
    const char* expected;  // relative to the fake prefix
  } cases[] = {
      {true, true, "bin/lorvane.html"},
      {true, false, "bin/lorvane.html"},
      {false, true, "share/lorvane/lorvane.html"},
      // Found nowhere: the path beside the program, for the failure message.
      {false, false, "bin/lorvane.html"},
  };
  for (const auto& c : cases) {
    TTempDir prefix;
    std::filesystem::create_directories(prefix.Path() / "bin");
    if (c.beside) WriteFile(prefix / "bin/lorvane.html", "<html></html>");
    if (c.installed) WriteFile(prefix / "share/lorvane/lorvane.html", "<html></html>");
    const std::string expected = prefix / c.expected;
    EXPECT_EQ(FindHelpFile(prefix / "bin"), expected) << c.beside << c.installed;
    EXPECT_EQ(FindHelpFile(prefix / "bin/"), expected) << c.beside << c.installed;
  }
}

TEST(FindHelpFileTest, AFolderNamedLikeTheManualIsNotTheManual) {
  TTempDir prefix;
  std::filesystem::create_directories(prefix.Path() / "bin/lorvane.html");
  WriteFile(prefix / "share/lorvane/lorvane.html", "<html></html>");
  EXPECT_EQ(FindHelpFile(prefix / "bin"), prefix / "share/lorvane/lorvane.html");
}

}  // namespace
