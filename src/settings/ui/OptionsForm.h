// The options dialog. UI thread only.
#pragma once

#include <QDialog>

class TOptionsForm : public QDialog {
  Q_OBJECT

 public:
  explicit TOptionsForm(QWidget* parent = nullptr);
};
