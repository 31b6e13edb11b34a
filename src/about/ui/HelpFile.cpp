/*
 * Locates the manual from the program's folder and opens it. The file's existence is checked
 * before it is handed to OpenUrl, whose failure callback adds the no-viewer note to the same
 * message.
 */
#include "about/ui/HelpFile.h"

#include <QCoreApplication>
#include <QString>
#include <QUrl>
#include <filesystem>

#include "about/FindHelpFile.h"
#include "util/Messages.h"
#include "util/ui/OpenUrl.h"

std::string HelpFilePath() {
  return FindHelpFile(QCoreApplication::applicationDirPath().toStdString());
}

void OpenHelpFile(const std::string& path) {
  const std::string failed = "Open \"" + path + "\" failed.";
  // A missing manual is found here, whatever opener is in use.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    ShowInfo(ApplicationTitle, failed);
    return;
  }
  // The callback holds its own copy of the message.
  OpenUrl(QUrl::fromLocalFile(QString::fromStdString(path)), [failed](TOpenFailure why) {
    ShowInfo(ApplicationTitle,
             why == TOpenFailure::ofMissing
                 ? failed
                 : failed + "\nNo web browser or other program was found to show it.");
  });
}
