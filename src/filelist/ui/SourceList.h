// What a row of the source file list keeps besides its texts: the full path, the audio
// length measured when it was added (or that it is not measured yet), whether its file
// could not be found, and why it plays shorter than that length, all in column 0. UI
// thread only.
#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdint>

class QTreeWidgetItem;

// The columns of lvSourceFile. The folder column is shown only while the rows come from
// more than one folder.
inline constexpr int NumberColumn = 0;
inline constexpr int FileColumn = 1;
inline constexpr int DurationColumn = 2;
inline constexpr int FolderColumn = 3;

// Where a row of lvSourceFile keeps its data, in column 0.
inline constexpr int ItemPathRole = Qt::UserRole;  // the full path (QString)
// Audio bytes (qint64); none while the row waits for its length (IsItemUnmeasured).
inline constexpr int ItemByteLengthRole = Qt::UserRole + 1;
// Why the row's file cannot be used now (QString), such as "not found" while its drive
// is not mounted; none for a usable row. Such a row is kept, for when its file is back.
inline constexpr int ItemMissingRole = Qt::UserRole + 2;
inline constexpr int ItemDamageRole = Qt::UserRole + 3;  // why it is shorter (QString)
// The list's own key of the row (qint64): keys grow down the list and are never reused.
inline constexpr int ItemKeyRole = Qt::UserRole + 4;

// Empty for no row or a row without a path.
QString GetItemPath(const QTreeWidgetItem* item);
// The folder part of a row's path, as the folder column shows it; empty for a bare name.
QString FolderOfPath(const QString& path);
// The audio length measured when the row was added; 0 for no row and for a row whose
// length is not known yet.
int64_t GetItemByteLength(const QTreeWidgetItem* item);

// A row restored at start waits for its length, which is measured apart: its duration
// shows "…" until then. False for no row.
bool IsItemUnmeasured(const QTreeWidgetItem* item);
void SetItemUnmeasured(QTreeWidgetItem* item);
// The row's file was measured: its duration and length, in the normal look.
void SetItemLength(QTreeWidgetItem* item, int32_t seconds, int64_t bytes);

// Whether the row is kept for a file that cannot be used now; false for no row.
bool IsItemMissing(const QTreeWidgetItem* item);
// Why, such as "not found"; empty for a usable row.
QString ItemMissingReason(const QTreeWidgetItem* item);
// The row's tip: its full path, why its file cannot be used when it cannot, and why it
// plays shorter than it claimed when it does.
QString ItemTip(const QTreeWidgetItem* item);
// Greys the row, shows "—" as its duration, forgets its length and keeps `reason`.
void SetItemMissing(QTreeWidgetItem* item, const QString& reason);
// Looks whether the row's file can be used now. A row kept for a file that is there
// again, or one still waiting for its length, is measured and becomes a usable row with
// its duration; a row whose file has gone is greyed as not found. A measured row whose
// file is there is not opened. True when the row is usable afterwards.
bool RecheckItem(QTreeWidgetItem* item);
// Decoding found the row's file shorter than it claimed when it was measured: only
// `seconds` of `claimedSeconds` decode. The row's length, shown and stored, becomes what
// decodes, and its tip tells why. Once only: a row already marked keeps its first mark.
void SetItemDecodedLength(QTreeWidgetItem* item, double seconds, double claimedSeconds);
// Why the row's file plays shorter than its header says; empty for a whole file.
QString GetItemDamage(const QTreeWidgetItem* item);
