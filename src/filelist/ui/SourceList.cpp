/*
 * Reads and changes the state a list row keeps in column-0 roles, in four cases: unmeasured (no
 * byte length and no reason), measured (a byte length), missing (greyed, a reason and a byte
 * length of 0) and damaged (a shorter decoded length with a reason). SetItemUnmeasured,
 * SetItemLength, SetItemMissing and SetItemDecodedLength move a row between these cases, and the
 * readers tell them apart by which roles are set. RecheckItem chooses the move from whether the
 * file exists and whether measuring it succeeds.
 */
#include "filelist/ui/SourceList.h"

#include <QApplication>
#include <QPalette>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <algorithm>
#include <cmath>
#include <exception>

#include "filelist/MeasureAudioFile.h"
#include "util/RegularFile.h"
#include "util/TimeText.h"
#include "util/ui/FileNameText.h"

namespace {

// The tree's column count can exceed the item's own, which covers only the columns it has data in;
// greying and ungreying cover every column the tree shows, and an item outside a tree uses its own
// count.
int ColumnCount(const QTreeWidgetItem* item) {
  const QTreeWidget* list = item->treeWidget();
  return list ? std::max(list->columnCount(), item->columnCount()) : item->columnCount();
}

}  // namespace

QString GetItemPath(const QTreeWidgetItem* item) {
  if (!item) return {};
  return item->data(0, ItemPathRole).toString();
}

// Examples: "/a/b.mp3" gives "/a", "/b.mp3" gives "/", "b.mp3" gives an empty string.
QString FolderOfPath(const QString& path) {
  const qsizetype slash = path.lastIndexOf('/');
  if (slash < 0) return {};
  return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

int64_t GetItemByteLength(const QTreeWidgetItem* item) {
  if (!item) return 0;
  return item->data(0, ItemByteLengthRole).toLongLong();
}

bool IsItemUnmeasured(const QTreeWidgetItem* item) {
  return item && !item->data(0, ItemByteLengthRole).isValid() && !IsItemMissing(item);
}

// Clearing the byte length is what makes IsItemUnmeasured true; a missing reason already on the
// row is kept.
void SetItemUnmeasured(QTreeWidgetItem* item) {
  // One text shared by every such row.
  static const QString Waiting(QChar(0x2026));
  item->setText(DurationColumn, Waiting);
  item->setData(0, ItemByteLengthRole, QVariant());
}

// The foreground is cleared only for a row that was missing, undoing SetItemMissing's grey; the
// missing reason and any damage mark are cleared in every case.
void SetItemLength(QTreeWidgetItem* item, int32_t seconds, int64_t bytes) {
  if (IsItemMissing(item))
    for (int column = 0; column < ColumnCount(item); ++column)
      item->setData(column, Qt::ForegroundRole, QVariant());
  item->setText(DurationColumn, QString::fromStdString(SecondsToTimeText(seconds)));
  item->setData(0, ItemByteLengthRole, static_cast<qint64>(bytes));
  item->setData(0, ItemMissingRole, QVariant());
  item->setData(0, ItemDamageRole, QVariant());  // measured anew
}

bool IsItemMissing(const QTreeWidgetItem* item) {
  return !ItemMissingReason(item).isEmpty();
}

QString ItemMissingReason(const QTreeWidgetItem* item) {
  if (!item) return {};
  return item->data(0, ItemMissingRole).toString();
}

// A missing row gives, for example, its path, a line break and "not found".
QString ItemTip(const QTreeWidgetItem* item) {
  QString tip = GetItemPath(item);
  for (const QString& why : {ItemMissingReason(item), GetItemDamage(item)})
    if (!why.isEmpty()) tip += "\n" + why;
  return tip;
}

// The grey comes from the tree's palette, or the application's when the item is in no tree. The
// byte length is set to 0 rather than cleared, and a damage mark already on the row stays.
void SetItemMissing(QTreeWidgetItem* item, const QString& reason) {
  const QTreeWidget* list = item->treeWidget();
  const QPalette palette = list ? list->palette() : QApplication::palette();
  const QColor grey = palette.color(QPalette::Disabled, QPalette::Text);
  for (int column = 0; column < ColumnCount(item); ++column)
    item->setData(column, Qt::ForegroundRole, grey);
  item->setText(DurationColumn, QString(QChar(0x2014)));
  item->setData(0, ItemByteLengthRole, qint64{0});
  item->setData(0, ItemMissingRole, reason);
}

// Existence is checked first, so even a measured row is greyed when its file is gone; a measured,
// usable row with its file present returns true without opening it.
bool RecheckItem(QTreeWidgetItem* item) {
  if (!item) return false;
  const std::string path = FileNameBytes(GetItemPath(item));
  if (!PathExists(path)) {
    SetItemMissing(item, "not found");
    return false;
  }
  if (!IsItemMissing(item) && !IsItemUnmeasured(item)) return true;
  TAudioFileLength length;
  try {
    length = MeasureAudioFile(path);
  } catch (const std::exception& e) {
    SetItemMissing(item, QString("cannot be opened: ") + e.what());
    return false;
  }
  SetItemLength(item, length.Seconds, length.Bytes);
  return true;
}

// Ignored for a null row, a row already marked, negative seconds, or a claim not longer than what
// decodes. Example: 1,000,000 bytes claimed for 200 s with 150 s decoding become 750,000 bytes.
void SetItemDecodedLength(QTreeWidgetItem* item, double seconds, double claimedSeconds) {
  if (!item || !GetItemDamage(item).isEmpty() || seconds < 0 || claimedSeconds <= seconds) return;
  auto timeText = [](double s) {
    return QString::fromStdString(SecondsToTimeText(static_cast<int32_t>(s)));
  };
  item->setText(DurationColumn, timeText(seconds));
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
