#include "filelist/ui/FileListController.h"

#include <malloc.h>

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QSignalBlocker>
#include <QToolTip>
#include <QTreeView>
#include <algorithm>
#include <chrono>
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

// How long the scan's caller waits for found files at a time while the waiting dialog's
// delay runs and input is held back.
constexpr std::chrono::milliseconds InputHeldSlice(10);

// The running scan ends with the call that waits for it, however that call ends.
class TScanEnd {
 public:
  explicit TScanEnd(std::unique_ptr<TFolderScan>& scan) : FScan(scan) {}
  ~TScanEnd() { FScan.reset(); }
  TScanEnd(const TScanEnd&) = delete;
  TScanEnd& operator=(const TScanEnd&) = delete;

 private:
  std::unique_ptr<TFolderScan>& FScan;
};

// While a scan runs the waiting dialog, once shown, keeps the window from input.
class TBlockingDialog {
 public:
  explicit TBlockingDialog(TWaitingDialog* dialog) : FDialog(dialog) {
    if (FDialog) FDialog->SetBlocking(true);
  }
  ~TBlockingDialog() {
    if (FDialog) FDialog->SetBlocking(false);
  }
  TBlockingDialog(const TBlockingDialog&) = delete;
  TBlockingDialog& operator=(const TBlockingDialog&) = delete;

 private:
  QPointer<TWaitingDialog> FDialog;
};

// Closing the window while a scan runs, by its close box, Alt+F4 or a termination signal:
// the scan ends before the window's own close handling stores the list.
class TScanCloseWatch : public QObject {
 public:
  TScanCloseWatch(QWidget* window, std::function<void()> onClose)
      : FWindow(window), FOnClose(std::move(onClose)) {
    if (FWindow) FWindow->installEventFilter(this);
  }
  ~TScanCloseWatch() override {
    if (FWindow) FWindow->removeEventFilter(this);
  }
  TScanCloseWatch(const TScanCloseWatch&) = delete;
  TScanCloseWatch& operator=(const TScanCloseWatch&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == FWindow && event->type() == QEvent::Close) FOnClose();
    return false;
  }

 private:
  QPointer<QWidget> FWindow;
  std::function<void()> FOnClose;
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

  const auto wire = [this](auto* sender, auto signal, void (TFileListController::*handler)()) {
    if (sender)
      QObject::connect(sender, signal, &FContext, [this, handler] { (this->*handler)(); });
  };
  wire(btnAddFile, &QAbstractButton::clicked, &TFileListController::btnAddFileClick);
  wire(btnAddFolder, &QAbstractButton::clicked, &TFileListController::btnAddFolderClick);
  wire(btnRemove, &QAbstractButton::clicked, &TFileListController::btnRemoveClick);
  wire(btnClear, &QAbstractButton::clicked, &TFileListController::btnClearClick);
  wire(miAddFile, &QAction::triggered, &TFileListController::miAddFileClick);
  wire(AddFolder1, &QAction::triggered, &TFileListController::AddFolder1Click);
  wire(N3, &QAction::triggered, &TFileListController::btnRemoveClick);
  wire(ClearC1, &QAction::triggered, &TFileListController::btnClearClick);
  wire(pmiRemove1, &QAction::triggered, &TFileListController::btnRemoveClick);
  wire(pmiClear1, &QAction::triggered, &TFileListController::btnClearClick);
}

void TFileListController::btnRemoveClick() {
  RemoveSelected();
}

void TFileListController::btnClearClick() {
  ClearList();
}

void TFileListController::btnAddFileClick() {
  AddFiles();
}

void TFileListController::miAddFileClick() {
  AddFiles();
}

void TFileListController::btnAddFolderClick() {
  AddFolder();
}

void TFileListController::AddFolder1Click() {
  AddFolder();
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
  if (SourceList->Focused() >= 0 || SourceList->FocusSomeRow() < 0) return;
  lvSourceFile->setFocus();
}

void TFileListController::ScanFolder(const QString& folder) {
  TWaitingBatch batch(FWaitingDialog);
  TListUpdate update(*this);
  RunSearch(folder);
}

