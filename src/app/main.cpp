#include <cstdio>
#include <cstdlib>

#include "app/ApplicationWindows.h"
#include "app/MainForm.h"
#include "app/TerminationRequest.h"
#include "util/Messages.h"
#include "util/ui/Application.h"
#include "util/ui/QtMessageSink.h"

namespace {

// Without a display and no platform chosen, Qt aborts with a message few understand.
bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

// The program reads no arguments; it is driven through its windows.
int main(int argc, char** argv) {
  if (!HasDisplay()) {
    std::fprintf(
        stderr,
        "lorvane: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
        "Start it from a desktop session, or under a virtual display: xvfb-run -a lorvane\n");
    return 1;
  }
  // The program's own title is the main window's caption "Lorvane". No application
  // display name is set: under X11 Qt would append it to every caption ("Converting —
  // Lorvane"), and the captions of the windows and boxes are the program's own texts.
  TApplication app(argc, argv);
  TTerminationRequest termination;
  TQtMessageSink messageBoxes;
  SetMessageSink(&messageBoxes);
  int result = 0;
  {
    TApplicationWindows windows;
    windows.MainForm().show();
    termination.SetWindow(&windows.MainForm());
    result = app.exec();
  }
  SetMessageSink(nullptr);
  return result;
}
