// A process of its own holding the advisory lock (flock) on a file, as a conversion
// writing its output does, until the object goes. Test main thread only.
#pragma once

#include <string>

#include "ChildProcess.h"

class TLockHolder {
 public:
  // Returns once the child holds the lock on `path`, or has failed to take it.
  explicit TLockHolder(const std::string& path);
  // Ends the child, which releases the lock.
  ~TLockHolder();
  TLockHolder(const TLockHolder&) = delete;
  TLockHolder& operator=(const TLockHolder&) = delete;

  bool Holding() const { return FHolding; }

 private:
  TChildProcess FChild;
  bool FHolding = false;
};
