// A file for TagLib to read and write tags in, whose every write is checked: TagLib's own
// file stream drops write errors, so a full disk would leave a damaged file behind a
// successful save. The first failure is kept and ends all writing.
//
// Threads: one thread uses an instance.
#pragma once

#include <taglib/tiostream.h>

#include <stdexcept>
#include <string>

// Tags could not be written into an output; what() gives the system's reason.
class ETagWriteError : public std::runtime_error {
 public:
  explicit ETagWriteError(int code);
  int Code() const { return FCode; }

 private:
  int FCode;
};

class TCheckedFileStream : public TagLib::IOStream {
 public:
  // Opens an existing file for reading and writing; nothing is created. isOpen() tells
  // whether that worked.
  explicit TCheckedFileStream(const std::string& path);
  ~TCheckedFileStream() override;
  TCheckedFileStream(const TCheckedFileStream&) = delete;
  TCheckedFileStream& operator=(const TCheckedFileStream&) = delete;

  // The errno value of the first failed read or write since opening; 0 when none failed.
  int Error() const { return FError; }
  // Throws ETagWriteError when a read or write failed.
  void ThrowIfFailed() const;

  TagLib::FileName name() const override { return FPath.c_str(); }
  TagLib::ByteVector readBlock(unsigned long length) override;
  void writeBlock(const TagLib::ByteVector& data) override;
  void insert(const TagLib::ByteVector& data, unsigned long start = 0,
              unsigned long replace = 0) override;
  void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
  bool readOnly() const override { return false; }
  bool isOpen() const override { return FFile >= 0; }
  void seek(long offset, Position p = Beginning) override;
  long tell() const override { return FPosition; }
  long length() override;
  void truncate(long length) override;

 private:
  bool WriteAt(const char* data, size_t bytes, long at);
  size_t ReadAt(char* data, size_t bytes, long at);
  void Fail(int code);

  std::string FPath;
  int FFile = -1;
  long FPosition = 0;
  int FError = 0;
};
