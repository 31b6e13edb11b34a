// The child-process helper the tests and benchmarks start programs with: what reaches
// the child (arguments, environment, input, signal settings, limits), what comes back
// (output, errors, how it ended), and that no child outlives its handle.
#include "ChildProcess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/Fixtures.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;

TChildOptions Captured() {
  TChildOptions options;
  options.Output = options.Errors = TChildStream::Pipe;
  return options;
}

// The value after `key` in a /proc/<pid>/status style text; empty when it is missing.
std::string Field(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  return {};
}

bool HasSignal(const std::string& hexMask, int signal) {
  return (std::stoull(hexMask, nullptr, 16) >> (signal - 1)) & 1;
}

TEST(ChildProcessTest, ArgumentsGoVerbatimAndOutputErrorsAndEndComeBack) {
  TTempDir dir;
  WriteFile(dir / "not-a-program", "text");
  const struct {
    std::vector<std::string> Argv;
    bool Started;
    int Code, Signal;
    std::string Output, Errors;
  } cases[] = {
      // No shell: quotes, spaces and $(...) reach the program as they are.
      {{"printf", "%s|", "a b", "$(touch pwned)", "'q'"},
       true,
       0,
       0,
       "a b|$(touch pwned)|'q'|",
       ""},
      {{"sh", "-c", "printf out; printf err >&2; exit 3"}, true, 3, 0, "out", "err"},
      {{"sh", "-c", "kill -TERM $$"}, true, -1, SIGTERM, "", ""},
      {{"no-such-program-of-lorvane"}, false, -1, 0, "", ""},
      {{dir / "not-a-program"}, false, -1, 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Argv[0]);
    const TChildRun run = RunChild(c.Argv, Captured());
    EXPECT_EQ(run.Started, c.Started);
    EXPECT_EQ(run.Code(), c.Code);
    EXPECT_EQ(run.Exit ? run.Exit->Signal : 0, c.Signal);
    EXPECT_EQ(run.Output, c.Output);
    EXPECT_EQ(run.Errors, c.Errors);
  }
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  EXPECT_EQ(TChildProcess({"no-such-program-of-lorvane"}).StartError(), ENOENT);
  EXPECT_EQ(TChildProcess({dir / "not-a-program"}).StartError(), EACCES);
  // What the benchmarks read of a run: the child's own peak memory.
  EXPECT_GT(RunChild({"true"}).Usage.ru_maxrss, 0);
}

TEST(ChildProcessTest, OutputsIntoFilesAndTheEnvironmentAsAsked) {
  TTempDir dir;
  TChildOptions options;
  options.Set = {"LORVANE_CHILD_A=1", "HOME=" + dir / "home"};
  options.Unset = {"LORVANE_CHILD_GONE"};
  options.Output = options.Errors = TChildStream::File;
  options.OutputFile = dir / "out";
  options.ErrorsFile = dir / "err";
  setenv("LORVANE_CHILD_GONE", "x", 1);
  const TChildRun run = RunChild({"sh", "-c", "env; echo complaint >&2"}, options);
  unsetenv("LORVANE_CHILD_GONE");
  ASSERT_EQ(run.Code(), 0);
  EXPECT_EQ(run.Output, "");  // not captured: in the file
  const std::string env = "\n" + ReadFile(dir / "out");
  EXPECT_NE(env.find("\nLORVANE_CHILD_A=1\n"), std::string::npos) << env;
  EXPECT_NE(env.find("\nHOME=" + dir / "home\n"), std::string::npos) << env;
  EXPECT_EQ(env.find("\nHOME=", env.find("\nHOME=") + 1), std::string::npos) << "HOME twice";
  EXPECT_EQ(env.find("LORVANE_CHILD_GONE"), std::string::npos) << env;
  EXPECT_NE(env.find("\nPATH="), std::string::npos) << "the rest is passed on";
  EXPECT_EQ(ReadFile(dir / "err"), "complaint\n");
}

