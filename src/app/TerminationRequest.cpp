#include "app/TerminationRequest.h"

#include <fcntl.h>
#include <unistd.h>

#include <signal.h>
#include <QApplication>
#include <QDialog>
#include <QMetaObject>
#include <QSocketNotifier>
#include <array>
#include <csignal>

#include "app/MainForm.h"

namespace {

// A signal handler may only write to a descriptor: the one static piece of state it
// needs, the pipe that carries the signal's number to the event loop.
int SignalPipe[2] = {-1, -1};

constexpr std::array<int, 3> Signals = {SIGTERM, SIGINT, SIGHUP};

void OnSignal(int signal) {
  const auto byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t n = write(SignalPipe[1], &byte, 1);
}

}  // namespace

TTerminationRequest::TTerminationRequest() {
  if (pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigset_t handled;
  sigemptyset(&handled);
  for (int s : Signals) {
    sigaction(s, &action, nullptr);
    sigaddset(&handled, s);
  }
  pthread_sigmask(SIG_UNBLOCK, &handled, nullptr);
  FNotifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, &TTerminationRequest::Serve);
}

TTerminationRequest::~TTerminationRequest() {
  if (SignalPipe[0] < 0) return;
  for (int s : Signals) std::signal(s, SIG_DFL);
  delete FNotifier;
  close(SignalPipe[0]);
  close(SignalPipe[1]);
  SignalPipe[0] = SignalPipe[1] = -1;
}

void TTerminationRequest::Serve() {
  // The first signal names the end; more of them change nothing.
  int signal = 0;
  unsigned char bytes[16];
  for (ssize_t n = 0; (n = read(SignalPipe[0], bytes, sizeof bytes)) > 0;)
    if (signal == 0) signal = bytes[0];
  if (signal == 0) return;
  // The window's own close handling stores the settings.
  if (FWindow) {
    FWindow->EndBySignal(signal);
    return;
  }
  // No window yet: the start-up is still running, perhaps inside a message box of its own
  // (quitting is no use there, since the main event loop has not begun and would start
  // afresh). The box is closed as if answered, and the window once it is there.
  if (FPendingSignal == 0) FPendingSignal = signal;
  if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) box->reject();
}

void TTerminationRequest::SetWindow(TMainForm* window) {
  FWindow = window;
  if (FPendingSignal != 0 && window)
    QMetaObject::invokeMethod(
        window,
        [window = FWindow, signal = FPendingSignal] {
          if (window) window->EndBySignal(signal);
        },
        Qt::QueuedConnection);
}
