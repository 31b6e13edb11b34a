// The real program, ended by the system rather than by the user, still stores its state.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/ProgramProcess.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace {

// Whether the running process `pid` has a handler of its own for `signal`, as the kernel
// reports it in the process's status.
bool CatchesSignal(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const uint64_t caught = std::stoull(line.substr(7), nullptr, 16);
    return (caught >> (signal - 1)) & 1;
  }
  return false;
}

TEST(Termination, SigtermClosesTheWindowAndStoresTheSettings) {
  ASSERT_TRUE(std::filesystem::exists(ProgramBesideTest()));
  TTempDir config;
  TChildProcess program = StartProgram(config.Path());
  ASSERT_TRUE(program.Started());

  // Asked to end once it catches the signal: from then on a signal is served as soon as
  // its event loop runs, whenever the window comes up (sanitizers make that slow). A
  // program that fails is killed with its handle.
  const pid_t pid = program.Pid();
  ASSERT_TRUE(WaitFor([&] { return CatchesSignal(pid, SIGTERM); }, std::chrono::seconds(60)))
      << "the program never caught SIGTERM";
  ASSERT_TRUE(program.Signal(SIGTERM));
  const std::optional<TChildExit> end = program.Wait(std::chrono::seconds(60));
  ASSERT_TRUE(end) << "the program did not end on SIGTERM";
  EXPECT_TRUE(end->Exited()) << "ended by a signal instead of closing";
  const std::string settings = ReadFile((config.Path() / "lorvane/options.ini").string());
  EXPECT_NE(settings.find("[Files]\r\nCount=0\r\n"), std::string::npos) << settings;
}

}  // namespace
