#include "support/LockHolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

TLockHolder::TLockHolder(const std::string& path) {
  int ready[2], release[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return;
  if (pipe2(release, O_CLOEXEC) != 0) {
    close(ready[0]);
    close(ready[1]);
    return;
  }
  FPid = fork();
  if (FPid == 0) {
    // Only calls that are safe after a fork.
    close(ready[0]);
    close(release[1]);
    const int file = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0 || flock(file, LOCK_EX) != 0) _exit(1);
    const char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    char ignored = 0;
    // Ends when the parent closes its end (or dies).
    while (read(release[0], &ignored, 1) < 0 && errno == EINTR) {
    }
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  FRelease = release[1];
  char byte = 0;
  ssize_t n = 0;
  while ((n = read(ready[0], &byte, 1)) < 0 && errno == EINTR) {
  }
  FHolding = FPid > 0 && n == 1;
  close(ready[0]);
}

TLockHolder::~TLockHolder() {
  if (FRelease >= 0) close(FRelease);
  if (FPid > 0) {
    int status = 0;
    while (waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}
