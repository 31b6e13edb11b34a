#include <QFile>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/ApplicationWindows.h"
#include "app/MainForm.h"
#include "app/TerminationRequest.h"
#include "filelist/ui/FileListController.h"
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

// Every argument is a file or folder to add to the list (`lorvane FILE…`, as the launcher
// entry's %F gives them); the rest is driven through the windows.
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
    // Qt has taken its own options out of the arguments by now. The files are added once
    // the event loop runs, so that a close or a signal while they come in ends it.
    QStringList files;
    for (int i = 1; i < argc; ++i) files << QFile::decodeName(argv[i]);
    if (!files.isEmpty())
      QTimer::singleShot(0, &windows.MainForm(),
                         [&windows, files] { windows.MainForm().FileList().OpenFiles(files); });
    result = app.exec();
  }
  SetMessageSink(nullptr);
  return result;
}
