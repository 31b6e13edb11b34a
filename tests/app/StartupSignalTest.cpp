// A signal that comes while the start-up's error box is showing ends the program after
// the box, as it would at any other time: the window closes and stores its settings.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "support/ProgramProcess.h"
#include "support/TempDir.h"

namespace {

TEST(StartupSignal, SigtermDuringTheStartupErrorBoxEndsTheProgram) {
  ASSERT_TRUE(std::filesystem::exists(ProgramBesideTest()));
  TTempDir config;
  // An unreadable value makes the start-up show its error box.
  WriteFile((config.Path() / "lorvane/options.ini").string(), "[Options]\r\nTempo=fast\r\n");

  // The program starts with SIGTERM blocked and one pending: it is delivered the moment
  // the program takes the signal over, and served by the first event loop that runs,
  // which is the error box's. No waiting for the box to show is needed.
  const pid_t pid = StartProgram(config.Path(), SIGTERM);
  ASSERT_GT(pid, 0);
  kill(pid, SIGTERM);

  // A program that loses the signal waits for the box forever; the test's time limit
  // then ends the run as a failure.
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal instead of closing";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string settings = ReadFile((config.Path() / "lorvane/options.ini").string());
  EXPECT_NE(settings.find("[Files]\r\nCount=0\r\n"), std::string::npos) << settings;
}

}  // namespace
