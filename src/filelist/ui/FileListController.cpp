#include "filelist/ui/FileListController.h"

#include <malloc.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHelpEvent>
#include <QMenu>
#include <QToolTip>
#include <QTreeView>
#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "filelist/MeasureAudioFile.h"
#include "filelist/SupportedFiles.h"
#include "filelist/ui/DropTarget.h"
#include "filelist/ui/SourceListModel.h"
#include "filelist/ui/WaitingDialog.h"
#include "util/Messages.h"
#include "util/RegularFile.h"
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

// The view's tips, which tell more than its model's tip of a cell: a row's whole tip, and
// the list's own hint beside the rows.
class TListTips : public QObject {
 public:
  TListTips(QTreeView* view, std::function<void(int, QString&)> infoTip, QObject* parent)
      : QObject(parent), FView(view), FInfoTip(std::move(infoTip)) {
    view->viewport()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::ToolTip) return false;
    const auto* help = static_cast<QHelpEvent*>(event);
    QString tip = FView->toolTip();
    FInfoTip(FView->indexAt(help->pos()).row(), tip);
    QToolTip::showText(help->globalPos(), tip, FView->viewport());
    return true;
  }

 private:
  QTreeView* FView;
  std::function<void(int, QString&)> FInfoTip;
};

}  // namespace

TFileListController::TFileListController(const TFileListWidgets& widgets)
    : TFileListWidgets(widgets) {
  SearchFiles1.OnFindFile = [this](TSearchFiles*, const std::string& name) {
    SearchFiles1FindFile(name);
  };
  SearchFiles1.OnProgress = [this](TSearchFiles*) { SearchFiles1Progress(); };
  SourceList->AddObserver(this);
  new TListTips(
      lvSourceFile, [this](int row, QString& tip) { lvSourceFileInfoTip(row, tip); }, &FContext);
  if (DropTarget1)
    QObject::connect(DropTarget1, &TDropTarget::DragDrop, &FContext,
                     [this](const QStringList& paths) { DropTarget1DragDrop(paths); });
  if (PopupMenu1)
    QObject::connect(lvSourceFile, &QWidget::customContextMenuRequested, &FContext,
                     [this](const QPoint& pos) {
                       PopupMenu1->popup(lvSourceFile->viewport()->mapToGlobal(pos));
                     });
  ShowFolderColumnWhenNeeded();
}

TFileListController::~TFileListController() {
  StopMeasuring();
  if (SourceList) SourceList->RemoveObserver(this);
}

void TFileListController::RowsInserted(int, int) {
  RowCountChanged();
}

void TFileListController::RowsRemoved(int, int) {
  RowCountChanged();
}

void TFileListController::ListGone() {
  StopMeasuring();
  SourceList = nullptr;
}

void TFileListController::DropTarget1DragDrop(const QStringList& paths) {
  AddPaths(paths);
}

void TFileListController::BeginListUpdate() {
  if (FListUpdateCount++ == 0) lvSourceFile->setUpdatesEnabled(false);
}

void TFileListController::EndListUpdate() {
  if (FListUpdateCount > 0 && --FListUpdateCount == 0) {
    if (FRowsChangedInBatch) ShowFolderColumnWhenNeeded();
    lvSourceFile->setUpdatesEnabled(true);
  }
}

void TFileListController::RowCountChanged() {
  if (FListUpdateCount > 0)
    FRowsChangedInBatch = true;
  else
    ShowFolderColumnWhenNeeded();
}

void TFileListController::ShowFolderColumnWhenNeeded() {
  FRowsChangedInBatch = false;
  if (!SourceList) return;
  const bool manyFolders = ListHasManyFolders(*SourceList);
  if (lvSourceFile->isColumnHidden(FolderColumn) == manyFolders)
    lvSourceFile->setColumnHidden(FolderColumn, !manyFolders);
}

void TFileListController::RemoveSelected() {
  TListUpdate update(*this);
  SourceList->RemoveSelected();
}

void TFileListController::ClearList() {
  StopMeasuring();
  TListUpdate update(*this);
  SourceList->Clear();
}

