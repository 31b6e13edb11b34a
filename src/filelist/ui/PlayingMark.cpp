#include "filelist/ui/PlayingMark.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QStyle>
#include <algorithm>

namespace {

// Every number has the room of at least this many digits, so the column keeps its width
// up to row 999.
constexpr int LeastNumberDigits = 3;

// The mark is as high as a line of text and no higher.
QSize MarkSize(const QStyleOptionViewItem& option) {
  const int side = option.fontMetrics.height();
  return {side, side};
}

// The widest number of `digits` digits in the option's font.
QString WidestNumber(const QStyleOptionViewItem& option, int digits) {
  QChar widest = '0';
  for (QChar digit = '0'; digit <= '9'; digit = QChar(digit.unicode() + 1))
    if (option.fontMetrics.horizontalAdvance(digit) > option.fontMetrics.horizontalAdvance(widest))
      widest = digit;
  return QString(digits, widest);
}

}  // namespace

void TNumberColumnDelegate::initStyleOption(QStyleOptionViewItem* option,
                                            const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  // A cleared mark may leave an empty picture behind: that is no mark.
  if (option->icon.isNull()) {
    option->features &= ~QStyleOptionViewItem::HasDecoration;
  } else {
    option->decorationSize = option->decorationSize.boundedTo(MarkSize(*option));
    option->decorationPosition = QStyleOptionViewItem::Left;
  }
  // The numbers keep their place whether or not the mark stands beside them.
  option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
}

QSize TNumberColumnDelegate::sizeHint(const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
  QStyleOptionViewItem room = option;
  initStyleOption(&room, index);
  const int rows = index.model() ? index.model()->rowCount(index.parent()) : 0;
  room.text = WidestNumber(
      room, std::max(LeastNumberDigits, static_cast<int>(QString::number(rows).size())));
  room.features |= QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
  room.decorationSize = MarkSize(room);
  const QWidget* widget = option.widget;
  const QStyle* style = widget ? widget->style() : QApplication::style();
  return style->sizeFromContents(QStyle::CT_ItemViewItem, &room, QSize(), widget);
}
