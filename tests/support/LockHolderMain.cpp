// lorvane_test_lock_holder FILE: holds the advisory lock (flock) on FILE, as a conversion
// writing its output does, until its input ends. Writes one byte to its output once it
// holds the lock; exits with 1 when it cannot take it. Run by TLockHolder.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int file = open(argv[1], O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (file < 0 || flock(file, LOCK_EX) != 0) return 1;
  if (write(STDOUT_FILENO, "1", 1) != 1) return 1;
  char ignored = 0;
  ssize_t n = 0;
  while ((n = read(STDIN_FILENO, &ignored, 1)) > 0 || (n < 0 && errno == EINTR)) {
  }
  return 0;
}
