// The conversion commands and the output-folder controls of the main window.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTreeWidget>
#include <QUrl>
#include <exception>
#include <string>
#include <vector>

#include "about/ui/OpenUrl.h"
#include "app/MainForm.h"
#include "conversion/ui/ChooseFolder.h"
#include "conversion/ui/ConversionRunner.h"
#include "settings/Configuration.h"
#include "util/Messages.h"
#include "util/ui/FileNameText.h"

// Conversion and output folder.
void TMainForm::btnConvertClick() {
  ConvertFiles(true);
}
void TMainForm::Convert1Click() {
  ConvertFiles(true);
}
void TMainForm::pmiConvertall1Click() {
  ConvertFiles(true);
}
void TMainForm::pmiConvertselectedfiles1Click() {
  ConvertFiles(false);
}

TConversionRunner& TMainForm::ConversionRunner() {
  // Made at the first run: the progress window is handed over after this window's
  // creation.
  if (!FConversionRunner) FConversionRunner = new TConversionRunner(this, FProgressForm, this);
  return *FConversionRunner;
}

void TMainForm::ConvertFiles(bool allFiles) {
  std::vector<TSourceRow> rows;
  rows.reserve(lvSourceFile->topLevelItemCount());
  for (int i = 0; i < lvSourceFile->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = lvSourceFile->topLevelItem(i);
    rows.push_back({FileNameBytes(GetItemPath(item)), std::to_string(GetItemByteLength(item)),
                    item->isSelected()});
  }
  const TRunControls controls{trackbarTempo->value(), trackbarPitch->value(),
                              radioOutAsSource->isChecked(), FileNameBytes(edtOutFolder->text())};
  // An exception must not unwind through the toolkit's signal delivery, so the run's
  // error is shown here, in the same box the application shows for any other.
  try {
    ConversionRunner().ConvertFiles(allFiles, rows, controls, *Configuration);
  } catch (const std::exception& e) {
    ShowErrorBox(e.what());
  } catch (...) {
    ShowErrorBox("Unknown error");
  }
}

void TMainForm::RequestStop() {
  if (FConversionRunner) FConversionRunner->RequestStop();
}

void TMainForm::radioOutAsSourceClick() {
  const bool toNew = radioToNew->isChecked();
  edtOutFolder->setEnabled(toNew);
  btnChooseOutFolder->setEnabled(toNew);
  btnOpenOutFolder->setEnabled(toNew);
  // The edit box looks like the panel behind it while there is nothing to type.
  const QPalette standard = QApplication::palette(edtOutFolder);
  QPalette palette = edtOutFolder->palette();
  palette.setColor(QPalette::Base, standard.color(toNew ? QPalette::Base : QPalette::Button));
  edtOutFolder->setPalette(palette);
}

void TMainForm::btnChooseOutFolderClick() {
  const QString folder = ChooseFolder(this, "ChooseOutFolderDialog",
                                      "Choose a folder to place new file", edtOutFolder->text());
  if (!folder.isEmpty()) edtOutFolder->setText(folder);
}

// Whether the folder exists is left to the file manager, which says so itself. A relative
// folder is the one a run would write to: under the program's working folder.
void TMainForm::btnOpenOutFolderClick() {
  const QString folder = edtOutFolder->text();
  OpenUrl(QUrl::fromLocalFile(folder.isEmpty() ? folder : QFileInfo(folder).absoluteFilePath()));
}
