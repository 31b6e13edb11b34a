/*
 * Wraps one read-only descriptor of a regular file. Open checks the type on the opened descriptor
 * and records why it failed. ReadAt reads at explicit offsets through ReadWithStallLimit, and
 * ReadAll grows a buffer over ReadAt up to a byte limit. Handles made by Duplicate share one stall
 * flag, so once a read stalls on any of them, all fail with EIO. Close resets the descriptor to
 * -1, which the destructor, move assignment and Open rely on.
 */
#include "util/RegularFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

TRegularFile::~TRegularFile() {
  Close();
}

// The moved-from object is left with -1, so its destructor closes nothing.
TRegularFile::TRegularFile(TRegularFile&& other) noexcept
    : FDescriptor(std::exchange(other.FDescriptor, -1)),
      FSize(other.FSize),
      FError(other.FError),
      FNotRegular(other.FNotRegular),
      FTooLarge(other.FTooLarge),
      FLimit(other.FLimit),
      FStalled(std::move(other.FStalled)) {}

TRegularFile& TRegularFile::operator=(TRegularFile&& other) noexcept {
  if (this != &other) {
    // Closes this object's own descriptor first; without it the old descriptor would leak.
    Close();
    FDescriptor = std::exchange(other.FDescriptor, -1);
    FSize = other.FSize;
    FError = other.FError;
    FNotRegular = other.FNotRegular;
    FTooLarge = other.FTooLarge;
    FLimit = other.FLimit;
    FStalled = std::move(other.FStalled);
  }
  return *this;
}

void TRegularFile::Close() {
  if (FDescriptor >= 0) close(FDescriptor);
  FDescriptor = -1;
}

TRegularFile::TOpenResult TRegularFile::Open(const std::string& path) {
  // Clears everything a previous Open or read left behind, so ErrorText reports only this attempt.
  Close();
  FError = 0;
  FNotRegular = FTooLarge = false;
  FStalled.reset();
  FSize = 0;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer. It has no
  // effect on the reads of a regular file.
  int fd = -1;
  do {
    fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    FError = errno;
    return (FError == ENOENT || FError == ENOTDIR) ? TOpenResult::orMissing : TOpenResult::orFailed;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    FError = errno;
    close(fd);
    return TOpenResult::orFailed;
  }
  if (!S_ISREG(status.st_mode)) {
    FNotRegular = true;
    close(fd);
    return TOpenResult::orNotRegular;
  }
  FDescriptor = fd;
  FSize = static_cast<int64_t>(status.st_size);
  // A fresh flag for each opening, so a stall on an earlier file does not carry over.
  FStalled = std::make_shared<std::atomic<bool>>(false);
  return TOpenResult::orOpened;
}

TRegularFile TRegularFile::Duplicate() const {
  TRegularFile copy;
  copy.FSize = FSize;
  copy.FStalled = FStalled;
  if (FDescriptor < 0) return copy;
  // F_DUPFD_CLOEXEC keeps close-on-exec on the copy, as O_CLOEXEC set it on the original.
  copy.FDescriptor = fcntl(FDescriptor, F_DUPFD_CLOEXEC, 0);
  if (copy.FDescriptor < 0) copy.FError = errno;
  return copy;
}

std::string TRegularFile::ErrorText() const {
  if (FNotRegular) return "not a regular file";
  if (Stalled()) return "not readable";
  if (FTooLarge) return "larger than " + std::to_string(FLimit >> 20) + " MB";
  return SystemErrorText(FError);
}

int64_t ReadWithStallLimit(const TReadOnce& readOnce, const TWaitForData& wait, void* buffer,
                           int64_t bytes, int64_t offset, const TStallLimit& limit, bool& stalled) {
  auto* out = static_cast<char*>(buffer);
  int64_t done = 0;
  int waits = 0;
  while (done < bytes) {
    const int64_t n = readOnce(out + done, bytes - done, offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The count resets whenever bytes arrive, so only answers in a row without progress add up:
      // with the defaults, the 21st "try again" in a row, after 20 waits of 50 ms, ends the read.
      if (waits++ >= limit.Attempts) {
        stalled = true;
        errno = EIO;
        return -1;
      }
      wait(limit.SliceMs);
      continue;
    }
    if (n < 0) return -1;
    // End of file: the short count is returned, not an error.
    if (n == 0) break;
    done += n;
    waits = 0;
  }
  return done;
}

int64_t TRegularFile::ReadAt(void* buffer, int64_t bytes, int64_t offset) const {
  if (Stalled()) {
    errno = EIO;
    return -1;
  }
  const int descriptor = FDescriptor;
  bool stalled = false;
  const int64_t result = ReadWithStallLimit(
      [descriptor](char* out, int64_t want, int64_t at) -> int64_t {
        return pread(descriptor, out, static_cast<size_t>(want), static_cast<off_t>(at));
      },
      [descriptor](int milliseconds) {
        // Wakes up early when the file says it has data; a file that cannot tell still
        // waits out the slice, since its next read counts against the limit all the same.
        pollfd watched{descriptor, POLLIN, 0};
        if (poll(&watched, 1, milliseconds) != 0) poll(nullptr, 0, milliseconds);
      },
      buffer, bytes, offset, TStallLimit{}, stalled);
  // Stored in the shared flag, so later reads on this handle and its duplicates fail at once
  // without waiting again.
  if (stalled && FStalled) *FStalled = true;
  return result;
}

bool TRegularFile::ReadAll(std::string& content, int64_t limit) {
  content.clear();
  FLimit = limit;
  if (FSize > limit) {
    FTooLarge = true;
    return false;
  }
  // The file may grow while it is read: never more than the limit and one byte.
  content.resize(static_cast<size_t>(FSize) + 1);
  int64_t done = 0;
  for (;;) {
    if (done == static_cast<int64_t>(content.size()))
      content.resize(std::min<size_t>(content.size() * 2, static_cast<size_t>(limit) + 1));
    const int64_t want = static_cast<int64_t>(content.size()) - done;
    if (want <= 0) break;
    const int64_t n = ReadAt(content.data() + done, want, done);
    if (n < 0) {
      FError = errno;
      content.clear();
      return false;
    }
    done += n;
    if (n < want) break;
  }
  content.resize(static_cast<size_t>(done));
  // Only a file that grew past the limit while it was read gets here; one already larger when
  // opened was refused before reading.
  if (done > limit) {
    FTooLarge = true;
    content.clear();
    return false;
  }
  return true;
}

std::string SystemErrorText(int error) {
  char buffer[256];
  // The GNU strerror_r, which returns the text it chose; std::strerror may share one
  // buffer between threads.
  return strerror_r(error, buffer, sizeof buffer);
}

bool PathExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0;
}
