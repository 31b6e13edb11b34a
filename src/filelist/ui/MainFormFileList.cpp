// The main window's source file list and every way of adding files to it.
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTreeWidget>
#include <exception>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "filelist/MeasureAudioFile.h"
#include "filelist/SupportedFiles.h"
#include "filelist/ui/WaitingDialog.h"
#include "util/Messages.h"
#include "util/TimeText.h"
#include "util/ui/FileNameText.h"

namespace {

// The same delay serves every batch, those of ScanFolder and of AddPaths alike.
constexpr int WaitingDelay = 500;

// A batch under the waiting dialog: it may show up after the delay, and it goes away
// when the batch ends, however it ends.
class TWaitingBatch {
 public:
  // A null dialog is allowed: the batch then does nothing, on start or at its end.
  explicit TWaitingBatch(TWaitingDialog* dialog) : FDialog(dialog) {
    if (FDialog) FDialog->StartWaiting(WaitingDelay);
  }
  // Runs on every way out of the batch's scope, early returns, breaks and exceptions included, so
  // each StartWaiting gets its StopWaiting.
  ~TWaitingBatch() {
    if (FDialog) FDialog->StopWaiting();
  }
  // A copy would call StopWaiting a second time for the one StartWaiting.
  TWaitingBatch(const TWaitingBatch&) = delete;
  TWaitingBatch& operator=(const TWaitingBatch&) = delete;

 private:
  TWaitingDialog* FDialog;
};

// Builds the dialog's filters as "Name (patterns)", with the semicolons between patterns turned
// into spaces: patterns "*.mp3;*.wav" named "Audio" become "Audio (*.mp3 *.wav)".
QStringList OpenDialogFilterList() {
  QStringList filters;
  for (const TFileFilter& filter : OpenDialogFilters) {
    QString patterns = QString::fromUtf8(filter.Patterns.data(), filter.Patterns.size());
    // Every file, also those without a dot in their name.
    if (patterns == "*.*") patterns = "*";
    // The dialog shows the name only; the patterns in the last parentheses select.
    filters << QString::fromUtf8(filter.Name.data(), filter.Name.size()) + " (" +
                   patterns.replace(';', ' ') + ")";
  }
  return filters;
}

}  // namespace

// Calls nest: only the first of a run turns the list's painting off.
void TMainForm::BeginListUpdate() {
  if (FListUpdateCount++ == 0) lvSourceFile->setUpdatesEnabled(false);
}

// Only the call that brings the count back to zero turns painting on again; an End with the count
// already at zero does nothing, so the count never goes negative.
void TMainForm::EndListUpdate() {
  if (FListUpdateCount > 0 && --FListUpdateCount == 0) lvSourceFile->setUpdatesEnabled(true);
}

// The number is the row count plus one, so it is right only because rows are appended at the end.
// The file column shows the part after the last '/', or the whole path when there is none, since
// lastIndexOf then gives -1 and mid(0) keeps everything.
void TMainForm::AddListItem(const QString& path, const QString& durationText, int64_t byteLength) {
  auto* item = new QTreeWidgetItem;
  item->setText(0, QString::number(lvSourceFile->topLevelItemCount() + 1));
  item->setText(1, path.mid(path.lastIndexOf('/') + 1));
  item->setText(2, durationText);
  item->setData(0, ItemPathRole, path);
  item->setData(0, ItemByteLengthRole, static_cast<qint64>(byteLength));
  lvSourceFile->addTopLevelItem(item);
}

// A negative start is taken as 0 and a start past the last row does nothing; otherwise every row
// from the start to the end is numbered again.
void TMainForm::RenumberItems(int fromIndex) {
  const int count = lvSourceFile->topLevelItemCount();
  if (fromIndex < 0) fromIndex = 0;
  if (fromIndex >= count) return;
  TListUpdate update(*this);
  for (int i = fromIndex; i < count; ++i)
    lvSourceFile->topLevelItem(i)->setText(0, QString::number(i + 1));
}

