// Lets files and folders be dropped onto a widget from the desktop's file manager
// (text/uri-list). Only local paths are taken, in the order the drag gives them.
// UI thread only.
#pragma once

#include <QObject>
#include <QStringList>

class QMimeData;
class QWidget;

class TDropTarget : public QObject {
  Q_OBJECT

 public:
  // Watches `control`, which must accept drops; owned by `parent`.
  TDropTarget(QWidget* control, QObject* parent);

  // The local paths a drag carries; empty when it carries none.
  static QStringList DroppedPaths(const QMimeData* data);

 signals:
  // Raised from the event loop just after the drop.
  void DragDrop(const QStringList& paths);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
