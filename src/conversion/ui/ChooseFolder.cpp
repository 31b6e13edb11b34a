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

QString ChooseFolder(QWidget* parent, const QString& name, const QString& caption,
                     const QString& startFolder) {
  if (CurrentChooser()) return CurrentChooser()(parent, name, caption, startFolder);
  // What QFileDialog::getExistingDirectory does, with a name the dialog can be found by.
  // The dialog accepts only a folder that exists and offers to make a new one.
  QFileDialog dialog(parent, caption, startFolder);
  dialog.setObjectName(name);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList folders = dialog.selectedFiles();
  return folders.isEmpty() ? QString() : folders.first();
}
