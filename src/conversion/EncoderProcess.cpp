#include "conversion/EncoderProcess.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace {

void PutLE(std::string& s, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string ErrnoText(int code) {
  return std::strerror(code);
}

// A write into a pipe whose reader has gone raises SIGPIPE, which would end our whole
// program. The signal is blocked on this thread for the write, and one that the write
// raised is taken back before the mask is restored, so nothing else of the process
// notices and the write just fails with EPIPE.
class TSigPipeGuard {
 public:
  TSigPipeGuard() {
    sigemptyset(&FPipeSet);
    sigaddset(&FPipeSet, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    FWasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &FPipeSet, &FOldMask);
  }
  ~TSigPipeGuard() {
    if (FRaised && !FWasPending) {
      const timespec zero{0, 0};
      while (sigtimedwait(&FPipeSet, nullptr, &zero) == -1 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &FOldMask, nullptr);
  }
  TSigPipeGuard(const TSigPipeGuard&) = delete;
  TSigPipeGuard& operator=(const TSigPipeGuard&) = delete;
  void Raised() { FRaised = true; }

 private:
  sigset_t FPipeSet;
  sigset_t FOldMask;
  bool FWasPending = false;
  bool FRaised = false;
};

struct TFileActions {
  posix_spawn_file_actions_t Actions;
  TFileActions() { posix_spawn_file_actions_init(&Actions); }
  ~TFileActions() { posix_spawn_file_actions_destroy(&Actions); }
  TFileActions(const TFileActions&) = delete;
  TFileActions& operator=(const TFileActions&) = delete;
};

// Both ends of a pipe, closed unless released.
struct TPipe {
  int Read = -1;
  int Write = -1;
  TPipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
      throw EEncoderError("Cannot make a pipe for the encoder: " + ErrnoText(errno));
    Read = fds[0];
    Write = fds[1];
  }
  ~TPipe() {
    if (Read >= 0) close(Read);
    if (Write >= 0) close(Write);
  }
  TPipe(const TPipe&) = delete;
  TPipe& operator=(const TPipe&) = delete;
  int ReleaseRead() { return std::exchange(Read, -1); }
  int ReleaseWrite() { return std::exchange(Write, -1); }
};

}  // namespace

std::string BuildEncoderCommandLine(const std::string& encoderPath, int32_t bitRateKbps,
                                    const std::string& outputFile) {
  return "\"" + encoderPath + "\" --alt-preset cbr " + std::to_string(bitRateKbps) + "  - \"" +
         outputFile + "\"";
}

std::vector<std::string> EncoderArguments(const std::string& encoderPath, int32_t bitRateKbps,
                                          const std::string& outputFile) {
  const std::string output = outputFile.starts_with('-') ? "./" + outputFile : outputFile;
  return {encoderPath, "--alt-preset", "cbr", std::to_string(bitRateKbps), "-", output};
}

std::string WaveHeader(int sampleRate, int channels) {
  const uint32_t blockAlign = static_cast<uint32_t>(channels) * 2;
  std::string h = "RIFF";
  PutLE(h, 0xFFFFFFFF, 4);
  h += "WAVEfmt ";
  PutLE(h, 16, 4);  // size of the format chunk
  PutLE(h, 1, 2);   // PCM
  PutLE(h, static_cast<uint32_t>(channels), 2);
  PutLE(h, static_cast<uint32_t>(sampleRate), 4);
  PutLE(h, static_cast<uint32_t>(sampleRate) * blockAlign, 4);
  PutLE(h, blockAlign, 2);
  PutLE(h, 16, 2);  // bits per sample
  h += "data";
  PutLE(h, 0xFFFFFFFF, 4);
  return h;
}

TEncoderProcess::TEncoderProcess(const std::vector<std::string>& argv, int sampleRate,
                                 int channels) {
  if (argv.empty()) throw EEncoderError("No encoder program given");
  TPipe input;
  TPipe messages;
  TFileActions files;
  posix_spawn_file_actions_adddup2(&files.Actions, input.Read, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&files.Actions, messages.Write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&files.Actions, messages.Write, STDERR_FILENO);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // The child starts with SIGPIPE at its default, whatever our threads block.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const int result =
      posix_spawn(&FPid, argv[0].c_str(), &files.Actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (result != 0) {
    FPid = -1;
    throw EEncoderError("Cannot start the encoder \"" + argv[0] + "\": " + ErrnoText(result));
  }

  FInput = input.ReleaseWrite();
  const int drain = messages.ReleaseRead();
  // Our copies of the child's ends close here, so its exit ends the drain with EOF.
  FDrain = std::thread([this, drain] {
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(drain, buffer, sizeof buffer);
      if (n > 0) {
        FMessages.append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
    close(drain);
  });

  const std::string header = WaveHeader(sampleRate, channels);
  Write(header.data(), header.size());
}

TEncoderProcess::~TEncoderProcess() {
  Stop();
}

bool TEncoderProcess::Write(const void* data, size_t bytes) {
  if (FInput < 0) return false;
  TSigPipeGuard guard;
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t n = write(FInput, p, bytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) guard.Raised();
      CloseInput();
      return false;
    }
    p += n;
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

void TEncoderProcess::CloseInput() {
  if (FInput >= 0) close(FInput);
  FInput = -1;
}

int TEncoderProcess::Stop() {
  CloseInput();
  if (FPid > 0) {
    int status = 0;
    pid_t done;
    while ((done = waitpid(FPid, &status, 0)) == -1 && errno == EINTR) {
    }
    if (done == FPid) FExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    FPid = -1;
  }
  if (FDrain.joinable()) FDrain.join();
  return FExitCode;
}

std::string TEncoderProcess::LastMessages() const {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < FMessages.size()) {
    size_t end = FMessages.find_first_of("\r\n", start);
    if (end == std::string::npos) end = FMessages.size();
    std::string line = FMessages.substr(start, end - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  std::string result;
  const size_t first = lines.size() > 3 ? lines.size() - 3 : 0;
  for (size_t i = first; i < lines.size(); ++i) result += (result.empty() ? "" : " ") + lines[i];
  return result;
}
