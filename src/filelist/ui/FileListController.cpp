#include "filelist/ui/FileListController.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "filelist/MeasureAudioFile.h"
#include "filelist/SupportedFiles.h"
#include "filelist/ui/SourceList.h"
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

}  // namespace

TFileListController::TFileListController(const TFileListWidgets& widgets)
    : TFileListWidgets(widgets) {
  const QAbstractItemModel* model = lvSourceFile->model();
  QObject::connect(model, &QAbstractItemModel::rowsInserted, &FContext, [this] { RowsChanged(); });
  QObject::connect(model, &QAbstractItemModel::rowsRemoved, &FContext, [this] { RowsChanged(); });
  QObject::connect(model, &QAbstractItemModel::modelReset, &FContext, [this] { RowsChanged(); });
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

void TFileListController::RowsChanged() {
  if (FListUpdateCount > 0)
    FRowsChangedInBatch = true;
  else
    ShowFolderColumnWhenNeeded();
}

void TFileListController::ShowFolderColumnWhenNeeded() {
  FRowsChangedInBatch = false;
  bool manyFolders = false;
  const int count = lvSourceFile->topLevelItemCount();
  if (count > 1) {
    const QString first = FolderOfPath(GetItemPath(lvSourceFile->topLevelItem(0)));
    for (int i = 1; i < count && !manyFolders; ++i)
      manyFolders = FolderOfPath(GetItemPath(lvSourceFile->topLevelItem(i))) != first;
  }
  if (lvSourceFile->isColumnHidden(FolderColumn) == manyFolders)
    lvSourceFile->setColumnHidden(FolderColumn, !manyFolders);
}

QTreeWidgetItem* TFileListController::MakeItem(const QString& path, const QString& folder,
                                               int number) {
  auto* item = new QTreeWidgetItem;
  item->setText(NumberColumn, QString::number(number));
  item->setText(FileColumn, path.mid(path.lastIndexOf('/') + 1));
  item->setText(FolderColumn, folder);
  item->setData(0, ItemPathRole, path);
  item->setData(0, ItemKeyRole, static_cast<qint64>(FNextKey++));
  return item;
}

void TFileListController::AddListItem(const QString& path, const QString& durationText,
                                      int64_t byteLength) {
  QTreeWidgetItem* item = MakeItem(path, FolderOfPath(path), lvSourceFile->topLevelItemCount() + 1);
  item->setText(DurationColumn, durationText);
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
  StopMeasuring();
  lvSourceFile->clear();
}

std::vector<TListedFile> TFileListController::Files() const {
  std::vector<TListedFile> files;
  files.reserve(static_cast<size_t>(lvSourceFile->topLevelItemCount()));
  for (int i = 0; i < lvSourceFile->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = lvSourceFile->topLevelItem(i);
    files.push_back(
        {GetItemPath(item), GetItemByteLength(item), item->isSelected(), IsItemMissing(item)});
  }
  return files;
}

void TFileListController::lvSourceFileInfoTip(const QTreeWidgetItem* item, QString& infoTip) const {
  if (item && item->data(0, ItemPathRole).isValid()) infoTip = ItemTip(item);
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
  AddListItem(FileNameText(found.Path),
              QString::fromStdString(SecondsToTimeText(found.Length.Seconds)), found.Length.Bytes);
}

// The restored list shows at once; opening thousands of files would keep the window away
// for minutes. A file that is not there may be on a drive not mounted yet: its row stays,
// greyed, so the list is whole again when the drive is back.
void TFileListController::AddStoredFiles(const std::vector<std::string>& paths) {
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(paths.size()));
  int number = lvSourceFile->topLevelItemCount();
  QString folder;
  for (const std::string& bytes : paths) {
    if (bytes.empty()) continue;
    const QString path = FileNameText(bytes);
    // Rows of one folder share its text.
    if (const QString own = FolderOfPath(path); own != folder) folder = own;
    QTreeWidgetItem* item = MakeItem(path, folder, ++number);
    SetItemUnmeasured(item);
    items.append(item);
  }
  {
    TListUpdate update(*this);
    lvSourceFile->addTopLevelItems(items);
  }
  StartMeasuring();
}

