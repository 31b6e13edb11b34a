// Restoring and storing the main window's state.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include "app/MainForm.h"
#include "settings/Configuration.h"

// Settings: the store is made, so the options dialog has one; the restore of the list
// and the controls is not built yet.
void TMainForm::LoadSettings() {
  if (!Configuration) Configuration = std::make_unique<TConfiguration>();
}

void TMainForm::SaveSettings() {}
