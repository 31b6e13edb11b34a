// The progress window of a conversion run. UI thread only.
#pragma once

#include <QDialog>

class TProgressForm : public QDialog {
  Q_OBJECT

 public:
  explicit TProgressForm(QWidget* parent = nullptr);
};
