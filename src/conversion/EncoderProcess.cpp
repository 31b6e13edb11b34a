#include "conversion/EncoderProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

extern char** environ;

namespace {

void PutLE(std::string& s, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string ErrnoText(int code) {
  return std::strerror(code);
}

// What the encoder's input may hold ahead of it. The system doubles what is asked for,
// up to twice its limit for a user (/proc/sys/net/core/wmem_max).
constexpr int EncoderInputBytes = 512 * 1024;

// How often a waiting write asks whether to go on waiting.
constexpr int WaitSliceMs = 100;

// Waits up to `limit` for the child to end; true with its status when it has.
bool WaitForExit(pid_t pid, int& status, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  const int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    pid_t done;
    while ((done = waitpid(pid, &status, WNOHANG)) == -1 && errno == EINTR) {
    }
    if (done == pid || done == -1) {
      if (handle >= 0) close(handle);
      return done == pid;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (handle >= 0) {
      // The descriptor becomes readable when the child ends.
      pollfd ready{handle, POLLIN, 0};
      poll(&ready, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
    } else {
      // Systems without process descriptors: look again shortly.
      const timespec pause{0, 10'000'000};
      nanosleep(&pause, nullptr);
    }
  }
  if (handle >= 0) close(handle);
  return false;
}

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
  void CloseWrite() { close(ReleaseWrite()); }
  int ReleaseWrite() { return std::exchange(Write, -1); }
};

// The encoder's input: a local stream socket rather than a pipe. A pipe wakes its writer
// each time the reader takes a page from it when full, thousands of times a second with
// an encoder that reads 4 KB at a time, and each wake-up costs both sides system time
// (measured: about 5 % of a conversion's CPU). The socket wakes the writer only once it
// has drained to a quarter, and its writes never raise SIGPIPE.
struct TEncoderInput {
  int Ours = -1;
  int Encoders = -1;
  TEncoderInput() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
      throw EEncoderError("Cannot make a pipe for the encoder: " + ErrnoText(errno));
    Ours = fds[0];
    Encoders = fds[1];
    shutdown(Ours, SHUT_RD);
    shutdown(Encoders, SHUT_WR);
    // Where the system allows less, only the pace changes, never the data.
    const int bytes = EncoderInputBytes;
    setsockopt(Ours, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
  }
  ~TEncoderInput() {
    if (Ours >= 0) close(Ours);
    if (Encoders >= 0) close(Encoders);
  }
  TEncoderInput(const TEncoderInput&) = delete;
  TEncoderInput& operator=(const TEncoderInput&) = delete;
  void CloseEncoders() { close(std::exchange(Encoders, -1)); }
  int ReleaseOurs() { return std::exchange(Ours, -1); }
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

namespace {

// Bytes of the MPEG audio Layer III frame that begins with `header`; 0 when it is none.
size_t LayerThreeFrameBytes(uint32_t header) {
  if ((header & 0xFFE00000u) != 0xFFE00000u || ((header >> 17) & 3) != 1) return 0;
  const unsigned version = (header >> 19) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  const unsigned bitrateIndex = (header >> 12) & 15;
  const unsigned rateIndex = (header >> 10) & 3;
  if (version == 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return 0;
  static constexpr int Mpeg1Kbps[15] = {0,   32,  40,  48,  56,  64,  80, 96,
                                        112, 128, 160, 192, 224, 256, 320};
  static constexpr int Mpeg2Kbps[15] = {0,  8,  16, 24,  32,  40,  48, 56,
                                        64, 80, 96, 112, 128, 144, 160};
  static constexpr int Rates[3] = {44100, 48000, 32000};
  const int rate = Rates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  const int kbps = (version == 3 ? Mpeg1Kbps : Mpeg2Kbps)[bitrateIndex];
  return static_cast<size_t>((version == 3 ? 144 : 72) * kbps * 1000 / rate) + ((header >> 9) & 1);
}

uint32_t BigEndian32(const unsigned char* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 |
         uint32_t{bytes[3]};
}

}  // namespace

TOutputCheck CheckEncoderOutput(int file) {
  struct stat info {};
  if (fstat(file, &info) != 0) return TOutputCheck::ocIncomplete;
  unsigned char head[4 + 32 + 16];
  if (pread(file, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head))
    return TOutputCheck::ocIncomplete;
  const uint32_t header = BigEndian32(head);
  if (LayerThreeFrameBytes(header) == 0) return TOutputCheck::ocIncomplete;
  const bool mpeg1 = ((header >> 19) & 3) == 3;
  const bool mono = ((header >> 6) & 3) == 3;
  // The info frame's tag follows the side information, whose size depends on both.
  size_t at = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
  if (std::memcmp(head + at, "Info", 4) == 0 || std::memcmp(head + at, "Xing", 4) == 0) {
    const uint32_t flags = BigEndian32(head + at + 4);
    at += 8;
    if (flags & 1) at += 4;  // frame count
    if (!(flags & 2)) return TOutputCheck::ocIncomplete;
    return BigEndian32(head + at) == static_cast<uint64_t>(info.st_size)
               ? TOutputCheck::ocComplete
               : TOutputCheck::ocIncomplete;
  }
  // Frames too small for the info frame (low bitrates at low rates): the file must at
  // least end where a frame ends.
  off_t offset = 0;
  while (offset < info.st_size) {
    unsigned char bytes[4];
    if (pread(file, bytes, sizeof bytes, offset) != static_cast<ssize_t>(sizeof bytes))
      return TOutputCheck::ocIncomplete;
    const size_t frame = LayerThreeFrameBytes(BigEndian32(bytes));
    if (frame == 0) return TOutputCheck::ocIncomplete;
    offset += static_cast<off_t>(frame);
  }
  return offset == info.st_size ? TOutputCheck::ocWholeFrames : TOutputCheck::ocIncomplete;
}

TEncoderProcess::TEncoderProcess(const std::vector<std::string>& argv, int sampleRate, int channels,
                                 int inheritedFile) {
  if (argv.empty()) throw EEncoderError("No encoder program given");
  TEncoderInput input;
  TPipe messages;
  TFileActions files;
  posix_spawn_file_actions_adddup2(&files.Actions, input.Encoders, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&files.Actions, messages.Write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&files.Actions, messages.Write, STDERR_FILENO);
  // A descriptor duplicated onto itself loses its close-on-exec flag in the child only.
  if (inheritedFile > STDERR_FILENO)
    posix_spawn_file_actions_adddup2(&files.Actions, inheritedFile, inheritedFile);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // The child starts with SIGPIPE at its default, whatever our threads block or ignore.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  const int result =
      posix_spawn(&FPid, argv[0].c_str(), &files.Actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (result != 0) {
    FPid = -1;
    throw EEncoderError("Cannot start the encoder \"" + argv[0] + "\": " + ErrnoText(result));
  }

  // The child's ends are the child's alone: its exit then ends the drain with EOF.
  input.CloseEncoders();
  messages.CloseWrite();
  // From here on the child runs: whatever fails must not leave it unreaped.
  try {
    FInput = input.ReleaseOurs();
    // Writes wait in slices, so a hung encoder can be given up.
    fcntl(FInput, F_SETFL, fcntl(FInput, F_GETFL) | O_NONBLOCK);
    const int drain = messages.Read;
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
    messages.ReleaseRead();
    const std::string header = WaveHeader(sampleRate, channels);
    Write(header.data(), header.size());
  } catch (...) {
    CloseInput();
    Reap(std::chrono::milliseconds(0));
    if (FDrain.joinable()) FDrain.join();
    throw;
  }
}

TEncoderProcess::~TEncoderProcess() {
  Stop();
}

bool TEncoderProcess::Write(const void* data, size_t bytes) {
  if (FInput < 0) return false;
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
    // An encoder that has gone makes this fail (EPIPE, ECONNRESET) instead of raising
    // SIGPIPE, which would end our whole program.
    const ssize_t n = send(FInput, p, bytes, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd ready{FInput, POLLOUT, 0};
        if (poll(&ready, 1, WaitSliceMs) == 0 && FKeepWaiting && !FKeepWaiting()) {
          FAbandoned = true;
          return false;
        }
        continue;
      }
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

void TEncoderProcess::Reap(std::chrono::milliseconds grace) {
  if (FPid <= 0) return;
  int status = 0;
  bool ended = WaitForExit(FPid, status, grace);
  if (!ended) {
    // The whole group, so nothing the encoder started keeps its pipes open.
    kill(-FPid, SIGKILL);
    kill(FPid, SIGKILL);
    FKilledAfterGrace = grace.count() > 0;
    ended = WaitForExit(FPid, status, std::chrono::hours(1));
  }
  if (ended) {
    FTermSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    FExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + FTermSignal;
  }
  FPid = -1;
}

int TEncoderProcess::Stop() {
  CloseInput();
  Reap(FStopGrace);
  if (FDrain.joinable()) FDrain.join();
  return FExitCode;
}

std::string TEncoderProcess::EndDescription() const {
  if (FKilledAfterGrace) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(FStopGrace.count()) / 1000);
    return std::string("did not end within ") + seconds +
           " s after its input was closed and was killed";
  }
  if (FTermSignal != 0) return "was killed by signal " + std::to_string(FTermSignal);
  return "ended with code " + std::to_string(FExitCode);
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
