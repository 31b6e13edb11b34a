#include "support/Fixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

extern char** environ;

std::string TestDataFile(const std::string& name) {
  return std::string(LORVANE_TEST_DATA) + "/" + name;
}

int RunProgram(const std::vector<std::string>& argv, std::string* output) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int pipeFds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output) {
    if (pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (output) {
    close(pipeFds[1]);
    if (rc == 0) {
      char buf[4096];
      ssize_t n;
      while ((n = read(pipeFds[0], buf, sizeof buf)) > 0)
        output->append(buf, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
  }
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string MakeFixture(const std::string& name, const std::vector<std::string>& ffmpegArgs) {
  namespace fs = std::filesystem;
  const fs::path dir = LORVANE_FIXTURE_CACHE;
  const fs::path path = dir / name;
  if (fs::exists(path)) return path.string();
  fs::create_directories(dir);
  // Each maker writes its own temporary file (same extension, so ffmpeg picks the same
  // muxer) and renames it, so parallel tests never read half a file.
  const fs::path temp = dir / (".tmp-" + std::to_string(getpid()) + "-" + name);
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y", "-v", "error"};
  argv.insert(argv.end(), ffmpegArgs.begin(), ffmpegArgs.end());
  argv.push_back(temp.string());
  if (RunProgram(argv) != 0 || !fs::exists(temp))
    throw std::runtime_error("ffmpeg could not make fixture " + name);
  fs::rename(temp, path);
  return path.string();
}

std::string ToneFixture(const std::string& name, double seconds,
                        const std::vector<std::string>& encoderArgs) {
  const std::string d = std::to_string(seconds);
  std::vector<std::string> args = {"-f",
                                   "lavfi",
                                   "-i",
                                   "sine=frequency=440:sample_rate=44100:duration=" + d,
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "sine=frequency=660:sample_rate=44100:duration=" + d,
                                   "-filter_complex",
                                   "[0:a][1:a]amerge=inputs=2[a]",
                                   "-map",
                                   "[a]"};
  args.insert(args.end(), encoderArgs.begin(), encoderArgs.end());
  return MakeFixture(name, args);
}
