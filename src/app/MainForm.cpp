#include "app/MainForm.h"

#include "audio/AudioLibrary.h"

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName("MainForm");
  setWindowTitle("Lorvane");
  AudioInit();
}

TMainForm::~TMainForm() {
  AudioFree();
}
