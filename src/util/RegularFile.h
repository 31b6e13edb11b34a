// Opening a user's file only when it is a regular file. A FIFO would block the reader
// until some writer comes, and a device such as /dev/zero never ends; both are refused
// after a look at what was really opened (fstat on the open descriptor), so a name
// swapped between a check and the opening cannot slip through. Any thread; one object is
// used by one thread at a time, but ReadAt may be called from several, since it keeps no
// file position.
//
// Some files of the system are regular by their type and still never give a byte: a
// non-blocking read of /proc/kmsg answers "try again" (EAGAIN) until the kernel logs
// something. Such a read is waited for a bounded time only; then the file counts as not
// readable for good, so no reader spins on it or waits forever.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// How long a read that makes no progress is waited for: `Attempts` waits of `SliceMs`
// each without a byte in between, then the source counts as stalled.
struct TStallLimit {
  int Attempts = 20;
  int SliceMs = 50;
};

// One read of a source: the bytes read (0 at its end), or -1 with errno set.
using TReadOnce = std::function<int64_t(char* buffer, int64_t bytes, int64_t offset)>;
// Lets `milliseconds` pass, or less when the source may have data.
using TWaitForData = std::function<void(int milliseconds)>;

// Reads up to `bytes` from `offset` through `readOnce`, again and again until the bytes are
// there, the source ends or fails. An answer of "try again" (EAGAIN) is waited for with
// `wait`, within `limit`; a source that makes no progress through the whole limit sets
// `stalled` and fails with errno EIO. Returns the bytes read (fewer only at the end) or -1.
// Any thread.
int64_t ReadWithStallLimit(const TReadOnce& readOnce, const TWaitForData& wait, void* buffer,
                           int64_t bytes, int64_t offset, const TStallLimit& limit, bool& stalled);

class TRegularFile {
 public:
  enum class TOpenResult {
    orOpened,      // a regular file, open for reading
    orMissing,     // nothing at the name (or a folder of the path is missing)
    orNotRegular,  // a FIFO, a device, a socket or a folder: closed again unread
    orFailed,      // the system refused (see Error)
  };

  TRegularFile() = default;
  ~TRegularFile();
  TRegularFile(TRegularFile&& other) noexcept;
  TRegularFile& operator=(TRegularFile&& other) noexcept;
  TRegularFile(const TRegularFile&) = delete;
  TRegularFile& operator=(const TRegularFile&) = delete;

  // Opens `path` for reading, never waiting for a FIFO's writer and never making a
  // terminal the controlling one, then keeps it open only when it is a regular file.
  TOpenResult Open(const std::string& path);
  bool IsOpen() const { return FDescriptor >= 0; }
  // A second handle on the same open file, for a reader that lives apart; not open when
  // this one is not or the system has no descriptor left.
  TRegularFile Duplicate() const;
  int Descriptor() const { return FDescriptor; }
  // The size when it was opened.
  int64_t Size() const { return FSize; }
  // The errno of the failed opening or reading; 0 when there was none.
  int Error() const { return FError; }
  // The reason of the last failure in the system's words, "not a regular file" or "not
  // readable".
  std::string ErrorText() const;

  // Reads up to `bytes` from `offset`: fewer only at the end of the file; -1 on error
  // (errno). A file whose reads stall (see TStallLimit) fails with EIO from then on,
  // every handle Duplicate made afterwards too.
  int64_t ReadAt(void* buffer, int64_t bytes, int64_t offset) const;
  // Whether a read stalled: the file never gave the data asked for.
  bool Stalled() const { return FStalled && FStalled->load(std::memory_order_relaxed); }
  // Reads the whole file into `content`; false when it fails or holds more than `limit`
  // bytes (ErrorText says "larger than ...").
  bool ReadAll(std::string& content, int64_t limit);

 private:
  void Close();

  int FDescriptor = -1;
  int64_t FSize = 0;
  int FError = 0;
  bool FNotRegular = false;
  bool FTooLarge = false;
  int64_t FLimit = 0;
  // Shared by the duplicates: they read one open file.
  std::shared_ptr<std::atomic<bool>> FStalled;
};

// Whether the name leads to anything now, following links. False also when the system
// cannot tell, such as under a folder that may not be read: for the user the file is
// not there either way.
bool PathExists(const std::string& path);

// The text of the system's error code `error` ("No space left on device").
std::string SystemErrorText(int error);
