// What a row of the source file list keeps besides its texts: the full path, the audio
// length measured when it was added, and why its file plays shorter than that, all in
// column 0. UI thread only.
#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdint>

class QTreeWidgetItem;

// Where a row of lvSourceFile keeps its data, in column 0.
inline constexpr int ItemPathRole = Qt::UserRole;            // the full path (QString)
inline constexpr int ItemByteLengthRole = Qt::UserRole + 1;  // audio bytes (qint64)
inline constexpr int ItemDamageRole = Qt::UserRole + 2;      // why it is shorter (QString)
// The column that shows the play length.
inline constexpr int ItemDurationColumn = 2;

// Empty for no row or a row without a path.
QString GetItemPath(const QTreeWidgetItem* item);
// The audio length measured when the row was added; 0 for no row.
int64_t GetItemByteLength(const QTreeWidgetItem* item);
// Decoding found the row's file shorter than it claimed when it was measured: only
// `seconds` of `claimedSeconds` decode. The row's length, shown and stored, becomes what
// decodes, and its tip tells why. Once only: a row already marked keeps its first mark.
void SetItemDecodedLength(QTreeWidgetItem* item, double seconds, double claimedSeconds);
// Why the row's file plays shorter than its header says; empty for a whole file.
QString GetItemDamage(const QTreeWidgetItem* item);
