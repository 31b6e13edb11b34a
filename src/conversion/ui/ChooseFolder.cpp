#include "conversion/ui/ChooseFolder.h"

#include <QFileDialog>
#include <utility>

namespace {

// The one seam; empty means the toolkit's dialog.
TFolderChooser& CurrentChooser() {
  static TFolderChooser chooser;
  return chooser;
}

}  // namespace

TFolderChooser SetFolderChooser(TFolderChooser chooser) {
  return std::exchange(CurrentChooser(), std::move(chooser));
}

QString ChooseFolder(QWidget* parent, const QString& caption, const QString& startFolder) {
  if (CurrentChooser()) return CurrentChooser()(parent, caption, startFolder);
  // The dialog accepts only a folder that exists and offers to make a new one.
  return QFileDialog::getExistingDirectory(parent, caption, startFolder);
}
