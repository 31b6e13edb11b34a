/*
 * Implements TagLib's stream over a raw descriptor with positioned reads and writes, keeping its
 * own position in FPosition rather than the descriptor's offset. Every failed call records the
 * first errno through Fail; after that, writes and truncation do nothing, so ThrowIfFailed can
 * report it once TagLib is done. insert and removeBlock shift the file's tail in MoveChunk pieces,
 * then write or truncate.
 */
#include "conversion/CheckedFileStream.h"

#include "conversion/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Moving the tail of a file in pieces keeps memory small whatever the file's size.
constexpr size_t MoveChunk = 1 << 20;

}  // namespace

ETagWriteError::ETagWriteError(int code) : std::runtime_error(SystemErrorText(code)), FCode(code) {}

TCheckedFileStream::TCheckedFileStream(const std::string& path) : FPath(path) {
  FFile = open(path.c_str(), O_RDWR | O_CLOEXEC);
}

TCheckedFileStream::~TCheckedFileStream() {
  if (FFile >= 0) close(FFile);
}

void TCheckedFileStream::ThrowIfFailed() const {
  if (FError != 0) throw ETagWriteError(FError);
}

void TCheckedFileStream::Fail(int code) {
  if (FError == 0) FError = code;
}

// Loops over short writes and retries on EINTR; a write of zero bytes counts as EIO, so the loop
// cannot spin forever.
bool TCheckedFileStream::WriteAt(const char* data, size_t bytes, long at) {
  if (FFile < 0 || FError != 0) return false;
  while (bytes > 0) {
    const ssize_t n = pwrite(FFile, data, bytes, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail(n < 0 ? errno : EIO);
      return false;
    }
    data += n;
    bytes -= static_cast<size_t>(n);
    at += n;
  }
  return true;
}

// Returns fewer bytes at end of file or on an error; an earlier failure does not block reading,
// but a new error is still recorded.
size_t TCheckedFileStream::ReadAt(char* data, size_t bytes, long at) {
  if (FFile < 0) return 0;
  size_t done = 0;
  while (done < bytes) {
    const ssize_t n = pread(FFile, data + done, bytes - done, at + static_cast<long>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(errno);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

TagLib::ByteVector TCheckedFileStream::readBlock(unsigned long length) {
  if (length == 0 || FFile < 0) return {};
  TagLib::ByteVector block(static_cast<unsigned>(length), '\0');
  // A short read at the end of the file shrinks the block, and the position moves only by what was
  // read.
  const size_t got = ReadAt(block.data(), length, FPosition);
  block.resize(static_cast<unsigned>(got));
  FPosition += static_cast<long>(got);
  return block;
}

void TCheckedFileStream::writeBlock(const TagLib::ByteVector& data) {
  if (WriteAt(data.data(), data.size(), FPosition)) FPosition += static_cast<long>(data.size());
}

void TCheckedFileStream::insert(const TagLib::ByteVector& data, unsigned long start,
                                unsigned long replace) {
  const long size = length();
  const long begin = static_cast<long>(start);
  const long grow = static_cast<long>(data.size()) - static_cast<long>(replace);
  // Shrinking: removing the excess after the new data's end leaves exactly the room it needs.
  // Example: 4 bytes replacing 10 at 100 give grow -6, so bytes 104..109 go and the data fills
  // 100..103.
  if (grow < 0) {
    removeBlock(start + data.size(), static_cast<unsigned long>(-grow));
  } else if (grow > 0) {
    // The tail moves back to front, so nothing is overwritten before it has been read.
    std::vector<char> buffer(MoveChunk);
    const long tailStart = begin + static_cast<long>(replace);
    // Example: size 3 MiB, tail from 0.5 MiB, grow 100: pieces [2,3), [1,2), [0.5,1) MiB each move
    // 100 bytes on.
    for (long end = size; end > tailStart && FError == 0;) {
      const long from = std::max(tailStart, end - static_cast<long>(MoveChunk));
      const size_t bytes = static_cast<size_t>(end - from);
      if (ReadAt(buffer.data(), bytes, from) != bytes) {
        Fail(EIO);
        break;
      }
      WriteAt(buffer.data(), bytes, from + grow);
      end = from;
    }
  }
  if (WriteAt(data.data(), data.size(), begin)) FPosition = begin + static_cast<long>(data.size());
}

void TCheckedFileStream::removeBlock(unsigned long start, unsigned long length) {
  const long size = this->length();
  const long begin = static_cast<long>(start);
  // Clamped to the bytes past start, so a start at or beyond the end removes nothing.
  const long count = std::min(static_cast<long>(length), std::max(size - begin, 0L));
  if (count <= 0) return;
  std::vector<char> buffer(MoveChunk);
  // Front to back, since each piece lands before where it was read.
  for (long from = begin + count; from < size && FError == 0;) {
    const size_t bytes = static_cast<size_t>(std::min(static_cast<long>(MoveChunk), size - from));
    if (ReadAt(buffer.data(), bytes, from) != bytes) {
      Fail(EIO);
      break;
    }
    WriteAt(buffer.data(), bytes, from - count);
    from += static_cast<long>(bytes);
  }
  truncate(size - count);
}

void TCheckedFileStream::seek(long offset, Position p) {
  switch (p) {
    case Beginning:
      FPosition = offset;
      break;
    case Current:
      FPosition += offset;
      break;
    case End:
      // A negative result is clamped to 0 below.
      FPosition = length() + offset;
      break;
  }
  FPosition = std::max(FPosition, 0L);
}

long TCheckedFileStream::length() {
  struct stat info {};
  // A closed file or a failing fstat reads as empty.
  if (FFile < 0 || fstat(FFile, &info) != 0) return 0;
  return static_cast<long>(info.st_size);
}

void TCheckedFileStream::truncate(long length) {
  if (FFile < 0 || FError != 0) return;
  while (ftruncate(FFile, length) != 0) {
    if (errno == EINTR) continue;
    Fail(errno);
    return;
  }
}
