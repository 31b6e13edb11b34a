// The list's view over a TSourceList without the main window: what the cells show, and
// the view's focus and selection in step with the list's, whichever side moves them.
#include <gtest/gtest.h>

#include <QColor>
#include <QItemSelectionModel>
#include <QTreeView>
#include <memory>
#include <set>

#include "filelist/SourceList.h"
#include "filelist/ui/SourceListModel.h"

namespace {

class SourceListModelTest : public testing::Test {
 protected:
  SourceListModelTest() {
    List = std::make_unique<TSourceList>();
    View.setSelectionMode(QAbstractItemView::ExtendedSelection);
    View.setSelectionBehavior(QAbstractItemView::SelectRows);
    Model = new TSourceListModel(*List, &View);
    for (const char* name : {"a", "b", "c", "d", "e"})
      List->AppendMeasured(std::string("/music/") + name + ".mp3", 65, 100);
  }

  QString Cell(int row, int column, int role = Qt::DisplayRole) const {
    return View.model()->index(row, column).data(role).toString();
  }
  std::set<int> ViewSelection() const {
    std::set<int> rows;
    for (const QModelIndex& index : View.selectionModel()->selectedRows()) rows.insert(index.row());
    return rows;
  }
  std::set<int> ListSelection() const {
    const std::vector<int> rows = List->SelectedRows();
    return {rows.begin(), rows.end()};
  }
  // Both sides agree on the focus and the selection, and they are these.
  void ExpectBoth(int focused, const std::set<int>& selected) const {
    EXPECT_EQ(List->Focused(), focused);
    EXPECT_EQ(View.currentIndex().isValid() ? View.currentIndex().row() : -1, focused);
    EXPECT_EQ(ListSelection(), selected);
    EXPECT_EQ(ViewSelection(), selected);
  }

  QTreeView View;
  std::unique_ptr<TSourceList> List;
  TSourceListModel* Model = nullptr;
};

TEST_F(SourceListModelTest, CellsShowWhatTheListKnows) {
  std::vector<TListRow> waiting(1);
  waiting[0].Path = "/other/w.wav";
  List->Append(std::move(waiting));  // row 5
  List->SetUnusable(1, "not found");
  List->SetPlaying(2);
  List->SetDecodedLength(3, 30, 65);

  EXPECT_EQ(View.model()->rowCount(), 6);
  EXPECT_EQ(View.model()->columnCount(), 4);
  struct TCase {
    int Row;
    QString Number, File, Duration, Folder, Tip;
    bool Grey, Mark;
  };
  const TCase cases[] = {
      {0, "1", "a.mp3", "01:05", "/music", "/music/a.mp3", false, false},
      {1, "2", "b.mp3", QString(QChar(0x2014)), "/music", "/music/b.mp3\nnot found", true, false},
      {2, "3", "c.mp3", "01:05", "/music", "/music/c.mp3", false, true},
      {3, "4", "d.mp3", "00:30", "/music",
       "/music/d.mp3\nCut short or damaged: only 00:30 of the 01:05 its header gives can be "
       "played",
       false, false},
      {5, "6", "w.wav", QString(QChar(0x2026)), "/other", "/other/w.wav", false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Row);
    EXPECT_EQ(Cell(c.Row, NumberColumn), c.Number);
    EXPECT_EQ(Cell(c.Row, FileColumn), c.File);
    EXPECT_EQ(Cell(c.Row, DurationColumn), c.Duration);
    EXPECT_EQ(Cell(c.Row, FolderColumn), c.Folder);
    EXPECT_EQ(Cell(c.Row, FileColumn, Qt::ToolTipRole), c.Tip);
    for (int column = 0; column < 4; ++column)
      EXPECT_EQ(View.model()->index(c.Row, column).data(Qt::ForegroundRole).isValid(), c.Grey);
    EXPECT_EQ(View.model()->index(c.Row, NumberColumn).data(Qt::DecorationRole).isValid(), c.Mark);
  }
  EXPECT_TRUE(ListHasManyFolders(*List));
  List->Remove({5});
  EXPECT_FALSE(ListHasManyFolders(*List));
  // Rows below a removed one take their new numbers.
  List->Remove({0});
  EXPECT_EQ(Cell(0, NumberColumn), "1");
  EXPECT_EQ(Cell(0, FileColumn), "b.mp3");
}

// Each step moves focus or selection on one side; both sides show the same after it.
TEST_F(SourceListModelTest, FocusAndSelectionStayInStepBothWays) {
  const QAbstractItemModel& model = *View.model();
  QItemSelectionModel& selection = *View.selectionModel();
  ExpectBoth(-1, {});

  List->SelectOnly(2);
  ExpectBoth(2, {2});
  View.setCurrentIndex(model.index(1, 1));  // a click
  ExpectBoth(1, {1});
  selection.select(model.index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  ExpectBoth(1, {1, 3});
  selection.setCurrentIndex(model.index(4, 0), QItemSelectionModel::NoUpdate);
  ExpectBoth(4, {1, 3});
  List->SetSelected(0, true);
  ExpectBoth(4, {0, 1, 3});
  selection.select(model.index(1, 0), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
  ExpectBoth(4, {0, 3});

  // Removing the focused row: the list's rule holds in the view too.
  List->Remove({3, 4});
  ExpectBoth(2, {0});
  List->RemoveSelected();
  ExpectBoth(1, {});
  View.selectAll();
  ExpectBoth(1, {0, 1});
  List->Clear();
  ExpectBoth(-1, {});
  EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(SourceListModelTest, AListGoneBeforeItsViewLeavesAnEmptyView) {
  List->SelectOnly(1);
  List.reset();
  EXPECT_EQ(View.model()->rowCount(), 0);
  View.selectAll();  // nothing to pass on any more
  EXPECT_FALSE(View.currentIndex().isValid());
}

}  // namespace
