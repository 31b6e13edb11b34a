// The mark of the row whose file the preview has open: a picture in the number column,
// drawn in place of the number while it is there. UI thread only.
#pragma once

#include <QStyledItemDelegate>

class QTreeWidget;
class QTreeWidgetItem;

// Draws the number column: the number, or the mark alone where a row carries one (the
// narrow column has no room for both).
class TNumberColumnDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// Marks `row` and no other; null leaves no row marked.
void SetPlayingRow(QTreeWidget* list, QTreeWidgetItem* row);
// The marked row, or null.
QTreeWidgetItem* PlayingRow(const QTreeWidget* list);
