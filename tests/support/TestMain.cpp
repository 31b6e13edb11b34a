#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  // No sound card here: audio goes to SDL's dummy device, whoever starts the test.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