// The caller of a scan waits for its end here, in an event loop of its own: the waiting
// dialog, once it shows, keeps the window from input, and what comes in
// before it shows waits until the scan has ended. Closing the window is no input: it
// stops the scan first (TScanCloseWatch).
void TFileListController::RunSearch(const QString& folder) {
  // A second search while one runs returns at once.
  if (SearchFiles1) return;
  FScanEnded = false;
  // The collation is the default locale's, which only this thread may read.
  const std::string locale = QLocale().collation().name().toStdString();
  SearchFiles1 =
      std::make_unique<TFolderScan>(FileNameBytes(folder), ScanFileMasks(), locale, [this] {
        QMetaObject::invokeMethod(
            &FContext, [this] { SearchFiles1Progress(); }, Qt::QueuedConnection);
      });
  TScanEnd end(SearchFiles1);
  TBlockingDialog blocking(FWaitingDialog);
  TScanCloseWatch closeWatch(Window, [this] { StopScan(); });
  while (!FScanEnded) {
    if (FWaitingDialog && FWaitingDialog->IsWaiting() && !FWaitingDialog->isVisible()) {
      // The dialog's delay: every event but input is handled, and the files found come
      // in between.
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      SearchFiles1->WaitForFound(InputHeldSlice);
      SearchFiles1Progress();
    } else {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Hiding the waiting dialog, in practice by its Abort button, ends the batch.
    if (!FScanEnded && FWaitingDialog && !FWaitingDialog->IsWaiting()) {
      FStopAdding = true;
      SearchFiles1->Stop();
    }
  }
}

void TFileListController::StopScan() {
  if (!SearchFiles1 || FScanEnded) return;
  FStopAdding = true;
  SearchFiles1->Finish();
  SearchFiles1Progress();
}

void TFileListController::OpenFiles(const QStringList& paths) {
  QStringList absolute;
  for (const QString& path : paths) absolute << QFileInfo(path).absoluteFilePath();
  const int first = SourceList->Count();
  AddPaths(absolute);
  if (SourceList->Count() <= first) return;
  SourceList->SelectOnly(first);
}

void TFileListController::AddPaths(const QStringList& paths) {
  // A drop can come while a scan runs, before its dialog blocks the window: a batch inside
  // the scan's would mix its rows in and, ending, end the scan too.
  if (IsScanning()) return;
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

// The files found come in a batch at a time, in the order found; the last one names the
// scan's place in the waiting dialog.
void TFileListController::SearchFiles1Progress() {
  if (!SearchFiles1 || FScanEnded) return;
  bool ended = false;
  const std::vector<TFolderScan::TFound> found = SearchFiles1->Take(ended);
  for (const TFolderScan::TFound& file : found) SearchFiles1FindFile(file);
  if (FWaitingDialog && !found.empty())
    FWaitingDialog->ShowFileName(FileNameText(found.back().Path));
  FScanEnded = ended;
}

// The scan measured the file already; one that did not open never comes here.
void TFileListController::SearchFiles1FindFile(const TFolderScan::TFound& found) {
  SourceList->AppendMeasured(found.Path, found.Length.Seconds, found.Length.Bytes);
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

// The names of tens of thousands of rows are not copied at once, only a chunk's: the
// process of a long list stays small while it is measured.
constexpr size_t MeasureChunk = 2048;

void TFileListController::StartMeasuring(int64_t afterKey) {
  StopMeasuring();
  TLengthMeasurer::TJobs jobs;
  for (const TListRow& row : SourceList->Rows()) {
    if (row.Key <= afterKey || !row.Waiting()) continue;
    jobs.Add(row.Key, row.Path);
    FMeasuredUpTo = row.Key;
    if (jobs.Size() == MeasureChunk) break;
  }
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
  // A measuring stopped (at close) is not taken up again; keys only grow, so the chunks
  // come to an end.
  if (last && generation == FMeasureGeneration && FMeasurer) {
    FMeasurer.reset();
    StartMeasuring(FMeasuredUpTo);
  }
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
