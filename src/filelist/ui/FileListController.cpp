#include "filelist/ui/FileListController.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTreeWidget>
#include <exception>
#include <string>
#include <vector>

#include "filelist/MeasureAudioFile.h"
#include "filelist/SupportedFiles.h"
#include "filelist/ui/SourceList.h"
#include "filelist/ui/WaitingDialog.h"
#include "util/Messages.h"
#include "util/TimeText.h"
#include "util/ui/FileNameText.h"

namespace {

constexpr int WaitingDelay = 500;

// A batch under the waiting dialog: it may show up after the delay, and it goes away
// when the batch ends, however it ends.
class TWaitingBatch {
 public:
  explicit TWaitingBatch(TWaitingDialog* dialog) : FDialog(dialog) {
    if (FDialog) FDialog->StartWaiting(WaitingDelay);
  }
  ~TWaitingBatch() {
    if (FDialog) FDialog->StopWaiting();
  }
  TWaitingBatch(const TWaitingBatch&) = delete;
  TWaitingBatch& operator=(const TWaitingBatch&) = delete;

 private:
  TWaitingDialog* FDialog;
};

QStringList OpenDialogFilterList() {
  QStringList filters;
  for (const TFileFilter& filter : OpenDialogFilters()) {
    QString patterns = QString::fromStdString(filter.Patterns);
    // Every file, also those without a dot in their name.
    if (patterns == "*.*") patterns = "*";
    // The dialog shows the name only; the patterns in the last parentheses select.
    filters << QString::fromStdString(filter.Name) + " (" + patterns.replace(';', ' ') + ")";
  }
  return filters;
}

}  // namespace

TFileListController::TFileListController(const TFileListWidgets& widgets)
    : TFileListWidgets(widgets) {
  SearchFiles1.OnFindFile = [this](TSearchFiles*, const std::string& name) {
    SearchFiles1FindFile(name);
  };
  SearchFiles1.OnProgress = [this](TSearchFiles*) { SearchFiles1Progress(); };
}

void TFileListController::BeginListUpdate() {
  if (FListUpdateCount++ == 0) lvSourceFile->setUpdatesEnabled(false);
}

void TFileListController::EndListUpdate() {
  if (FListUpdateCount > 0 && --FListUpdateCount == 0) lvSourceFile->setUpdatesEnabled(true);
}

void TFileListController::AddListItem(const QString& path, const QString& durationText,
                                      int64_t byteLength) {
  auto* item = new QTreeWidgetItem;
  item->setText(0, QString::number(lvSourceFile->topLevelItemCount() + 1));
  item->setText(1, path.mid(path.lastIndexOf('/') + 1));
  item->setText(2, durationText);
  item->setData(0, ItemPathRole, path);
  item->setData(0, ItemByteLengthRole, static_cast<qint64>(byteLength));
  lvSourceFile->addTopLevelItem(item);
}

void TFileListController::RenumberItems(int fromIndex) {
  const int count = lvSourceFile->topLevelItemCount();
  if (fromIndex < 0) fromIndex = 0;
  if (fromIndex >= count) return;
  TListUpdate update(*this);
  for (int i = fromIndex; i < count; ++i)
    lvSourceFile->topLevelItem(i)->setText(0, QString::number(i + 1));
}

void TFileListController::RemoveSelected() {
  QList<QTreeWidgetItem*> selected = lvSourceFile->selectedItems();
  if (selected.isEmpty()) {
    QTreeWidgetItem* focused = lvSourceFile->currentItem();
    if (!focused) return;
    focused->setSelected(true);
    selected = {focused};
  }
  TListUpdate update(*this);
  qDeleteAll(selected);
  RenumberItems(0);
}

void TFileListController::ClearList() {
  lvSourceFile->clear();
}

std::vector<TListedFile> TFileListController::Files() const {
  std::vector<TListedFile> files;
  files.reserve(static_cast<size_t>(lvSourceFile->topLevelItemCount()));
  for (int i = 0; i < lvSourceFile->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = lvSourceFile->topLevelItem(i);
    files.push_back({GetItemPath(item), GetItemByteLength(item), item->isSelected()});
  }
  return files;
}

void TFileListController::lvSourceFileInfoTip(const QTreeWidgetItem* item, QString& infoTip) const {
  if (!item || !item->data(0, ItemPathRole).isValid()) return;
  infoTip = GetItemPath(item);
  const QString damage = GetItemDamage(item);
  if (!damage.isEmpty()) infoTip += "\n" + damage;
}

