/*
 * Installs OnSignal for SIGINT, SIGTERM and SIGHUP while a TStopSignals lives, keeping the first
 * signal caught in the flag Flag() returns; the destructor restores the saved dispositions.
 */
#include "conversion/cli/StopSignals.h"

#include <array>

namespace {

constexpr std::array<int, 3> Signals = {SIGINT, SIGTERM, SIGHUP};

// A handler can only reach static state: the one flag it sets.
volatile std::sig_atomic_t CaughtSignal = 0;

std::array<struct sigaction, Signals.size()> Previous{};

void OnSignal(int signal) {
  // Only the first signal is kept, so a later signal of another kind does not change the number
  // reported.
  if (CaughtSignal == 0) CaughtSignal = signal;
}

}  // namespace

TStopSignals::TStopSignals() {
  CaughtSignal = 0;
  for (size_t i = 0; i < Signals.size(); ++i) {
    sigaction(Signals[i], nullptr, &Previous[i]);
    if (Previous[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND restores the default after one delivery, so a second signal of that kind ends
    // the program.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(Signals[i], &action, nullptr);
  }
}

TStopSignals::~TStopSignals() {
  for (size_t i = 0; i < Signals.size(); ++i) sigaction(Signals[i], &Previous[i], nullptr);
}

const volatile std::sig_atomic_t* TStopSignals::Flag() const {
  return &CaughtSignal;
}
