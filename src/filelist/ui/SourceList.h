// What a row of the source file list keeps besides its texts: the full path and the
// audio length measured when it was added, both in column 0. UI thread only.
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
inline constexpr int ItemPathRole = Qt::UserRole;            // the full path (QString)
inline constexpr int ItemByteLengthRole = Qt::UserRole + 1;  // audio bytes (qint64)

// Empty for no row or a row without a path.
QString GetItemPath(const QTreeWidgetItem* item);
// The folder part of a row's path, as the folder column shows it; empty for a bare name.
QString FolderOfPath(const QString& path);
// The audio length measured when the row was added; 0 for no row.
int64_t GetItemByteLength(const QTreeWidgetItem* item);
