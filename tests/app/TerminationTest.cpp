// The real program, ended by the system rather than by the user, still stores its state.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

TEST(Termination, SigtermClosesTheWindowAndStoresTheSettings) {
  const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "lorvane";
  ASSERT_TRUE(fs::exists(program));
  TTempDir config;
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
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()), 0);

  // Give it time to come up (sanitizers make that slow), then ask it to end.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  kill(pid, SIGTERM);
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  pid_t done = 0;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the program did not end on SIGTERM";
  }
  EXPECT_TRUE(WIFEXITED(status)) << "ended by a signal instead of closing";
  const std::string settings = ReadFile((config.Path() / "lorvane/options.ini").string());
  EXPECT_NE(settings.find("[Files]\r\nCount=0\r\n"), std::string::npos) << settings;
}

}  // namespace
