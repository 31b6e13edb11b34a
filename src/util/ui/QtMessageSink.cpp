/*
 * Shows a TMessage as a modal Qt message box over the active window and turns the user's answer
 * into a bool. The message kind picks the icon, and only mkQuestion gets Yes and No buttons. A
 * non-empty Action adds an extra button that decides the result on its own.
 */
#include "util/ui/QtMessageSink.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

bool TQtMessageSink::Show(const TMessage& message) {
  QMessageBox::Icon icon = QMessageBox::Information;
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  // mkInformation keeps the defaults set above: the Information icon and a single Ok button.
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
  QPushButton* action = nullptr;
  if (!message.Action.empty()) {
    action = box.addButton(QString::fromStdString(message.Action), QMessageBox::ActionRole);
    // Enter and Escape answer OK, never the further button.
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
  }
  const int answer = box.exec();
  // With an action button, the result is true only when that button was clicked. Ok, Enter and
  // Escape all give false.
  if (action) return box.clickedButton() == static_cast<QAbstractButton*>(action);
  // Without an action button, any answer other than No counts as true, so Ok and Yes both return
  // true.
  return answer != QMessageBox::No;
}