// With nothing selected, the focused row is removed instead, and with no focused row either,
// nothing happens. Deleting the items takes them out of the tree, so the numbers are then
// rewritten from the top.
void TMainForm::RemoveSelected() {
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

void TMainForm::ClearList() {
  lvSourceFile->clear();
}

// Empty for a null item and also for an item without a path, since an unset role converts to an
// empty string.
QString TMainForm::GetItemPath(const QTreeWidgetItem* item) {
  if (!item) return {};
  return item->data(0, ItemPathRole).toString();
}

int64_t TMainForm::GetItemByteLength(const QTreeWidgetItem* item) {
  if (!item) return 0;
  return item->data(0, ItemByteLengthRole).toLongLong();
}

// The tip is left as the caller passed it for a null item or an item without a path.
void TMainForm::lvSourceFileInfoTip(const QTreeWidgetItem* item, QString& infoTip) {
  if (item && item->data(0, ItemPathRole).isValid()) infoTip = GetItemPath(item);
}

void TMainForm::btnRemoveClick() {
  RemoveSelected();
}
void TMainForm::btnClearClick() {
  ClearList();
}
void TMainForm::btnAddFileClick() {
  AddFiles();
}
void TMainForm::miAddFileClick() {
  AddFiles();
}
void TMainForm::btnAddFolderClick() {
  AddFolder();
}
void TMainForm::AddFolder1Click() {
  AddFolder();
}
void TMainForm::DropTarget1DragDrop(const QStringList& paths) {
  AddPaths(paths);
}

// Only std::exception is caught. When measuring fails no row is added: with quiet false a warning
// names the path and the error, with quiet true the file is skipped silently.
void TMainForm::AddFile(const QString& path, bool quiet) {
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

// All chosen files are added within one list update, and each file that cannot be measured shows
// its own warning.
void TMainForm::AddFiles() {
  QFileDialog dialog(this);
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

// Only the first chosen folder is scanned, subfolders included.
void TMainForm::AddFolder() {
  QFileDialog dialog(this, "Select folder to add music files (including sub folders)");
  dialog.setObjectName("BrowseForFolderDialog1");
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (dialog.exec() != QDialog::Accepted) return;
  const QStringList folders = dialog.selectedFiles();
  if (folders.isEmpty()) return;
  ScanFolder(folders.first());
  SelectFirstRowIfNoneFocused();
}

// Does nothing when a row is already current or the list is empty. NoUpdate makes the row current
// without changing the selection just made.
void TMainForm::SelectFirstRowIfNoneFocused() {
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

// The batch is built before the list update and so ends after it: painting is back on before the
// waiting dialog stops.
void TMainForm::ScanFolder(const QString& folder) {
  TWaitingBatch batch(FWaitingDialog);
  TListUpdate update(*this);
  RunSearch(folder);
}

// The masks, the subfolder flag and the root are set again before every Search, so no setting
// carries over from an earlier search.
void TMainForm::RunSearch(const QString& folder) {
  std::vector<std::string> masks(std::begin(ScanFileMasks), std::end(ScanFileMasks));
  SearchFiles1.SetFileMasks(std::move(masks));
  SearchFiles1.SetIncludeSubDirs(true);
  SearchFiles1.SetRootDirectory(FileNameBytes(folder));
  SearchFiles1.Search();
}

// FStopAdding is cleared first and checked before each path, so once the progress handlers set it
// the remaining paths are skipped. Plain files are added only when supported and warn when they
// fail; files found in folders are added quietly.
void TMainForm::AddPaths(const QStringList& paths) {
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
void TMainForm::SearchFiles1Progress() {
  // Handling events first lets a click on the dialog be processed, so a hidden dialog is seen
  // here.
  QCoreApplication::processEvents();
  if (FWaitingDialog && !FWaitingDialog->IsWaiting()) {
    FStopAdding = true;
    SearchFiles1.Abort();
  }
  QCoreApplication::processEvents();
}

void TMainForm::SearchFiles1FindFile(const std::string& name) {
  QCoreApplication::processEvents();
  if (FWaitingDialog && !FWaitingDialog->IsWaiting()) {
    FStopAdding = true;
    SearchFiles1.Abort();
  }
  // The search reports names as file name bytes; FileNameText turns them back into a QString path.
  const QString path = FileNameText(name);
  if (FWaitingDialog) FWaitingDialog->ShowFileName(path);
  // The file at hand is added even when the batch was just aborted.
  AddFile(path, true);
}
