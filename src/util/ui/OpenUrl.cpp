#include "util/ui/OpenUrl.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <utility>

#include "util/Messages.h"

namespace {

// The one seam, like the message boxes'; empty means the desktop's handler.
TUrlOpener& CurrentOpener() {
  static TUrlOpener opener;
  return opener;
}

// xdg-open's exit status for a file or URL that does not exist.
constexpr int XdgOpenMissing = 2;

// The desktop's own opener, xdg-open, is run as a program of its own so that its verdict
// can be heard: when the desktop has no program for the URL it ends with a failure
// status, which the toolkit's opener would never report. It ends at once on success on
// most desktops; on a bare one it runs the program it starts until that ends, so its end
// is waited for without blocking, and its output goes nowhere, so that nothing the
// started program writes depends on this one.
bool StartXdgOpen(const QString& xdgOpen, const QUrl& url, const TOpenFailed& onFailure) {
  // Owned by the application: it lives as long as the opener runs, and an opener still
  // running at exit is ended, while the program it started stays.
  auto* process = new QProcess(QCoreApplication::instance());
  process->setProgram(xdgOpen);
  process->setArguments({url.isLocalFile() ? QFileInfo(url.toLocalFile()).absoluteFilePath()
                                           : url.toString(QUrl::FullyEncoded)});
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  QObject::connect(process, &QProcess::finished, process,
                   [process, onFailure](int exitCode, QProcess::ExitStatus status) {
                     process->deleteLater();
                     if (status == QProcess::NormalExit && exitCode == 0) return;
                     onFailure(status == QProcess::NormalExit && exitCode == XdgOpenMissing
                                   ? TOpenFailure::ofMissing
                                   : TOpenFailure::ofNoProgram);
                   });
  QObject::connect(process, &QProcess::errorOccurred, process,
                   [process, onFailure](QProcess::ProcessError error) {
                     // Other errors come before a finished signal, which reports them.
                     if (error != QProcess::FailedToStart) return;
                     process->deleteLater();
                     onFailure(TOpenFailure::ofNoProgram);
                   });
  process->start();
  return true;
}

bool DesktopOpen(const QUrl& url, const TOpenFailed& onFailure) {
  if (url.isEmpty()) {
    onFailure(TOpenFailure::ofMissing);
    return false;
  }
  if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) {
    onFailure(TOpenFailure::ofMissing);
    return false;
  }
  const QString xdgOpen = QStandardPaths::findExecutable("xdg-open");
  if (!xdgOpen.isEmpty()) return StartXdgOpen(xdgOpen, url, onFailure);
  // Without it the toolkit tries what else it knows of (a browser named in $BROWSER, a
  // desktop portal), and says whether it found one.
  if (QDesktopServices::openUrl(url)) return true;
  onFailure(TOpenFailure::ofNoProgram);
  return false;
}

QString Shown(const QUrl& url) {
  return url.isLocalFile() ? url.toLocalFile() : url.toDisplayString();
}

}  // namespace

TUrlOpener SetUrlOpener(TUrlOpener opener) {
  return std::exchange(CurrentOpener(), std::move(opener));
}

bool OpenUrl(const QUrl& url, TOpenFailed onFailure) {
  if (!onFailure)
    onFailure = [url](TOpenFailure why) {
      ShowWarning(ApplicationTitle, OpenFailureText(url, why));
    };
  if (!CurrentOpener()) return DesktopOpen(url, onFailure);
  if (CurrentOpener()(url)) return true;
  onFailure(TOpenFailure::ofNoProgram);
  return false;
}

std::string OpenFailureText(const QUrl& url, TOpenFailure why) {
  if (url.isEmpty()) return "Cannot open: no folder or address was given.";
  const std::string shown = Shown(url).toStdString();
  const QString scheme = url.scheme().toLower();
  if (scheme == "mailto")
    return "Cannot write to " + url.path().toStdString() + ": no e-mail program was found.";
  if (url.isLocalFile()) {
    if (why == TOpenFailure::ofMissing) return "Cannot open \"" + shown + "\": it does not exist.";
    if (QFileInfo(url.toLocalFile()).isDir())
      return "Cannot open the folder \"" + shown + "\": no file manager was found.";
    return "Cannot open \"" + shown + "\": no program was found to show it.";
  }
  if (scheme == "http" || scheme == "https")
    return "Cannot open the web page " + shown + ": no web browser was found.";
  return "Cannot open " + shown + ": no program was found for it.";
}
