// How many files a conversion run converts at once, for the options dialog, the window's
// runs and the command line alike. Any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <thread>

// The number of cores, at least 1.
inline int CoreCount() {
  return std::max(1u, std::thread::hardware_concurrency());
}

// The workers a run gets for the setting `jobs`: 0 or less means one per core.
inline int WorkersFor(int32_t jobs) {
  return jobs > 0 ? jobs : CoreCount();
}
