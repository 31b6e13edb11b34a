// Turns SIGTERM, SIGINT and SIGHUP into a close of the main window on the UI thread, so a
// program ended by the system (logout, shutdown, kill) stores its settings and its list
// like one closed by the user. UI thread only, but for the signal handler itself.
#pragma once

#include <QObject>
#include <QPointer>

class QSocketNotifier;
class QWidget;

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

  // The window a signal closes. A signal that came while there was none yet (during the
  // start-up, say while its error box was showing) closes it as soon as the event loop
  // runs.
  void SetWindow(QWidget* window);

 private:
  void Serve();

  QSocketNotifier* FNotifier = nullptr;
  QPointer<QWidget> FWindow;
  bool FPending = false;
};
