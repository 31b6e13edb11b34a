#include "util/ui/LorvaneIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

QIcon LorvaneIcon() {
  // Rendered here rather than left to Qt's SVG icon plugin, so the icon does not depend
  // on a plugin being deployed beside the program.
  QSvgRenderer renderer(QStringLiteral(":/lorvane/lorvane.svg"));
  if (!renderer.isValid()) return {};
  QIcon icon;
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}
