#include "util/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

TRegularFile::~TRegularFile() {
  Close();
}

TRegularFile::TRegularFile(TRegularFile&& other) noexcept
    : FDescriptor(std::exchange(other.FDescriptor, -1)),
      FSize(other.FSize),
      FError(other.FError),
      FNotRegular(other.FNotRegular),
      FTooLarge(other.FTooLarge),
      FLimit(other.FLimit) {}

TRegularFile& TRegularFile::operator=(TRegularFile&& other) noexcept {
  if (this != &other) {
    Close();
    FDescriptor = std::exchange(other.FDescriptor, -1);
    FSize = other.FSize;
    FError = other.FError;
    FNotRegular = other.FNotRegular;
    FTooLarge = other.FTooLarge;
    FLimit = other.FLimit;
  }
  return *this;
}

void TRegularFile::Close() {
  if (FDescriptor >= 0) close(FDescriptor);
  FDescriptor = -1;
}

TRegularFile::TOpenResult TRegularFile::Open(const std::string& path) {
  Close();
  FError = 0;
  FNotRegular = FTooLarge = false;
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
  return TOpenResult::orOpened;
}

TRegularFile TRegularFile::Duplicate() const {
  TRegularFile copy;
  copy.FSize = FSize;
  if (FDescriptor < 0) return copy;
  copy.FDescriptor = fcntl(FDescriptor, F_DUPFD_CLOEXEC, 0);
  if (copy.FDescriptor < 0) copy.FError = errno;
  return copy;
}

std::string TRegularFile::ErrorText() const {
  if (FNotRegular) return "not a regular file";
  if (FTooLarge) return "larger than " + std::to_string(FLimit >> 20) + " MB";
  return SystemErrorText(FError);
}

int64_t TRegularFile::ReadAt(void* buffer, int64_t bytes, int64_t offset) const {
  auto* out = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < bytes) {
    const ssize_t n = pread(FDescriptor, out + done, static_cast<size_t>(bytes - done),
                            static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += n;
  }
  return done;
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
