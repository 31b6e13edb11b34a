// How many things run at once: the machine's cores and what the jobs setting asks for,
// shared by the options dialog and the conversion runs. Any thread (pure functions).
#pragma once

#include <algorithm>
#include <cstdint>
#include <thread>

// The number of cores, at least 1.
inline int CoreCount() {
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// The workers a run gets for the setting `jobs`: 0 or less means one per core.
inline int WorkersFor(int32_t jobs) {
  return jobs > 0 ? jobs : CoreCount();
}
