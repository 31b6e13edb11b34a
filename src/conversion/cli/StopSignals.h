// SIGINT, SIGTERM and SIGHUP as a request to stop, so the converter can end its current
// file in order (its partial output removed) instead of dying in the middle of it.
// A signal the program was started with ignored (as under nohup) stays ignored; a second
// signal of the same kind ends the program at once. Main thread only, but for the
// handler itself.
#pragma once

#include <csignal>

class TStopSignals {
 public:
  TStopSignals();
  // Puts the signals back as they were.
  ~TStopSignals();
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  // The number of the first signal caught, 0 while none was.
  const volatile std::sig_atomic_t* Flag() const;
};
