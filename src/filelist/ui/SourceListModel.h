// lvSourceFile's model: the rows of a TSourceList as the view shows them, computed when
// asked (row numbers, the playing mark, names, durations, folders, the grey of rows kept
// for files that cannot be used, tips), and the view's focus and selection kept in step
// with the list's both ways. UI thread only.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>

#include "filelist/SourceList.h"

class QAbstractItemView;

// The columns of lvSourceFile. The folder column is shown only while the rows come from
// more than one folder.
inline constexpr int NumberColumn = 0;
inline constexpr int FileColumn = 1;
inline constexpr int DurationColumn = 2;
inline constexpr int FolderColumn = 3;

// Whether the rows come from more than one folder.
bool ListHasManyFolders(const TSourceList& list);

class TSourceListModel : public QAbstractTableModel, private TSourceListObserver {
 public:
  // Becomes `view`'s model, a child of it, and follows its selection model. `list` may
  // go before the view does: the model shows no rows from then on.
  TSourceListModel(TSourceList& list, QAbstractItemView* view);
  ~TSourceListModel() override;
  TSourceListModel(const TSourceListModel&) = delete;
  TSourceListModel& operator=(const TSourceListModel&) = delete;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  void RowsAboutToBeInserted(int first, int last) override;
  void RowsInserted(int first, int last) override;
  void RowsAboutToBeRemoved(int first, int last) override;
  void RowsRemoved(int first, int last) override;
  void RowsChanged(int first, int last, bool lookChanged) override;
  void FocusChanged() override;
  void SelectionChanged() override;
  void PlayingChanged(int oldRow, int newRow) override;
  void ListGone() override;
  void ViewSelectionChanged(const class QItemSelection& selected,
                            const class QItemSelection& deselected);
  void ViewCurrentChanged(const QModelIndex& current);

  TSourceList* FList;
  QAbstractItemView* FView;
  QIcon FPlayingIcon;
  // What is being passed on, so that its echo is not passed back.
  bool FFromList = false;
  bool FFromView = false;
  bool FRemoving = false;
};
