#include <gtest/gtest.h>

#include <cstdlib>

#include "support/TempDir.h"
#include "util/ui/Application.h"

int main(int argc, char** argv) {
  // Windows are made offscreen and sound goes nowhere, whoever starts the test.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  // A main window restores and stores the settings file: never the user's own.
  const TTempDir configHome;
  setenv("XDG_CONFIG_HOME", configHome.Path().c_str(), 1);
  // And each file's practice: never the user's own database either.
  const TTempDir dataHome;
  setenv("XDG_DATA_HOME", dataHome.Path().c_str(), 1);
  testing::InitGoogleTest(&argc, argv);
  TApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