void TFileListController::StartMeasuring() {
  StopMeasuring();
  std::vector<TLengthMeasurer::TJob> jobs;
  for (int i = 0; i < lvSourceFile->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = lvSourceFile->topLevelItem(i);
    if (IsItemUnmeasured(item))
      jobs.push_back({item->data(0, ItemKeyRole).toLongLong(), FileNameBytes(GetItemPath(item))});
  }
  if (jobs.empty()) return;
  const int generation = ++FMeasureGeneration;
  FMeasureCursor = 0;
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
  QList<QTreeWidgetItem*> failed;
  // Every change of a row would have the view look for the row and measure the rows
  // again: with tens of thousands of rows that is what keeps the window busy. The batch
  // tells the view once.
  QAbstractItemModel* model = lvSourceFile->model();
  int top = -1;
  int bottom = -1;
  bool greyed = false;
  {
    const QSignalBlocker quiet(model);
    for (const TLengthMeasurer::TResult& result : results) {
      QTreeWidgetItem* item = FindRow(result.Row);
      if (!IsItemUnmeasured(item)) continue;
      const int row = FMeasureCursor - 1;
      top = top < 0 ? row : std::min(top, row);
      bottom = std::max(bottom, row);
      switch (result.Outcome) {
        case TLengthMeasurer::TOutcome::moMeasured:
          SetItemLength(item, result.Length.Seconds, result.Length.Bytes);
          break;
        case TLengthMeasurer::TOutcome::moNotFound:
          SetItemMissing(item, "not found");
          greyed = true;
          break;
        case TLengthMeasurer::TOutcome::moFailed:
          failed.append(item);
          break;
      }
    }
  }
  // Only the duration changes, unless rows were greyed: the number column, sized to its
  // contents, is then not measured again.
  if (top >= 0)
    emit model->dataChanged(
        model->index(top, greyed ? 0 : DurationColumn),
        model->index(bottom, greyed ? model->columnCount() - 1 : DurationColumn));
  if (!failed.isEmpty()) {
    const int first = lvSourceFile->indexOfTopLevelItem(failed.first());
    TListUpdate update(*this);
    qDeleteAll(failed);
    RenumberItems(first);
  }
  if (last && generation == FMeasureGeneration) FMeasurer.reset();
}

// Results come in list order: the search goes on from the last row found.
QTreeWidgetItem* TFileListController::FindRow(int64_t key) {
  const int count = lvSourceFile->topLevelItemCount();
  const int start = std::min(FMeasureCursor, count);
  for (const auto& [from, to] : {std::pair{start, count}, std::pair{0, start}}) {
    for (int i = from; i < to; ++i) {
      QTreeWidgetItem* item = lvSourceFile->topLevelItem(i);
      if (item->data(0, ItemKeyRole).toLongLong() == key) {
        FMeasureCursor = i + 1;
        return item;
      }
    }
  }
  return nullptr;
}

void TFileListController::AddMissingItem(const QString& path) {
  AddListItem(path, {}, 0);
  SetItemMissing(lvSourceFile->topLevelItem(lvSourceFile->topLevelItemCount() - 1), "not found");
}

void TFileListController::RecheckFiles() {
  for (int i = 0; i < lvSourceFile->topLevelItemCount(); ++i)
    RecheckItem(lvSourceFile->topLevelItem(i));
}

std::vector<std::string> TFileListController::StoredFiles() const {
  std::vector<std::string> files;
  files.reserve(static_cast<size_t>(lvSourceFile->topLevelItemCount()));
  for (int i = 0; i < lvSourceFile->topLevelItemCount(); ++i)
    files.push_back(FileNameBytes(GetItemPath(lvSourceFile->topLevelItem(i))));
  return files;
}
