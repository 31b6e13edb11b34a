// The conversion commands and the output-folder controls of the main window.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include "app/MainForm.h"

// Conversion and output folder.
void TMainForm::btnConvertClick() {}
void TMainForm::Convert1Click() {}
void TMainForm::pmiConvertall1Click() {}
void TMainForm::pmiConvertselectedfiles1Click() {}

void TMainForm::radioOutAsSourceClick() {
  const bool toNew = radioToNew->isChecked();
  edtOutFolder->setEnabled(toNew);
  btnChooseOutFolder->setEnabled(toNew);
  btnOpenOutFolder->setEnabled(toNew);
}

void TMainForm::btnChooseOutFolderClick() {}
void TMainForm::btnOpenOutFolderClick() {}
