#include "filelist/ui/SourceList.h"

#include <QTreeWidgetItem>

QString GetItemPath(const QTreeWidgetItem* item) {
  if (!item) return {};
  return item->data(0, ItemPathRole).toString();
}

QString FolderOfPath(const QString& path) {
  const qsizetype slash = path.lastIndexOf('/');
  if (slash < 0) return {};
  return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

int64_t GetItemByteLength(const QTreeWidgetItem* item) {
  if (!item) return 0;
  return item->data(0, ItemByteLengthRole).toLongLong();
}
