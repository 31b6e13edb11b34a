// A signal that comes during the start-up ends the program as it would at any other time:
// the window closes and stores its settings, whatever the start-up was doing.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "settings/Configuration.h"
#include "support/Fixtures.h"
#include "support/ProgramProcess.h"
#include "support/TempDir.h"

namespace {

// Starts the program with SIGTERM blocked and one pending, so that it is delivered the
// moment the program takes the signal over; the program must then close by itself.
void ExpectASignalAtStartClosesTheProgram(const TTempDir& config) {
  TChildProcess program = StartProgram(config.Path(), SIGTERM);
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(program.Signal(SIGTERM));
  const std::optional<TChildExit> end = program.Wait();
  ASSERT_TRUE(end && end->Exited()) << "ended by a signal instead of closing";
  EXPECT_EQ(end->Code, 0);
}

TEST(StartupSignal, SigtermDuringTheStartupErrorBoxEndsTheProgram) {
  ASSERT_TRUE(std::filesystem::exists(ProgramBesideTest()));
  TTempDir config;
  // An unreadable value makes the start-up show its error box.
  WriteFile((config.Path() / "lorvane/options.ini").string(), "[Options]\r\nTempo=fast\r\n");

  // The pending signal is served by the first event loop that runs, which is the error
  // box's: no waiting for the box to show is needed. A program that loses the signal
  // waits for the box forever; the test's time limit then ends the run as a failure.
  ExpectASignalAtStartClosesTheProgram(config);
  const std::string settings = ReadFile((config.Path() / "lorvane/options.ini").string());
  EXPECT_NE(settings.find("[Files]\r\nCount=0\r\n"), std::string::npos) << settings;
}

// The files of a long list are measured while the window runs; a signal then ends the
// program at once, and the list is stored whole, the rows not measured yet too.
TEST(StartupSignal, SigtermWhileALongListIsMeasuredStoresItWhole) {
  ASSERT_TRUE(std::filesystem::exists(ProgramBesideTest()));
  constexpr int Items = 80000;
  TTempDir config;
  std::filesystem::create_directories(config.Path() / "music");
  // A thousand names, each listed 80 times over: the list allows the same file twice.
  const std::string tone = ToneFixture("tone-1s.wav", 1.0);
  for (int i = 0; i < 1000; ++i)
    std::filesystem::copy_file(tone, config.Path() / ("music/" + std::to_string(i) + ".wav"));
  std::vector<std::string> files;
  std::string text = "[Files]\r\nCount=" + std::to_string(Items) + "\r\n";
  for (int i = 0; i < Items; ++i) {
    files.push_back((config.Path() / ("music/" + std::to_string(i % 1000) + ".wav")).string());
    text += "Item" + std::to_string(i) + "=" + files.back() + "\r\n";
  }
  const std::string settings = (config.Path() / "lorvane/options.ini").string();
  WriteFile(settings, text);

  // Pending from the start, the signal is served by the first event loop, while the
  // measuring has just begun. Measuring every file first would take minutes: the test's
  // time limit ends such a run as a failure.
  ExpectASignalAtStartClosesTheProgram(config);
  std::vector<std::string> stored;
  TConfiguration(settings).GetFiles(stored);
  EXPECT_TRUE(stored == files) << "stored " << stored.size() << " of " << Items << " rows";
}

}  // namespace
