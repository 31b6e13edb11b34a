/*
 * Takes drags of local files onto a widget through an event filter, and passes the paths on as
 * DragDrop. Drag enter and move are accepted as copies only when DroppedPaths finds at least one
 * local-file URL. The filter returns true for all three drag events, so the widget's own handling
 * of them never runs.
 */
#include "filelist/ui/DropTarget.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

TDropTarget::TDropTarget(QWidget* control, QObject* parent) : QObject(parent) {
  control->setAcceptDrops(true);
  control->installEventFilter(this);
}

QStringList TDropTarget::DroppedPaths(const QMimeData* data) {
  QStringList paths;
  // Null data or a drag without URLs gives an empty list, so the drag is ignored.
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) paths.append(url.toLocalFile());
  return paths;
}

bool TDropTarget::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // Also right for DragEnter, because QDragEnterEvent derives from QDragMoveEvent.
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (DroppedPaths(drag->mimeData()).isEmpty()) {
        drag->ignore();
      } else {
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
      }
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const QStringList paths = DroppedPaths(drop->mimeData());
      if (paths.isEmpty()) {
        drop->ignore();
        return true;
      }
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      // The files are added after the drop has been answered, so the file manager that
      // started the drag is not kept waiting for a long batch.
      QMetaObject::invokeMethod(
          this, [this, paths] { emit DragDrop(paths); }, Qt::QueuedConnection);
      return true;
    }
    default:
      // Every other event goes on to the widget unchanged.
      return QObject::eventFilter(watched, event);
  }
}