TEST(ChildProcessTest, InputIsFedAndEnds) {
  TChildOptions options = Captured();
  options.Input = TChildStream::Pipe;
  TChildProcess cat({"cat"}, options);
  ASSERT_TRUE(cat.Started());
  EXPECT_TRUE(cat.WriteInput("first "));
  EXPECT_TRUE(cat.ReadOutputUntil([](const std::string& out) { return out == "first "; },
                                  TChildProcess::NoTimeout));
  EXPECT_TRUE(cat.WriteInput(std::string(1 << 20, 'x')));
  cat.CloseInput();
  const auto end = cat.Wait();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->Code, 0);
  EXPECT_EQ(cat.Output().size(), 6u + (1u << 20));

  // A child that never reads its input: writing fails instead of raising SIGPIPE here.
  TChildProcess deaf({"true"}, options);
  ASSERT_TRUE(deaf.Wait());
  EXPECT_FALSE(deaf.WriteInput(std::string(1 << 20, 'x')));
}

TEST(ChildProcessTest, SignalSettingsAndLimitsReachTheChild) {
  TChildOptions options = Captured();
  options.BlockedSignals = {SIGTERM};
  options.IgnoredSignals = {SIGXFSZ};
  options.DefaultSignals = {SIGINT};
  options.Limits = {{RLIMIT_NOFILE, 37}, {RLIMIT_FSIZE, 4096}};
  // cat reads its own state: exec keeps the mask, the ignored signals and the limits.
  const TChildRun status = RunChild({"cat", "/proc/self/status", "/proc/self/limits"}, options);
  ASSERT_EQ(status.Code(), 0) << status.Errors;
  EXPECT_TRUE(HasSignal(Field(status.Output, "SigBlk:\t"), SIGTERM));
  EXPECT_FALSE(HasSignal(Field(status.Output, "SigBlk:\t"), SIGINT));
  EXPECT_TRUE(HasSignal(Field(status.Output, "SigIgn:\t"), SIGXFSZ));
  EXPECT_FALSE(HasSignal(Field(status.Output, "SigIgn:\t"), SIGINT));
  std::istringstream files(Field(status.Output, "Max open files"));
  uint64_t soft = 0, hard = 0;
  files >> soft >> hard;
  EXPECT_EQ(soft, 37u);
  EXPECT_EQ(hard, 37u);
  std::istringstream size(Field(status.Output, "Max file size"));
  size >> soft >> hard;
  EXPECT_EQ(soft, 4096u);

  // By default nothing is blocked, whatever the parent blocks.
  const TChildRun plain = RunChild({"cat", "/proc/self/status"}, Captured());
  EXPECT_EQ(std::stoull(Field(plain.Output, "SigBlk:\t"), nullptr, 16), 0u);
}

TEST(ChildProcessTest, AChildNeverOutlivesItsHandle) {
  TChildOptions options;
  options.Input = TChildStream::Pipe;  // cat ends only when its input does
  pid_t pid = -1;
  {
    TChildProcess waiting({"cat"}, options);
    ASSERT_TRUE(waiting.Started());
    pid = waiting.Pid();
    // Still running after a wait that timed out; the wait gives up, the child goes on.
    EXPECT_FALSE(waiting.Wait(10ms));
    EXPECT_EQ(kill(pid, 0), 0);
  }
  // Killed and reaped with the handle: no such process, not even a zombie.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);

  TChildProcess killed({"cat"}, options);
  const TChildExit end = killed.Kill();
  EXPECT_EQ(end.Signal, SIGKILL);
  EXPECT_EQ(killed.Pid(), -1);
  // A handle moved from owns nothing; the one moved to owns the child.
  TChildProcess first({"cat"}, options);
  const pid_t moved = first.Pid();
  TChildProcess second = std::move(first);
  EXPECT_EQ(first.Pid(), -1);
  EXPECT_EQ(second.Pid(), moved);
  second.CloseInput();
  ASSERT_TRUE(second.Wait());
  EXPECT_EQ(second.Ended()->Code, 0);
}

}  // namespace
