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
  // The desktop's opener starts its helper whether or not the file is there, so a
  // missing manual is found here.
  std::error_code error;
  const bool opened = std::filesystem::is_regular_file(path, error) &&
                      OpenUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
  if (!opened) ShowInfo(ApplicationTitle, "Open \"" + path + "\" failed.");
}
