/*
 * Presents a TSourceList as a flat four-column table, computing every cell from the list's rows
 * when the view asks. As the list's observer, it turns the list's insert, remove, change and reset
 * notices into the matching model signals. Focus and selection travel both ways: FFromList and
 * FFromView mark a change being passed on so its echo is dropped, and FRemoving blocks both
 * directions while rows are being removed. After ListGone, FList is null and the table is empty.
 */
#include "filelist/ui/SourceListModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QItemSelectionModel>
#include <QPalette>
#include <QStyle>
#include <string_view>
#include <utility>
#include <vector>

#include "util/TimeText.h"
#include "util/ui/FileNameText.h"

namespace {

// Examples: "/a/b" gives "/a", "/b" gives "/", "b" gives an empty view. The view points into
// `path`, which must outlive it.
std::string_view FolderPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return std::string_view(path).substr(0, slash == 0 ? 1 : slash);
}

// Ranges of neighbouring rows, as the list takes them.
std::vector<std::pair<int, int>> RowRanges(const QItemSelection& selection) {
  // Each range gives its top and bottom rows, both included; the columns are ignored.
  std::vector<std::pair<int, int>> ranges;
  for (const QItemSelectionRange& range : selection)
    ranges.emplace_back(range.top(), range.bottom());
  return ranges;
}

}  // namespace

// Each row's folder is compared with the first row's; fewer than two rows are never many folders.
bool ListHasManyFolders(const TSourceList& list) {
  if (list.Count() < 2) return false;
  const std::string_view first = FolderPart(list.Row(0).Path);
  for (const TListRow& row : list.Rows())
    if (FolderPart(row.Path) != first) return true;
  return false;
}

// The theme icon is used when there is one, else the style's play icon.
TSourceListModel::TSourceListModel(TSourceList& list, QAbstractItemView* view)
    : QAbstractTableModel(view),
      FList(&list),
      FView(view),
      FPlayingIcon(QIcon::fromTheme("media-playback-start",
                                    QApplication::style()->standardIcon(QStyle::SP_MediaPlay))) {
  FList->AddObserver(this);
  // setModel gives the view a new selection model, so the connections are made to the one it has
  // afterwards.
  view->setModel(this);
  QItemSelectionModel* selection = view->selectionModel();
  connect(selection, &QItemSelectionModel::selectionChanged, this,
          &TSourceListModel::ViewSelectionChanged);
  connect(selection, &QItemSelectionModel::currentChanged, this,
          &TSourceListModel::ViewCurrentChanged);
}

// After ListGone FList is null, and the model no longer touches the list.
TSourceListModel::~TSourceListModel() {
  if (FList) FList->RemoveObserver(this);
}

// A flat table: valid parents have no children, and without a list there are no rows.
int TSourceListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || !FList ? 0 : FList->Count();
}

int TSourceListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 4;
}

// A row past the list's end gives no data, so a view asking between notices finds nothing stale.
QVariant TSourceListModel::data(const QModelIndex& index, int role) const {
  if (!FList || !index.isValid() || index.row() >= FList->Count()) return {};
  const TListRow& row = FList->Row(index.row());
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case NumberColumn:
          return QString::number(index.row() + 1);
        case FileColumn:
          return FileNameText(NameOfPath(row.Path));
        case DurationColumn:
          // A row waiting for its length shows "…" even when it is also unusable.
          if (row.Waiting()) return QString(QChar(0x2026));
          if (row.Unusable()) return QString(QChar(0x2014));
          return QString::fromStdString(SecondsToTimeText(row.Seconds));
        case FolderColumn:
          return FileNameText(FolderOfPath(row.Path));
      }
      return {};
    case Qt::DecorationRole:
      if (index.column() == NumberColumn && index.row() == FList->Playing()) return FPlayingIcon;
      return {};
    case Qt::ForegroundRole:
      if (row.Unusable()) return FView->palette().color(QPalette::Disabled, QPalette::Text);
      return {};
    case Qt::ToolTipRole:
      return FileNameText(RowTip(row));
  }
  return {};
}

