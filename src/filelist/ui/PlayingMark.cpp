#include "filelist/ui/PlayingMark.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>
#include <QTreeWidget>

namespace {

QIcon PlayingIcon() {
  return QIcon::fromTheme("media-playback-start",
                          QApplication::style()->standardIcon(QStyle::SP_MediaPlay));
}

}  // namespace

void TNumberColumnDelegate::initStyleOption(QStyleOptionViewItem* option,
                                            const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (option->features & QStyleOptionViewItem::HasDecoration) {
    option->text.clear();
    option->features &= ~QStyleOptionViewItem::HasDisplay;
  }
}

void SetPlayingRow(QTreeWidget* list, QTreeWidgetItem* row) {
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list->topLevelItem(i);
    if (item != row && !item->icon(0).isNull()) item->setIcon(0, QIcon());
  }
  if (row && row->icon(0).isNull()) row->setIcon(0, PlayingIcon());
}

QTreeWidgetItem* PlayingRow(const QTreeWidget* list) {
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (!list->topLevelItem(i)->icon(0).isNull()) return list->topLevelItem(i);
  return nullptr;
}
