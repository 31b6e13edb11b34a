/*
 * Implements TChildProcess. The constructor resolves the program and builds argv and environment
 * copies. It then opens the child's ends of its standard streams and a close-on-exec failure pipe,
 * and forks. The child only redirects descriptors, sets signal dispositions, mask and limits, and
 * execs; if the exec fails it writes errno into the failure pipe. The parent reads that pipe to
 * tell a running program from a failed exec. Pump is the single poll loop: it drains captured
 * output, watches the pidfd and tries a non-blocking Reap, and ReadOutputUntil and Wait call it
 * against a deadline. A descriptor of -1 means closed throughout.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

using std::chrono::milliseconds;
using TClock = std::chrono::steady_clock;

// Closes only a valid descriptor and always leaves it at -1, so a second call on the same variable
// does nothing.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// argv[0] as execve needs it: as given with a slash, else the first executable of that
// name on PATH; empty when there is none.
std::string ProgramPath(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  // An unset or empty PATH falls back to a fixed list of three folders.
  std::string_view dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    // An empty PATH entry stands for the current folder. For example, PATH "/opt:" and name "tool"
    // try /opt/tool, then ./tool.
    const std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    // The last entry has no colon after it, so a miss there ends the search with an empty string.
    if (colon == std::string_view::npos) return {};
    dirs.remove_prefix(colon + 1);
  }
}

// Parent entries are dropped when their name, the text before '=', matches a Set or Unset entry;
// Set entries are then appended. A name in both lists ends up with its Set value. For example,
// parent HOME=/a with Set {"HOME=/b"} leaves a single HOME=/b at the end. An Unset entry without
// '=' compares as a whole name.
std::vector<std::string> ChildEnvironment(const TChildOptions& options) {
  const auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view name = nameOf(*e);
    const auto same = [&](const std::string& other) { return nameOf(other) == name; };
    if (std::none_of(options.Set.begin(), options.Set.end(), same) &&
        std::none_of(options.Unset.begin(), options.Unset.end(), same))
      env.emplace_back(*e);
  }
  env.insert(env.end(), options.Set.begin(), options.Set.end());
  return env;
}

// The descriptor a standard stream of the child gets, opened by the parent (close-on-exec,
// so only the child's copy on 0, 1 or 2 survives the exec); `parentEnd` is the parent's
// end of a pipe.
int OpenStream(TChildStream stream, int target, const std::string& file, int& parentEnd) {
  switch (stream) {
    case TChildStream::Inherit:
      return -1;
    case TChildStream::Null:
      // The input is opened read-only and the output streams write-only.
      return open("/dev/null", (target == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
    case TChildStream::File:
      return open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    case TChildStream::Pipe: {
      int ends[2];
      if (target == 0) {
        // A socket, so that a write to a child that has closed its input fails with EPIPE
        // (MSG_NOSIGNAL) instead of raising SIGPIPE in the parent.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
        // Shutting down reading on the parent's end makes the socket one-way: the parent only
        // writes to it.
        shutdown(ends[0], SHUT_RD);
        parentEnd = ends[0];
        return ends[1];
      }
      // For output and errors, the parent keeps the read end ends[0] and the child gets the write
      // end.
      if (pipe2(ends, O_CLOEXEC) != 0) return -1;
      parentEnd = ends[0];
      return ends[1];
    }
  }
  return -1;
}

}  // namespace

TChildProcess::TChildProcess(const std::vector<std::string>& argv, const TChildOptions& options) {
  if (argv.empty()) {
    FStartError = EINVAL;
    return;
  }
  // Everything the child needs is made before the fork: after it, in a process that may
  // have other threads, only async-signal-safe calls.
  const std::string program = ProgramPath(argv[0]);
  if (program.empty()) {
    FStartError = ENOENT;
    return;
  }
  // The arguments are copied so that data() gives the mutable char* that execve takes. args and
  // env must stay alive until the exec.
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  std::vector<std::string> env = ChildEnvironment(options);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The value -1 leaves that standard stream as the parent's own (Inherit).
  int childFds[3] = {-1, -1, -1};
  childFds[0] = OpenStream(options.Input, 0, {}, FInput);
  childFds[1] = OpenStream(options.Output, 1, options.OutputFile, FOutputFd);
  childFds[2] = OpenStream(options.Errors, 2, options.ErrorsFile, FErrorsFd);
  const TChildStream streams[3] = {options.Input, options.Output, options.Errors};
  // The exec's failure comes back through this pipe; a successful exec closes it.
  int failure[2] = {-1, -1};
  const auto closeChildFds = [&] {
    for (int& fd : childFds) CloseFd(fd);
    CloseFd(failure[0]);
    CloseFd(failure[1]);
  };
  // Inherit yields -1 on purpose. For any other stream, -1 means open, pipe or socketpair failed;
  // EIO is used when errno is 0.
  for (int i = 0; i < 3; ++i)
    if (streams[i] != TChildStream::Inherit && childFds[i] < 0) {
      FStartError = errno ? errno : EIO;
      closeChildFds();
      // Closes the parent ends made for earlier streams, such as the input socket when opening the
      // output file failed.
      Release();
      return;
    }
  if (pipe2(failure, O_CLOEXEC) != 0) {
    FStartError = errno;
    closeChildFds();
    Release();
    return;
  }
  sigset_t mask;
  sigemptyset(&mask);
  for (int s : options.BlockedSignals) sigaddset(&mask, s);

  const pid_t pid = fork();
  if (pid == 0) {
    if (options.DieWithParent) prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (int i = 0; i < 3; ++i) {
      if (childFds[i] < 0) continue;
      // When the descriptor already has the target number, for example open returned 0 because the
      // parent had no stdin, dup2 would change nothing and close-on-exec would stay set. The flag
      // is therefore cleared directly. A dup2 onto another number yields a copy without the flag.
      if (childFds[i] == i)
        fcntl(i, F_SETFD, 0);
      else
        dup2(childFds[i], i);
    }
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int s : options.DefaultSignals) sigaction(s, &standard, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int s : options.IgnoredSignals) sigaction(s, &ignore, nullptr);
    // SIG_SETMASK replaces the inherited mask of the forking thread, so the child's mask is
    // exactly BlockedSignals.
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    for (const auto& [resource, value] : options.Limits) {
      // The soft and the hard limit both get the same value.
      const rlimit limit{value, value};
      setrlimit(resource, &limit);
    }
    execve(program.c_str(), argp.data(), envp.data());
    const int error = errno;
    // Reached only when execve failed. The child's errno goes to the parent, and 127 is its exit
    // code.
    ssize_t ignored = write(failure[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  // errno is saved at once, before the close calls below can change it.
  const int forkError = errno;
  // The parent's copy of the write end must be closed. Otherwise the read below would never see
  // end of file after a successful exec and would block for ever.
  CloseFd(failure[1]);
  for (int& fd : childFds) CloseFd(fd);
  if (pid < 0) {
    FStartError = forkError;
    CloseFd(failure[0]);
    Release();
    return;
  }
  FPid = pid;
  int error = 0;
  ssize_t n;
  // Retried on EINTR. It returns 0 bytes when the exec succeeds, because close-on-exec closes the
  // child's end, or a whole int when the exec failed.
  while ((n = read(failure[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  CloseFd(failure[0]);
  // On a failed exec, the child is reaped by a blocking wait so no zombie remains; FExit then
  // records its exit code 127.
  if (n == static_cast<ssize_t>(sizeof error)) {
    FStartError = error;
    Reap(true);
    Release();
    return;
  }
  FStarted = true;
  // pidfd_open may fail, for example on an old kernel, leaving -1; Pump then checks for the
  // child's end every 10 ms instead.
  FPidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

TChildProcess::~TChildProcess() {
  // Kills and reaps before closing descriptors, so no child outlives the handle.
  Kill();
  Release();
}

// Members start from their default initializers, so the Kill and Release inside the assignment
// find nothing to act on.
TChildProcess::TChildProcess(TChildProcess&& other) noexcept {
  *this = std::move(other);
}

// The child this handle owns is killed and reaped before it takes over the other's. The moved-from
// handle is left with pid and descriptors at -1, so its destructor does nothing.
TChildProcess& TChildProcess::operator=(TChildProcess&& other) noexcept {
  if (this == &other) return *this;
  Kill();
  Release();
  FStarted = std::exchange(other.FStarted, false);
  FStartError = std::exchange(other.FStartError, 0);
  FPid = std::exchange(other.FPid, -1);
  FPidFd = std::exchange(other.FPidFd, -1);
  FInput = std::exchange(other.FInput, -1);
  FOutputFd = std::exchange(other.FOutputFd, -1);
  FErrorsFd = std::exchange(other.FErrorsFd, -1);
  FOutput = std::move(other.FOutput);
  FErrors = std::move(other.FErrors);
  FExit = std::exchange(other.FExit, std::nullopt);
  FUsage = other.FUsage;
  return *this;
}

void TChildProcess::Release() {
  CloseFd(FPidFd);
  CloseFd(FInput);
  CloseFd(FOutputFd);
  CloseFd(FErrorsFd);
}

bool TChildProcess::Signal(int signal) const {
  // The FPid > 0 check skips reaped children. It also prevents kill(-1, …), which would signal
  // every process the caller may reach.
  return FPid > 0 && kill(FPid, signal) == 0;
}

bool TChildProcess::WriteInput(std::string_view data) {
  // The captured streams are read meanwhile: a child that answers as it reads (cat) would
  // otherwise fill its output pipe and stop reading, and both would wait for ever.
  while (!data.empty()) {
    if (FInput < 0) return false;
    // poll ignores a negative descriptor and reports no events for it, so captured streams that
    // are already closed are harmless here.
    pollfd fds[3] = {{FInput, POLLOUT, 0}, {FOutputFd, POLLIN, 0}, {FErrorsFd, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (int i = 1; i < 3; ++i)
      if (fds[i].revents) ReadCaptured(fds[i].fd);
    if (!fds[0].revents) continue;
    // The send is non-blocking because poll may report the socket writable while only part of the
    // data fits. send takes what fits and the loop sends the rest. For example, 100000 bytes of
    // which 65536 fit leaves 34464 for the next round.
    const ssize_t n = send(FInput, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Any other error, or a send that took nothing, means the child no longer takes input.
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void TChildProcess::ReadCaptured(int fd) {
  // Performs one read of at most 64 KiB per call; Pump and WriteInput call it again on the next
  // readiness.
  char buffer[65536];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0)
    (fd == FOutputFd ? FOutput : FErrors).append(buffer, static_cast<size_t>(n));
  else if (n == 0 || errno != EINTR)
    CloseFd(fd == FOutputFd ? FOutputFd : FErrorsFd);
}

void TChildProcess::CloseInput() {
  CloseFd(FInput);
}

bool TChildProcess::Reap(bool block) {
  // A child already reaped, or never started, counts as ended.
  if (FPid <= 0) return true;
  int status = 0;
  rusage usage{};
  pid_t got;
  while ((got = wait4(FPid, &status, block ? 0 : WNOHANG, &usage)) < 0 && errno == EINTR) {
  }
  // With WNOHANG, 0 means the child is still running.
  if (got == 0) return false;
  FPid = -1;
  CloseFd(FPidFd);
  // A failing wait4 still drops the pid. FExit becomes {-1, 0}, so Exited() is true and Code is
  // -1.
  if (got < 0) {
    FExit = TChildExit{};
    return true;
  }
  FUsage = usage;
  FExit = WIFEXITED(status) ? TChildExit{WEXITSTATUS(status), 0} : TChildExit{-1, WTERMSIG(status)};
  return true;
}

bool TChildProcess::Pump(milliseconds limit) {
  pollfd fds[3];
  int count = 0;
  const auto add = [&](int fd) {
    if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
  };
  add(FOutputFd);
  add(FErrorsFd);
  // The pidfd is watched only while the child is unreaped.
  const bool watchChild = FPid > 0 && FPidFd >= 0;
  if (watchChild) add(FPidFd);
  // Returns false when no captured stream is open and the child is reaped, because there is
  // nothing left to wait for.
  if (count == 0 && FPid <= 0) return false;
  // Without a pidfd (an old kernel) the child's end is looked for every 10 ms.
  if (FPid > 0 && !watchChild) limit = std::min(limit, milliseconds(10));
  // The cap of 2^30 ms keeps NoTimeout within poll's int timeout; callers loop after each round.
  const int timeout = static_cast<int>(std::min<milliseconds::rep>(limit.count(), 1 << 30));
  if (poll(fds, static_cast<nfds_t>(count), timeout) < 0 && errno != EINTR) return false;
  for (int i = 0; i < count; ++i) {
    // A readable pidfd only means the child ended and is not read; Reap below collects the status.
    if (fds[i].revents && fds[i].fd != FPidFd) ReadCaptured(fds[i].fd);
  }
  Reap(false);
  return true;
}

bool TChildProcess::ReadOutputUntil(const std::function<bool(const std::string&)>& enough,
                                    milliseconds timeout) {
  // NoTimeout gets no real deadline, because now() + max would overflow.
  const bool forever = timeout == NoTimeout;
  const auto deadline = forever ? TClock::time_point::max() : TClock::now() + timeout;
  while (!enough(FOutput)) {
    // The output has ended without satisfying `enough`, even if the errors stream is still open.
    if (FOutputFd < 0) return false;
    const auto left =
        forever ? NoTimeout : std::chrono::duration_cast<milliseconds>(deadline - TClock::now());
    if (left.count() <= 0) return enough(FOutput);
    // While the child lives its pidfd wakes the wait when it ends; that is not the end of
    // its output, which a descendant may still hold.
    if (!Pump(left)) return enough(FOutput);
  }
  return true;
}

std::optional<TChildExit> TChildProcess::Wait(milliseconds timeout) {
  const bool forever = timeout == NoTimeout;
  const auto deadline = forever ? TClock::time_point::max() : TClock::now() + timeout;
  // Loops until the child is reaped and both captured streams have reached end of file, since a
  // descendant may hold the output open after the child ends.
  while (FPid > 0 || FOutputFd >= 0 || FErrorsFd >= 0) {
    if (Reap(false) && FOutputFd < 0 && FErrorsFd < 0) break;
    const auto left =
        forever ? NoTimeout : std::chrono::duration_cast<milliseconds>(deadline - TClock::now());
    if (left.count() <= 0) break;
    if (!Pump(left)) break;
  }
  // With no timeout, only a poll error in Pump leaves the child unreaped here. The blocking reap
  // still guarantees an exit status.
  if (FPid > 0 && forever) Reap(true);
  return FPid > 0 ? std::nullopt : FExit;
}

TChildExit TChildProcess::Kill() {
  // A child that has already ended is reaped, not signalled, and its real status is kept.
  if (FPid > 0 && !Reap(false)) {
    kill(FPid, SIGKILL);
    Reap(true);
  }
  return FExit.value_or(TChildExit{});
}

TChildRun RunChild(const std::vector<std::string>& argv, TChildOptions options,
                   std::chrono::milliseconds timeout) {
  TChildProcess child(argv, options);
  TChildRun run;
  run.Started = child.Started();
  if (!run.Started) return run;
  // The input is closed at once, so a child that reads its input sees end of file instead of
  // waiting for data that never comes.
  child.CloseInput();
  run.Exit = child.Wait(timeout);
  // On timeout the child is killed and reaped, but run.Exit stays empty.
  if (!run.Exit) child.Kill();
  run.Output = child.Output();
  run.Errors = child.Errors();
  run.Usage = child.Usage();
  return run;
}
