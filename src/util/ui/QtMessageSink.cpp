#include "util/ui/QtMessageSink.h"

#include <QApplication>
#include <QMessageBox>

bool TQtMessageSink::Show(const TMessage& message) {
  QMessageBox::Icon icon = QMessageBox::Information;
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  switch (message.Kind) {
    case TMessageKind::mkInformation:
      break;
    case TMessageKind::mkWarning:
      icon = QMessageBox::Warning;
      break;
    case TMessageKind::mkError:
      icon = QMessageBox::Critical;
      break;
    case TMessageKind::mkQuestion:
      icon = QMessageBox::Question;
      buttons = QMessageBox::Yes | QMessageBox::No;
      break;
  }
  QMessageBox box(icon, QString::fromStdString(message.Caption),
                  QString::fromStdString(message.Text), buttons, QApplication::activeWindow());
  return box.exec() != QMessageBox::No;
}
