#include "conversion/ui/ProgressForm.h"

TProgressForm::TProgressForm(QWidget* parent) : QDialog(parent) {
  setObjectName("ProgressForm");
  setWindowTitle("Converting");
}
