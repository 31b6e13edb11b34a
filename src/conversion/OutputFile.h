// An output written under a hidden temporary name in its folder and published under its
// final name only when complete, never replacing anything.
//
// The temporary file (".name.mp3.part-XXXXXX") is created exclusively and never through
// a link, so nothing a user owns can be reached through it; programs and libraries that
// open files by name are handed a path that leads to exactly this open file. Until it is
// published the final name does not exist, so a crash can leave only hidden files.
//
// While its file is written, and until it is published or removed, an output holds an
// advisory lock (flock) on it; the encoder process, which inherits the descriptor, holds
// it with it. A temporary file nobody holds any more is left over from a conversion that
// was cut off (the program killed, the folder made read-only meanwhile), and the next run
// into its folder removes it (RemoveStaleTemporaries).
//
// Threads: one thread uses an instance; instances for different files may live on
// different threads. RemoveStaleTemporaries and the other free functions: any thread.
#pragma once

#include <sys/types.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "util/RegularFile.h"

// An output cannot be made, written or published; what() names the path and gives the
// system's reason, in words that follow a colon ("cannot save ...: ...").
class EOutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A path shortened for messages: a name of any length must not flood them.
std::string ShortenedForMessage(const std::string& text);

// Checks, before anything is encoded, that an output can be made at `finalPath`: its
// folder takes new files (not read-only, not forbidden) and its name fits the file system.
// Throws EOutputError saying which and where. A folder that does not exist is left to the
// conversion of the file, whose source (in that folder) cannot be opened then either.
void CheckOutputTarget(const std::string& finalPath);

// Removes from `folder` the temporary files of outputs that no process writes any more,
// and answers how many it removed. Only names made the way TOutputFile makes them are
// looked at, only regular files of this user with no other link are removed, links are
// never followed, and a file whose lock is held (a conversion of this or another process
// is writing it) is left alone. A folder that cannot be read or changed removes nothing.
int RemoveStaleTemporaries(const std::string& folder);

class TOutputFile {
 public:
  // The name a taken final name moves on to ("Name(1).mp3" after "Name.mp3").
  using TNextName = std::function<std::string(const std::string& takenPath)>;

  // Creates the temporary file in the folder of `finalPath`. Throws EOutputError.
  explicit TOutputFile(const std::string& finalPath);
  // Removes the temporary file unless it was published.
  ~TOutputFile();
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  const std::string& FinalPath() const { return FFinalPath; }
  const std::string& TemporaryPath() const { return FTemporaryPath; }
  // The open temporary file, readable and writable.
  int Descriptor() const { return FFile; }
  // A name that opens exactly this file, also from a child process that inherits
  // Descriptor() under the same number: "/proc/self/fd/N" where the system has it, else
  // the temporary name (hidden, random and ours).
  std::string AccessPath() const;
  // Current size in bytes; -1 when it cannot be told.
  off_t Size() const;

  // Makes the content durable, closes the file and gives it its final name, or the next
  // free one when the name was taken meanwhile (`nextName`; without it "Name(1).mp3",
  // "Name(2).mp3"... are tried). Returns the published path, in the folder where it is
  // now when it was renamed or moved meanwhile. Throws EOutputError; the temporary file
  // is then removed.
  std::string Publish(const TNextName& nextName = {});
  // Removes the temporary file now.
  void Discard();

 private:
  bool StillOurs() const;
  // Locks the file just made, and tells whether it still has its name then.
  bool LockAsOurs();
  // `name` in the open folder, wherever that is now; `fallback` when that cannot be told.
  std::string PlaceOf(const std::string& name, const std::string& fallback) const;

  std::string FFinalPath;
  std::string FFolder;         // with its trailing "/"
  std::string FTemporaryName;  // inside the folder
  std::string FTemporaryPath;
  int FFolderHandle = -1;
  int FFile = -1;
  // A second handle on the open file, so that the lock outlasts the close of FFile before
  // publishing: a temporary file is never unlocked while it still has its name.
  int FLockHandle = -1;
  dev_t FDevice = 0;
  ino_t FInode = 0;
  bool FDone = false;  // published or removed
};