void TFileListController::lvSourceFileInfoTip(int row, QString& infoTip) const {
  if (row >= 0 && row < SourceList->Count()) infoTip = FileNameText(RowTip(SourceList->Row(row)));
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
  SourceList->AppendMeasured(FileNameBytes(path), length.Seconds, length.Bytes);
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
  if (SourceList->Focused() >= 0 || SourceList->Empty()) return;
  SourceList->SetSelected(0, true);
  SourceList->SetFocused(SourceList->SelectedRows().front());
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

// The restored list shows at once; opening thousands of files would keep the window away
// for minutes. A file that is not there may be on a drive not mounted yet: its row stays,
// greyed, so the list is whole again when the drive is back.
void TFileListController::AddStoredFiles(std::vector<std::string> paths) {
  std::vector<TListRow> rows;
  rows.reserve(paths.size());
  for (std::string& path : paths) {
    if (path.empty()) continue;
    rows.emplace_back().Path = std::move(path);
  }
  paths = {};
  {
    TListUpdate update(*this);
    SourceList->Append(std::move(rows));
  }
  StartMeasuring();
  // Reading the stored list took copies of every name on the way (the settings' text, the
  // list as read) that are gone now; their pages go back before the window shows.
  malloc_trim(0);
}

void TFileListController::StartMeasuring() {
  StopMeasuring();
  TLengthMeasurer::TJobs jobs;
  for (const TListRow& row : SourceList->Rows())
    if (row.Waiting()) jobs.Add(row.Key, row.Path);
  if (jobs.Empty()) return;
  jobs.Fit();
  const int generation = ++FMeasureGeneration;
  FMeasurer = std::make_unique<TLengthMeasurer>(
      std::move(jobs),
      [this, generation](std::vector<TLengthMeasurer::TResult> results, bool last) {
        QMetaObject::invokeMethod(
            &FContext,
            [this, generation, results = std::move(results), last] {
              ApplyLengths(generation, results, last);
            },
            Qt::QueuedConnection);
      });
}

void TFileListController::StopMeasuring() {
  FMeasurer.reset();
}

// Results that come after their row was removed, or after it was measured on demand,
// find nothing to do.
void TFileListController::ApplyLengths(int generation,
                                       const std::vector<TLengthMeasurer::TResult>& results,
                                       bool last) {
  if (!SourceList) return;
  std::vector<int> failed;
  // Every change of a row would have the view look for the row and measure the rows
  // again: with tens of thousands of rows that is what keeps the window busy. The batch
  // tells the view once.
  {
    TChangeBatch batch(*SourceList);
    for (const TLengthMeasurer::TResult& result : results) {
      const int row = FindRow(result.Row);
      if (row < 0 || !SourceList->Row(row).Waiting()) continue;
      switch (result.Outcome) {
        case TLengthMeasurer::TOutcome::moMeasured:
          SourceList->SetMeasured(row, result.Length.Seconds, result.Length.Bytes);
          break;
        case TLengthMeasurer::TOutcome::moNotFound:
          SourceList->SetUnusable(row, "not found");
          break;
        case TLengthMeasurer::TOutcome::moFailed:
          failed.push_back(row);
          break;
      }
    }
  }
  if (!failed.empty()) {
    TListUpdate update(*this);
    SourceList->Remove(std::move(failed));
  }
  if (last && generation == FMeasureGeneration) FMeasurer.reset();
}

// Results come in list order: keys grow down the list.
int TFileListController::FindRow(int64_t key) {
  return SourceList->IndexOfKey(key);
}

void TFileListController::AddMissingItem(const std::string& path) {
  SourceList->AppendUnusable(path, "not found");
}

void TFileListController::RecheckFiles() {
  TChangeBatch batch(*SourceList);
  for (int row = 0; row < SourceList->Count(); ++row) RecheckRow(*SourceList, row);
}

std::vector<std::string> TFileListController::StoredFiles() const {
  std::vector<std::string> files;
  files.reserve(SourceList->Rows().size());
  for (const TListRow& row : SourceList->Rows()) files.push_back(row.Path);
  return files;
}
