// Commands of the main window whose work is not built yet: each is connected, so menus,
// shortcuts and buttons already reach it, and does the least that keeps the window
// consistent.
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

// Tempo and pitch.
void TMainForm::trackbarTempoChange() {}
void TMainForm::trackbarPitchChange() {}
void TMainForm::SpeedButton1Click() {}
void TMainForm::SpeedButton2Click() {}
void TMainForm::miDecrease1Click() {}
void TMainForm::miIncrease1Click() {}
void TMainForm::miReset1Click() {}

// Transport.
void TMainForm::btnPlayClick() {}
void TMainForm::btnStopClick() {}
void TMainForm::miPlay1Click() {}
void TMainForm::miPause1Click() {}
void TMainForm::miStop1Click() {}
void TMainForm::miRewind1Click() {}
void TMainForm::miForward1Click() {}
void TMainForm::pmiPlay1Click() {}
void TMainForm::lvSourceFileDblClick() {}
void TMainForm::lvSourceFileKeyPress(char) {}
void TMainForm::lvSourceFileSelectItem() {
  btnPlay->setEnabled(true);
}
void TMainForm::Timer1Timer() {}
void TMainForm::trackbarPositionMouseDown() {}
void TMainForm::trackbarPositionMouseUp() {}
void TMainForm::trackbarPositionChange() {}
void TMainForm::trackbarPositionKeyDown(int) {}
void TMainForm::trackbarPositionKeyUp(int) {}
// Qt timers stop only on their own thread, so the stop happens here, not in PlayerEnd.
void TMainForm::WMPlayerEnd() {
  Timer1->stop();
}

void TMainForm::SetPlayState(TPlayState state) {
  const bool stopped = state == psStopped;
  const bool playing = state == psPlaying || state == psPlayingSection;
  ShowTimeLabels(!stopped);
  btnPlay->setVisible(!playing);
  btnPause->setVisible(playing);
  btnStop->setEnabled(!stopped);
  trackbarPosition->setEnabled(!stopped);
  if (stopped) trackbarPosition->setValue(0);
  btnPlaySection->setText(state == psPlayingSection ? "Pause" : "Play Section");
  EnableSectionControls(!stopped);
}

void TMainForm::ShowTimeLabels(bool visible) {
  lbPlayTimeCurrent->setVisible(visible);
  lbSlash->setVisible(visible);
  lbPlayTimeTotal->setVisible(visible);
}

void TMainForm::EnableSectionControls(bool enabled) {
  for (QWidget* control :
       std::initializer_list<QWidget*>{btnPlaySection, lbSectionBegin, edtBegin, btnSetBegin,
                                       lbSectionEnd, edtEnd, btnSetEnd, cbRepeat})
    control->setEnabled(enabled);
}

TRepeatMode TMainForm::GetRepeatMode() const {
  return RepeatModeOfIndex(cbRepeat->currentIndex());
}

// Section play.
void TMainForm::btnPlaySectionClick() {}
void TMainForm::btnSetBeginClick() {}
void TMainForm::btnSetEndClick() {}
void TMainForm::WMSectionEnd() {
  Timer1->stop();
}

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
