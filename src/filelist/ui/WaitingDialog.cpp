#include "filelist/ui/WaitingDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

TWaitingDialog::TWaitingDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint) {
  setObjectName("WaitingDialog");
  setWindowTitle("Adding files...");
  setModal(false);

  lbTitle = new QLabel("Adding files", this);
  lbTitle->setObjectName("lbTitle");
  // Long paths must not widen the dialog.
  lbTitle->setMinimumWidth(1);
  lbTitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

  JvWaitingGradient1 = new QProgressBar(this);
  JvWaitingGradient1->setObjectName("JvWaitingGradient1");
  JvWaitingGradient1->setTextVisible(false);
  JvWaitingGradient1->setFixedHeight(16);
  JvWaitingGradient1->setRange(0, 1);

  btnCancel = new QPushButton("Abort", this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setFixedSize(75, 25);
  connect(btnCancel, &QPushButton::clicked, this, &TWaitingDialog::btnCancelClick);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setSingleShot(true);
  connect(Timer1, &QTimer::timeout, this, &TWaitingDialog::Timer1Timer);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 12, 16, 14);
  layout->addWidget(lbTitle);
  layout->addSpacing(8);
  layout->addWidget(JvWaitingGradient1);
  layout->addStretch();
  layout->addLayout(buttons);
  setFixedSize(393, 116);
}

void TWaitingDialog::StartWaiting(int delay) {
  FWaiting = true;
  Timer1->start(delay);
}

void TWaitingDialog::SetBlocking(bool blocking) {
  FBlocking = blocking;
  DisableOwner(FBlocking && isVisible());
}

// A disabled window takes no input but can still be closed (its close box, Alt+F4, a
// termination signal), which a modal dialog would refuse.
void TWaitingDialog::DisableOwner(bool disable) {
  QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  if (!owner || disable == FOwnerDisabled) return;
  FOwnerDisabled = disable;
  owner->setEnabled(!disable);
  // Disabling a window disables its child windows too; this one must stay usable for its
  // Abort button.
  if (disable) setEnabled(true);
}

void TWaitingDialog::Timer1Timer() {
  Timer1->stop();
  show();
}

void TWaitingDialog::ShowFileName(const QString& text) {
  lbTitle->setText(text);
}

void TWaitingDialog::btnCancelClick() {
  reject();
}

void TWaitingDialog::StopWaiting() {
  Timer1->stop();
  // A dialog that never showed gets no hide event of its own.
  FWaiting = false;
  hide();
}

void TWaitingDialog::FormShow() {
  DisableOwner(FBlocking);
  lbTitle->setText("Adding files");
  // A range of 0..0 is the style's own busy animation, which runs by itself.
  JvWaitingGradient1->setRange(0, 0);
}

void TWaitingDialog::FormHide() {
  DisableOwner(false);
  FWaiting = false;
  JvWaitingGradient1->setRange(0, 1);
  JvWaitingGradient1->reset();
  Timer1->stop();
}

void TWaitingDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TWaitingDialog::hideEvent(QHideEvent* event) {
  FormHide();
  QDialog::hideEvent(event);
}
