// The source file list of the main window and every way of adding files to it: the open
// dialog, the folder scan under the waiting dialog, dropped files and folders, and the
// list restored at start. It changes the source list it is given, connects the buttons and
// menu commands it is given to its handlers, which carry their control's name and event,
// and of the list's view it takes the tips, the context menu and the dropped files.
//
// Threads: UI thread only. A folder scan walks the tree and measures the files it finds
// on a thread of its own (TFolderScan); the found files come back by queued calls, and
// the scan's caller waits for its end in an event loop of its own under the waiting
// dialog, which keeps the window from input meanwhile, so nothing else of the window runs
// in between but its closing, which stops the scan. The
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

#include "filelist/FolderScan.h"
#include "filelist/LengthMeasurer.h"
#include "filelist/SourceList.h"

class QAbstractButton;
class QAction;
class QMenu;
class QTreeView;
class QWidget;
class TDropTarget;
class TWaitingDialog;

// The widgets and menu commands of the list; the window makes them and lays them out. A
// button or command left null is not there.
struct TFileListWidgets {
  QWidget* Window = nullptr;           // parent of the open dialog and the folder browser
  QTreeView* lvSourceFile = nullptr;   // the view of `SourceList`
  TDropTarget* DropTarget1 = nullptr;  // on the view; none for none
  QMenu* PopupMenu1 = nullptr;         // the view's context menu; none for none
  // The rows; it must outlive the controller.
  TSourceList* SourceList = nullptr;
  // The tool bar.
  QAbstractButton* btnAddFile = nullptr;
  QAbstractButton* btnAddFolder = nullptr;
  QAbstractButton* btnRemove = nullptr;
  QAbstractButton* btnClear = nullptr;
  // The File menu.
  QAction* miAddFile = nullptr;
  QAction* AddFolder1 = nullptr;
  QAction* N3 = nullptr;  // Remove
  QAction* ClearC1 = nullptr;
  // The list's popup menu.
  QAction* pmiRemove1 = nullptr;
  QAction* pmiClear1 = nullptr;
};

class TFileListController : private TFileListWidgets, private TSourceListObserver {
 public:
  // Connects the buttons and commands given.
  explicit TFileListController(const TFileListWidgets& widgets);
  ~TFileListController();
  TFileListController(const TFileListController&) = delete;
  TFileListController& operator=(const TFileListController&) = delete;

  // The adding-files dialog, made after the main window; null shows none.
  void SetWaitingDialog(TWaitingDialog* waitingDialog) { FWaitingDialog = waitingDialog; }

  // The commands: Remove (also N3, pmiRemove1), Clear (also ClearC1, pmiClear1), Add
  // Files and Add Folder.
  void btnRemoveClick();
  void btnClearClick();
  void btnAddFileClick();
  void miAddFileClick();
  void btnAddFolderClick();
  void AddFolder1Click();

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
  // The files named when the program starts (`lorvane FILE…`), a relative name from the
  // current folder: added as dropped ones are, and the first of them chosen, the only
  // selected row and the focused one. Rows already listed stay.
  void OpenFiles(const QStringList& paths);
  // Adds the files of `folder` and its sub folders in name order, without a word for
  // those that do not open; returns when the scan has ended, was aborted or the window
  // closed. Closing the window stops the scan, and every file found is in the list
  // before the window stores it.
  void ScanFolder(const QString& folder);
  // Whether a folder scan runs.
  bool IsScanning() const { return SearchFiles1 != nullptr; }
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
  void SearchFiles1FindFile(const TFolderScan::TFound& found);
  // Takes in what the scan found so far.
  void SearchFiles1Progress();
  // Ends the scan: waits only for the file at hand and takes in what was found.
  void StopScan();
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
  // Measures the rows waiting for their length, in list order, apart from this thread, a
  // chunk at a time: the waiting rows after the one keyed `afterKey`; the next chunk starts
  // when this one is done.
  void StartMeasuring(int64_t afterKey = 0);
  void ApplyLengths(int generation, const std::vector<TLengthMeasurer::TResult>& results,
                    bool last);
  int FindRow(int64_t key);

  TWaitingDialog* FWaitingDialog = nullptr;
  bool FStopAdding = false;
  int FListUpdateCount = 0;
  bool FRowsChangedInBatch = false;
  QObject FContext;  // ends the list's connections and the measurer's calls with the controller
  int64_t FNextKey = 1;
  int FMeasureGeneration = 0;
  int64_t FMeasuredUpTo = 0;  // the key of the last row of the chunk being measured
  std::unique_ptr<TLengthMeasurer> FMeasurer;  // after FContext: it posts to it until it ends
  std::unique_ptr<TFolderScan> SearchFiles1;   // the running scan; after FContext, as above
  bool FScanEnded = false;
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
