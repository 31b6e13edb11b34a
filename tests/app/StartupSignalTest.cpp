// A signal that comes while the start-up's error box is showing ends the program after
// the box, as it would at any other time: the window closes and stores its settings.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

TEST(StartupSignal, SigtermDuringTheStartupErrorBoxEndsTheProgram) {
  const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "lorvane";
  ASSERT_TRUE(fs::exists(program));
  TTempDir config;
  // An unreadable value makes the start-up show its error box.
  WriteFile((config.Path() / "lorvane/options.ini").string(), "[Options]\r\nTempo=fast\r\n");
  std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "SDL_AUDIODRIVER=dummy",
                                  "XDG_CONFIG_HOME=" + config.Path().string()};
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    if (var.rfind("QT_QPA_PLATFORM=", 0) && var.rfind("SDL_AUDIODRIVER=", 0) &&
        var.rfind("XDG_CONFIG_HOME=", 0))
      env.push_back(var);
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};

  // The program starts with SIGTERM blocked and one pending: it is delivered the moment
  // the program takes the signal over, and served by the first event loop that runs,
  // which is the error box's. No waiting for the box to show is needed.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  posix_spawnattr_setsigmask(&attributes, &blocked);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, &attributes, argv, envp.data()), 0);
  posix_spawnattr_destroy(&attributes);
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
