// The small "Adding files..." window of a batch of files: it shows itself only when the
// batch still runs after a delay, names the file at hand and offers Abort. Hiding it, by
// Abort or otherwise, is what tells the batch to stop. While it blocks (a folder scan
// runs) and shows, the window it belongs to is disabled: only the dialog takes input,
// while that window can still be closed. UI thread only.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class TWaitingDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TWaitingDialog(QWidget* parent = nullptr);

  // A batch begins: the dialog shows up after `delay` ms unless StopWaiting comes first.
  void StartWaiting(int delay);
  void StopWaiting();
  void ShowFileName(const QString& text);
  // True from StartWaiting until the dialog is hidden.
  bool IsWaiting() const { return FWaiting; }
  // Whether the dialog, shown, keeps the window it belongs to from input; at once when it
  // is shown already.
  void SetBlocking(bool blocking);

 public slots:
  void Timer1Timer();
  void btnCancelClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void FormShow();
  void FormHide();
  void DisableOwner(bool disable);

  QLabel* lbTitle;
  QProgressBar* JvWaitingGradient1;
  QPushButton* btnCancel;
  QTimer* Timer1;
  bool FWaiting = false;
  bool FBlocking = false;
  bool FOwnerDisabled = false;  // by this dialog, which enables it again
};