void TFileListController::AddFile(const QString& path, bool quiet) {
  TAudioFileLength length;
  try {
    length = MeasureAudioFile(FileNameBytes(path));
  } catch (const std::exception& e) {
    if (!quiet)
      ShowWarning("Error occur while open file",
                  "Error occur while open file:\r\r" + path.toStdString() + "\r\r" + e.what());
    return;
  }
  AddListItem(path, QString::fromStdString(SecondsToTimeText(length.Seconds)), length.Bytes);
}

void TFileListController::AddFiles() {
  QFileDialog dialog(Window);
  dialog.setObjectName("OpenDialog1");
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setNameFilters(OpenDialogFilterList());
  if (dialog.exec() != QDialog::Accepted) return;
  const QStringList names = dialog.selectedFiles();
  {
    TListUpdate update(*this);
    for (const QString& name : names) AddFile(name, false);
  }
  SelectFirstRowIfNoneFocused();
}

void TFileListController::AddFolder() {
  QFileDialog dialog(Window, "Select folder to add music files (including sub folders)");
  dialog.setObjectName("BrowseForFolderDialog1");
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (dialog.exec() != QDialog::Accepted) return;
  const QStringList folders = dialog.selectedFiles();
  if (folders.isEmpty()) return;
  ScanFolder(folders.first());
  SelectFirstRowIfNoneFocused();
}

void TFileListController::SelectFirstRowIfNoneFocused() {
  if (lvSourceFile->currentItem() || lvSourceFile->topLevelItemCount() == 0) return;
  lvSourceFile->topLevelItem(0)->setSelected(true);
  for (int i = 0; i < lvSourceFile->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = lvSourceFile->topLevelItem(i);
    if (item->isSelected()) {
      lvSourceFile->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
      break;
    }
  }
  lvSourceFile->setFocus();
}

void TFileListController::ScanFolder(const QString& folder) {
  TWaitingBatch batch(FWaitingDialog);
  TListUpdate update(*this);
  RunSearch(folder);
}

void TFileListController::RunSearch(const QString& folder) {
  SearchFiles1.SetFileMasks(ScanFileMasks());
  SearchFiles1.SetIncludeSubDirs(true);
  SearchFiles1.SetRootDirectory(FileNameBytes(folder));
  SearchFiles1.Search();
}

void TFileListController::AddPaths(const QStringList& paths) {
  FStopAdding = false;
  TWaitingBatch batch(FWaitingDialog);
  TListUpdate update(*this);
  for (const QString& path : paths) {
    if (FStopAdding) break;
    if (QFileInfo(path).isDir()) {
      RunSearch(path);
    } else {
      if (FWaitingDialog) FWaitingDialog->ShowFileName(path);
      if (IsSupportedFile(FileNameBytes(path))) AddFile(path, false);
    }
  }
}

// Hiding the waiting dialog, in practice by its Abort button, ends the batch.
void TFileListController::SearchFiles1Progress() {
  QCoreApplication::processEvents();
  if (FWaitingDialog && !FWaitingDialog->IsWaiting()) {
    FStopAdding = true;
    SearchFiles1.Abort();
  }
  QCoreApplication::processEvents();
}

void TFileListController::SearchFiles1FindFile(const std::string& name) {
  QCoreApplication::processEvents();
  if (FWaitingDialog && !FWaitingDialog->IsWaiting()) {
    FStopAdding = true;
    SearchFiles1.Abort();
  }
  const QString path = FileNameText(name);
  if (FWaitingDialog) FWaitingDialog->ShowFileName(path);
  // The file at hand is added even when the batch was just aborted.
  AddFile(path, true);
}

// The restored list is one batch.
void TFileListController::AddStoredFiles(const std::vector<std::string>& paths) {
  TListUpdate update(*this);
  for (const std::string& path : paths) AddFile(FileNameText(path), true);
}

std::vector<std::string> TFileListController::StoredFiles() const {
  std::vector<std::string> files;
  files.reserve(static_cast<size_t>(lvSourceFile->topLevelItemCount()));
  for (int i = 0; i < lvSourceFile->topLevelItemCount(); ++i)
    files.push_back(FileNameBytes(GetItemPath(lvSourceFile->topLevelItem(i))));
  return files;
}
