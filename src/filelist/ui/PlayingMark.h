// The mark of the row whose file the preview has open: a picture in the number column
// (the model gives it), drawn beside the row's number. UI thread only.
#pragma once

#include <QStyledItemDelegate>

// Draws the number column: the number at the right, and the mark at the left of the rows
// that carry one. Every row asks for the room of the widest number the list may show
// with the mark beside it, so the column keeps its width while the mark moves and the
// list grows, and the mark, no taller than a line of text, never makes a row higher.
class TNumberColumnDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Public so that what a row shows can be looked at.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
