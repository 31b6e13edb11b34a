// The application object: an exception that escapes an event handler ends in the
// application's standard error box, and the event loop goes on. UI thread only.
#pragma once

#include <QApplication>

class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};
