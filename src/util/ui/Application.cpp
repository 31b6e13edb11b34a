#include "util/ui/Application.h"

#include <exception>

#include "util/Messages.h"
#include "util/ui/LorvaneIcon.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName("lorvane");
  // Every window, the About box's picture included, shows the program's icon; the
  // desktop file name lets Wayland compositors match the windows to the launcher.
  setWindowIcon(LorvaneIcon());
  setDesktopFileName("lorvane");
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowErrorBox(e.what());
  } catch (...) {
    ShowErrorBox("Unknown error");
  }
  return false;
}
