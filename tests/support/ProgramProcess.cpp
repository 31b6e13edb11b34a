#include "support/ProgramProcess.h"

#include <signal.h>
#include <spawn.h>

#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

fs::path ProgramBesideTest() {
  return fs::read_symlink("/proc/self/exe").parent_path() / "lorvane";
}

pid_t StartProgram(const fs::path& configHome, int blockedSignal) {
  std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "SDL_AUDIODRIVER=dummy",
                                  "XDG_CONFIG_HOME=" + configHome.string()};
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    if (var.rfind("QT_QPA_PLATFORM=", 0) && var.rfind("SDL_AUDIODRIVER=", 0) &&
        var.rfind("XDG_CONFIG_HOME=", 0))
      env.push_back(var);
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = ProgramBesideTest().string();
  char* argv[] = {path.data(), nullptr};

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (blockedSignal != 0) {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, blockedSignal);
    posix_spawnattr_setsigmask(&attributes, &blocked);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  }
  pid_t pid = 0;
  const int error = posix_spawn(&pid, path.c_str(), nullptr, &attributes, argv, envp.data());
  posix_spawnattr_destroy(&attributes);
  return error == 0 ? pid : -1;
}
