// Starting a program as a child process, for tests and benchmarks: an argument vector
// (no shell), its input fed through a pipe or empty, its output and errors captured,
// discarded, passed on or written to files, an environment of its own, resource limits,
// signal dispositions and mask, and waits with a timeout. The handle owns the child: one
// still running when its handle goes is killed and reaped, so no child outlives it.
// Threads: a handle is used by one thread at a time; different handles on different
// threads are independent.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// How a child ended.
struct TChildExit {
  int Code = -1;   // its exit code; -1 when a signal ended it
  int Signal = 0;  // the signal that ended it; 0 when it exited
  bool Exited() const { return Signal == 0; }
  // The exit code, or -1 when it did not exit by itself.
  int CodeOr(int otherwise = -1) const { return Exited() ? Code : otherwise; }
};

// Where one of the child's standard streams goes.
enum class TChildStream {
  Inherit,  // the parent's own
  Null,     // /dev/null
  Pipe,     // input: fed by WriteInput; output and errors: captured
  File,     // output and errors: the file named in the options, created or emptied
};

struct TChildOptions {
  // NAME=value entries set in the child's environment, replacing those of that name; the
  // rest of the parent's environment is passed on, but for the names in Unset.
  std::vector<std::string> Set;
  std::vector<std::string> Unset;
  TChildStream Input = TChildStream::Null;
  TChildStream Output = TChildStream::Null;
  TChildStream Errors = TChildStream::Null;
  std::string OutputFile, ErrorsFile;  // for TChildStream::File
  // Dispositions the child starts with (a program keeps an ignored signal ignored), and
  // its signal mask: exactly BlockedSignals, so by default every signal is delivered.
  std::vector<int> DefaultSignals;
  std::vector<int> IgnoredSignals;
  std::vector<int> BlockedSignals;
  // setrlimit(resource, {value, value}) in the child, before the program starts.
  std::vector<std::pair<int, rlim_t>> Limits;
  // The child is killed when the thread that started it ends, also when the parent
  // process dies without running any destructor.
  bool DieWithParent = false;
};

class TChildProcess {
 public:
  static constexpr std::chrono::milliseconds NoTimeout = std::chrono::milliseconds::max();

  // Starts `argv[0]` (looked up on PATH when it has no slash) with `argv`. Started() says
  // whether the program could be run.
  explicit TChildProcess(const std::vector<std::string>& argv, const TChildOptions& options = {});
  // Kills a child still running and reaps it.
  ~TChildProcess();
  TChildProcess(TChildProcess&& other) noexcept;
  TChildProcess& operator=(TChildProcess&& other) noexcept;
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  bool Started() const { return FStarted; }
  // Why it could not be started (an errno value); 0 when it was.
  int StartError() const { return FStartError; }
  // The child's process id while it has not been reaped; -1 after.
  pid_t Pid() const { return FPid; }
  // Sends `signal` to a child not yet reaped; false when there is none or kill failed.
  bool Signal(int signal) const;

  // Writes all of `data` to the child's input (TChildStream::Pipe), reading its captured
  // streams meanwhile; false when the child does not take it (it has closed its input or
  // ended).
  bool WriteInput(std::string_view data);
  // Closes the child's input: it reads the end of it.
  void CloseInput();

  // Reads what the child writes to its captured streams until `enough(Output())` is true,
  // its output ends or `timeout` has passed; returns whether `enough` said true.
  bool ReadOutputUntil(const std::function<bool(const std::string&)>& enough,
                       std::chrono::milliseconds timeout);
  // Waits at most `timeout` for the child to end, reading its captured streams meanwhile
  // (to their end, also when it has ended). Empty when it has not ended by then; it goes
  // on running.
  std::optional<TChildExit> Wait(std::chrono::milliseconds timeout = NoTimeout);
  // Kills the child (SIGKILL) unless it has ended, and reaps it.
  TChildExit Kill();

  // What it wrote to its captured output and errors so far.
  const std::string& Output() const { return FOutput; }
  const std::string& Errors() const { return FErrors; }
  // Once it has ended: how it ended, and the resources used by it and the descendants it
  // waited for (peak memory, CPU time).
  const std::optional<TChildExit>& Ended() const { return FExit; }
  const rusage& Usage() const { return FUsage; }

 private:
  void Release();
  // Reads what the captured streams hold, waiting at most `limit` for something to come
  // (or the child's end, through its pidfd); false once there is nothing more to wait for.
  bool Pump(std::chrono::milliseconds limit);
  // Reads once from the captured stream `fd`, closing it at its end.
  void ReadCaptured(int fd);
  // Reaps the child when it has ended; `block` waits for it.
  bool Reap(bool block);

  bool FStarted = false;
  int FStartError = 0;
  pid_t FPid = -1;
  int FPidFd = -1;
  int FInput = -1;
  int FOutputFd = -1;
  int FErrorsFd = -1;
  std::string FOutput, FErrors;
  std::optional<TChildExit> FExit;
  rusage FUsage{};
};

// Runs a program with `options` to its end (what goes to a TChildStream::Pipe is
// captured); Exit is empty when it was still running after `timeout`, and it is killed.
struct TChildRun {
  bool Started = false;
  std::optional<TChildExit> Exit;
  std::string Output, Errors;
  rusage Usage{};
  // The exit code; -1 when it could not start, did not end in time or a signal ended it.
  int Code() const { return Exit ? Exit->CodeOr() : -1; }
};
TChildRun RunChild(const std::vector<std::string>& argv, TChildOptions options = {},
                   std::chrono::milliseconds timeout = TChildProcess::NoTimeout);
