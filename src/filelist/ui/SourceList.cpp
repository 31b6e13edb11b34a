#include "filelist/ui/SourceList.h"

#include <QTreeWidgetItem>
#include <cmath>

#include "util/TimeText.h"

QString GetItemPath(const QTreeWidgetItem* item) {
  if (!item) return {};
  return item->data(0, ItemPathRole).toString();
}

int64_t GetItemByteLength(const QTreeWidgetItem* item) {
  if (!item) return 0;
  return item->data(0, ItemByteLengthRole).toLongLong();
}

void SetItemDecodedLength(QTreeWidgetItem* item, double seconds, double claimedSeconds) {
  if (!item || !GetItemDamage(item).isEmpty() || seconds < 0 || claimedSeconds <= seconds) return;
  auto timeText = [](double s) {
    return QString::fromStdString(SecondsToTimeText(static_cast<int32_t>(s)));
  };
  item->setText(ItemDurationColumn, timeText(seconds));
  // In proportion: the bytes count the same PCM as the claim did.
  const double bytes = static_cast<double>(GetItemByteLength(item)) * seconds / claimedSeconds;
  item->setData(0, ItemByteLengthRole, static_cast<qint64>(std::llround(bytes)));
  item->setData(0, ItemDamageRole,
                "Cut short or damaged: only " + timeText(seconds) + " of the " +
                    timeText(claimedSeconds) + " its header gives can be played");
}

QString GetItemDamage(const QTreeWidgetItem* item) {
  if (!item) return {};
  return item->data(0, ItemDamageRole).toString();
}