QVariant TSourceListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case FileColumn:
      return QStringLiteral("File");
    case DurationColumn:
      return QStringLiteral("Duration");
    case FolderColumn:
      return QStringLiteral("Folder");
  }
  // The number column, and any column past the four, get an empty header.
  return QString();
}

void TSourceListModel::RowsAboutToBeInserted(int first, int last) {
  beginInsertRows({}, first, last);
}

void TSourceListModel::RowsInserted(int, int) {
  endInsertRows();
}

// While rows go the view moves its focus and selection by its own rules; the list's
// rules hold, and the list tells what it decided once the rows are gone.
void TSourceListModel::RowsAboutToBeRemoved(int first, int last) {
  // From here to RowsRemoved the view's own focus and selection moves are not passed to the list,
  // and the list's are not passed to the view.
  FRemoving = true;
  beginRemoveRows({}, first, last);
}

void TSourceListModel::RowsRemoved(int, int) {
  endRemoveRows();
  FRemoving = false;
}

// A new length changes the duration only, unless the row's look changed: the number
// column, sized to its contents, is then not measured again.
void TSourceListModel::RowsChanged(int first, int last, bool lookChanged) {
  // Example: lookChanged false repaints only the duration cells of rows first to last; true
  // repaints all four columns of them.
  emit dataChanged(index(first, lookChanged ? NumberColumn : DurationColumn),
                   index(last, lookChanged ? FolderColumn : DurationColumn));
}

// Nothing is done when the view already has that row current; an invalid index has row -1, so no
// focus on either side also counts as matching. NoUpdate leaves the selection alone.
void TSourceListModel::FocusChanged() {
  if (FFromView || FRemoving) return;
  const int focused = FList->Focused();
  QItemSelectionModel* selection = FView->selectionModel();
  if (selection->currentIndex().row() == focused &&
      selection->currentIndex().isValid() == (focused >= 0))
    return;
  FFromList = true;
  selection->setCurrentIndex(focused < 0 ? QModelIndex() : index(focused, 0),
                             QItemSelectionModel::NoUpdate);
  FFromList = false;
}

// Runs of selected rows become whole-width ranges: rows 1, 2, 3 and 6 give rows 1 to 3 and row 6
// to 6. ClearAndSelect replaces whatever the view had selected.
void TSourceListModel::SelectionChanged() {
  if (FFromView || FRemoving) return;
  QItemSelection wanted;
  const int count = FList->Count();
  for (int row = 0; row < count;) {
    if (!FList->IsSelected(row)) {
      ++row;
      continue;
    }
    int last = row;
    while (last + 1 < count && FList->IsSelected(last + 1)) ++last;
    wanted.select(index(row, 0), index(last, columnCount() - 1));
    row = last + 1;
  }
  FFromList = true;
  FView->selectionModel()->select(wanted, QItemSelectionModel::ClearAndSelect);
  FFromList = false;
}

// Only the number cells of the old and new playing rows are repainted; a row of -1 is skipped.
void TSourceListModel::PlayingChanged(int oldRow, int newRow) {
  for (const int row : {oldRow, newRow})
    if (row >= 0) emit dataChanged(index(row, NumberColumn), index(row, NumberColumn));
}

// Clearing FList between the reset's begin and end makes the view see zero rows from then on.
void TSourceListModel::ListGone() {
  beginResetModel();
  FList = nullptr;
  endResetModel();
}

// The view's deselected and selected ranges are passed on; FFromView keeps the list's
// SelectionChanged from sending them back.
void TSourceListModel::ViewSelectionChanged(const QItemSelection& selected,
                                            const QItemSelection& deselected) {
  if (FFromList || FRemoving || !FList) return;
  FFromView = true;
  FList->ChangeSelection(RowRanges(deselected), RowRanges(selected));
  FFromView = false;
}

// An invalid current index tells the list there is no focused row, -1.
void TSourceListModel::ViewCurrentChanged(const QModelIndex& current) {
  if (FFromList || FRemoving || !FList) return;
  FFromView = true;
  FList->SetFocused(current.isValid() ? current.row() : -1);
  FFromView = false;
}
