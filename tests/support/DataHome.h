// The user's data folder (XDG_DATA_HOME, where each file's practice is kept) pointed at a
// fresh folder for the life of the object, and back afterwards: a test's practice is its
// own, whatever the tests before it played. UI thread only (it changes the environment).
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "support/TempDir.h"

class TOwnDataHome {
 public:
  TOwnDataHome() {
    if (const char* old = std::getenv("XDG_DATA_HOME")) FOld = old;
    setenv("XDG_DATA_HOME", FDir.Path().c_str(), 1);
  }
  ~TOwnDataHome() {
    if (FOld)
      setenv("XDG_DATA_HOME", FOld->c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }
  TOwnDataHome(const TOwnDataHome&) = delete;
  TOwnDataHome& operator=(const TOwnDataHome&) = delete;

  const TTempDir& Dir() const { return FDir; }

 private:
  TTempDir FDir;
  std::optional<std::string> FOld;
};
