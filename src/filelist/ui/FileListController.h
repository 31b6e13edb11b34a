// The source file list of the main window and every way of adding files to it: the open
// dialog, the folder scan under the waiting dialog, dropped files and folders, and the
// list restored at start. It changes the source list it is given, and of the list's view
// it takes the tips, the context menu and the dropped files.
//
// Threads: UI thread only. A folder scan runs on the UI thread and keeps the windows
// alive by processing pending events at every folder entry and every file found. The
// restored list is measured on a thread of its own (TLengthMeasurer), whose results come
// back by queued calls.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "filelist/LengthMeasurer.h"
#include "filelist/SearchFiles.h"
#include "filelist/SourceList.h"

class QMenu;
class QTreeView;
class QWidget;
class TDropTarget;
class TWaitingDialog;

// The widgets the list's behaviour drives; the window makes them and lays them out.
struct TFileListWidgets {
  QWidget* Window = nullptr;           // parent of the open dialog and the folder browser
  QTreeView* lvSourceFile = nullptr;   // the view of `SourceList`
  TDropTarget* DropTarget1 = nullptr;  // on the view; none for none
  QMenu* PopupMenu1 = nullptr;         // the view's context menu; none for none
  // The rows; it must outlive the controller.
  TSourceList* SourceList = nullptr;
};

class TFileListController : private TFileListWidgets, private TSourceListObserver {
 public:
  explicit TFileListController(const TFileListWidgets& widgets);
  ~TFileListController();
  TFileListController(const TFileListController&) = delete;
  TFileListController& operator=(const TFileListController&) = delete;

  // The adding-files dialog, made after the main window; null shows none.
  void SetWaitingDialog(TWaitingDialog* waitingDialog) { FWaitingDialog = waitingDialog; }

  // The source file list.
  void RemoveSelected();
  void ClearList();
  // Batches bracket their changes so the list is redrawn once; brackets nest.
  void BeginListUpdate();
  void EndListUpdate();
  // The row's full path as its tip, with why its file cannot be used or plays shorter
  // than its header says on a line of its own; no row (-1) keeps `infoTip`.
  void lvSourceFileInfoTip(int row, QString& infoTip) const;
  // Files dropped on the list: added as AddPaths does.
  void DropTarget1DragDrop(const QStringList& paths);

  // Adding files.
  void AddFiles();
  void AddFolder();
  void AddPaths(const QStringList& paths);
  void ScanFolder(const QString& folder);
  // Opens and measures the file and appends a row. A file that fails is left out, with a
  // warning box unless `quiet`.
  void AddFile(const QString& path, bool quiet);
  // The stored list of a previous run, as file-name bytes, without a word. Every row is
  // there at once, waiting for its length (rsWaiting), and the files are measured
  // apart, in list order: a file that is not there keeps a greyed row (as AddMissingItem
  // makes), one that is there but does not open is left out when its turn comes.
  void AddStoredFiles(std::vector<std::string> paths);
  // Whether rows are still being measured apart.
  bool IsMeasuring() const { return FMeasurer != nullptr; }
  // Measures no further file; the rows not reached keep waiting (RecheckRow measures
  // one on demand). Waits only for the file at hand.
  void StopMeasuring();
  // The rows' paths as file-name bytes, for storing; rows whose file was not found too.
  std::vector<std::string> StoredFiles() const;
  // Appends a row kept for a file that is not there: greyed, no duration, "not found".
  void AddMissingItem(const std::string& path);
  // Looks at every row's file again (RecheckRow): rows whose file is back become usable,
  // rows whose file has gone are greyed.
  void RecheckFiles();

 private:
  void SearchFiles1FindFile(const std::string& name);
  void SearchFiles1Progress();
  // Runs the scanner over `folder` and its sub folders.
  void RunSearch(const QString& folder);
  void SelectFirstRowIfNoneFocused();
  // The folder column is shown while the rows come from more than one folder; within a
  // batch the look waits for its end.
  void RowCountChanged();
  void ShowFolderColumnWhenNeeded();
  // What the list tells.
  void RowsInserted(int first, int last) override;
  void RowsRemoved(int first, int last) override;
  void ListGone() override;
  // Measures every row waiting for its length, in list order, apart from this thread.
  void StartMeasuring();
  void ApplyLengths(int generation, const std::vector<TLengthMeasurer::TResult>& results,
                    bool last);
  int FindRow(int64_t key);

  TWaitingDialog* FWaitingDialog = nullptr;
  TSearchFiles SearchFiles1;
  bool FStopAdding = false;
  int FListUpdateCount = 0;
  bool FRowsChangedInBatch = false;
  QObject FContext;  // ends the list's connections and the measurer's calls with the controller
  int64_t FNextKey = 1;
  int FMeasureGeneration = 0;
  std::unique_ptr<TLengthMeasurer> FMeasurer;  // after FContext: it posts to it until it ends
};

// One begin-update/end-update bracket of the list, closed also when an error escapes
// the batch.
class TListUpdate {
 public:
  explicit TListUpdate(TFileListController& list) : FList(list) { FList.BeginListUpdate(); }
  ~TListUpdate() { FList.EndListUpdate(); }
  TListUpdate(const TListUpdate&) = delete;
  TListUpdate& operator=(const TListUpdate&) = delete;

 private:
  TFileListController& FList;
};
