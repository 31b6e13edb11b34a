// Turns SIGTERM, SIGINT and SIGHUP into a close of the main window on the UI thread, so a
// program ended by the system (logout, shutdown, kill) stores its settings and its list
// like one closed by the user; a conversion run going on is aborted rather than stopped
// (TMainForm::EndBySignal). UI thread only, but for the signal handler itself.
#pragma once

#include <QObject>
#include <QPointer>

class QSocketNotifier;
class TMainForm;

class TTerminationRequest : public QObject {
  Q_OBJECT

 public:
  // Catches the signals from now on (unblocking them, should the parent have blocked
  // them); a signal that comes before the event loop runs is served as soon as any event
  // loop runs, a message box's included.
  TTerminationRequest();
  ~TTerminationRequest() override;
  TTerminationRequest(const TTerminationRequest&) = delete;
  TTerminationRequest& operator=(const TTerminationRequest&) = delete;

  // The window a signal ends. A signal that came while there was none yet (during the
  // start-up, say while its error box was showing) ends it as soon as the event loop
  // runs.
  void SetWindow(TMainForm* window);

 private:
  void Serve();

  QSocketNotifier* FNotifier = nullptr;
  QPointer<TMainForm> FWindow;
  int FPendingSignal = 0;
};
