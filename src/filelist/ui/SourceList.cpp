#include "filelist/ui/SourceList.h"

#include <QTreeWidgetItem>

QString GetItemPath(const QTreeWidgetItem* item) {
  if (!item) return {};
  return item->data(0, ItemPathRole).toString();
}

int64_t GetItemByteLength(const QTreeWidgetItem* item) {
  if (!item) return 0;
  return item->data(0, ItemByteLengthRole).toLongLong();
}
