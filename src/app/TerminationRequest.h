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
  // Catches the signals from now on; a signal that comes before the event loop runs is
  // served as soon as it does.
  TTerminationRequest();
  ~TTerminationRequest() override;
  TTerminationRequest(const TTerminationRequest&) = delete;
  TTerminationRequest& operator=(const TTerminationRequest&) = delete;

  // The window a signal closes.
  void SetWindow(QWidget* window) { FWindow = window; }

 private:
  void Serve();

  QSocketNotifier* FNotifier = nullptr;
  QPointer<QWidget> FWindow;
};
