#include "conversion/ui/ConversionController.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "conversion/ui/ChooseFolder.h"
#include "conversion/ui/ConversionRunner.h"
#include "settings/Configuration.h"
#include "util/Messages.h"
#include "util/RegularFile.h"
#include "util/ui/FileNameText.h"
#include "util/ui/OpenUrl.h"

TConversionController::TConversionController(const TConversionWidgets& widgets,
                                             TConversionSources sources,
                                             const TConfiguration& settings)
    : TConversionWidgets(widgets), FSources(std::move(sources)), FSettings(settings) {
  const auto wire = [this](auto* sender, auto signal, void (TConversionController::*handler)()) {
    if (sender)
      QObject::connect(sender, signal, &FContext, [this, handler] { (this->*handler)(); });
  };
  wire(btnConvert, &QAbstractButton::clicked, &TConversionController::btnConvertClick);
  wire(Convert1, &QAction::triggered, &TConversionController::Convert1Click);
  wire(pmiConvertall1, &QAction::triggered, &TConversionController::pmiConvertall1Click);
  wire(pmiConvertselectedfiles1, &QAction::triggered,
       &TConversionController::pmiConvertselectedfiles1Click);
  wire(miSaveSection, &QAction::triggered, &TConversionController::miSaveSectionClick);
  wire(radioOutAsSource, &QAbstractButton::clicked, &TConversionController::radioOutAsSourceClick);
  wire(radioToNew, &QAbstractButton::clicked, &TConversionController::radioOutAsSourceClick);
  wire(btnChooseOutFolder, &QAbstractButton::clicked,
       &TConversionController::btnChooseOutFolderClick);
  wire(btnOpenOutFolder, &QAbstractButton::clicked, &TConversionController::btnOpenOutFolderClick);
  UpdateFormatCaptions();
}

void TConversionController::UpdateFormatCaptions() {
  const QString format = QString::fromStdString(FSettings.GetFormat());
  if (pmiConvertall1) pmiConvertall1->setText("Save all files as " + format);
  if (pmiConvertselectedfiles1)
    pmiConvertselectedfiles1->setText("Save selected files as " + format);
  if (btnConvert) {
    const QString hint = "Change tempo and Save all files as " + format;
    btnConvert->setToolTip(hint);
    btnConvert->setStatusTip(hint);
  }
}

TConversionRunner& TConversionController::ConversionRunner() {
  // Made at the first run: the progress window is handed over after this window's
  // creation.
  if (!FConversionRunner) FConversionRunner = new TConversionRunner(Window, FProgressForm, Window);
  return *FConversionRunner;
}

void TConversionController::ConvertFiles(bool allFiles) {
  // Sources whose files are not there, such as on a drive not mounted, are left out and
  // named at the end, rather than ending the run at the first of them.
  std::vector<TSourceRow> rows;
  std::vector<std::string> notFound;
  bool anyLeft = false;
  for (TSourceRow& row : FSources.Rows()) {
    const bool asked = allFiles || row.Selected;
    if (asked && (row.Missing || !PathExists(row.Path))) {
      notFound.push_back(row.Path);
      continue;
    }
    anyLeft = anyLeft || asked;
    rows.push_back(std::move(row));
  }
  if (!anyLeft && !notFound.empty()) {
    ShowWarning("Not found", NotFoundText(notFound));
    return;
  }
  const TRunControls controls{FSources.TempoPercent(), FSources.PitchSemitones(),
                              radioOutAsSource->isChecked(), FileNameBytes(edtOutFolder->text()),
                              FSources.FineTuneCents ? FSources.FineTuneCents() : 0};
  // An exception must not unwind through the toolkit's signal delivery, so an error
  // before the run is shown here, in the same box the application shows for any other;
  // the runner shows the errors of the files.
  try {
    ConversionRunner().ConvertFiles(allFiles, rows, controls, FSettings, notFound);
  } catch (const std::exception& e) {
    ShowErrorBox(e.what());
  } catch (...) {
    ShowErrorBox("Unknown error");
  }
}

void TConversionController::btnConvertClick() {
  ConvertFiles(true);
}

void TConversionController::Convert1Click() {
  ConvertFiles(true);
}

void TConversionController::pmiConvertall1Click() {
  ConvertFiles(true);
}

void TConversionController::pmiConvertselectedfiles1Click() {
  ConvertFiles(false);
}

void TConversionController::miSaveSectionClick() {
  std::string path;
  TSectionMs section;
  if (!FSources.FocusedSection || !FSources.FocusedSection(path, section)) {
    ShowWarning("No section", "Choose a file and set the section to save first.");
    return;
  }
  if (section.EndMs <= section.BeginMs) {
    ShowWarning("No section", "The section's End must come after its Begin.");
    return;
  }
  SaveSection(path, section, FSources.TempoPercent(), FSources.PitchSemitones(),
              FSources.FineTuneCents ? FSources.FineTuneCents() : 0);
}

void TConversionController::SaveSection(const std::string& path, const TSectionMs& section,
                                        int32_t tempoPercent, int32_t pitchSemitones,
                                        int32_t fineTuneCents) {
  if (!PathExists(path)) {
    ShowWarning("Not found", NotFoundText({path}));
    return;
  }
  const TRunControls controls{tempoPercent, pitchSemitones, radioOutAsSource->isChecked(),
                              FileNameBytes(edtOutFolder->text()), fineTuneCents};
  // As for a whole run, an error before the start is shown here, not thrown through the
  // toolkit's signal delivery.
  try {
    ConversionRunner().SaveSection({path, 0, true, false}, section, controls, FSettings);
  } catch (const std::exception& e) {
    ShowErrorBox(e.what());
  } catch (...) {
    ShowErrorBox("Unknown error");
  }
}

void TConversionController::RequestStop() {
  if (FConversionRunner) FConversionRunner->RequestStop();
}

bool TConversionController::StopRunAndClose() {
  return FConversionRunner && FConversionRunner->StopRunAndClose();
}

bool TConversionController::AbortRunAndClose(int signal) {
  return FConversionRunner && FConversionRunner->AbortRunAndClose(signal);
}

bool TConversionController::Running() const {
  return FConversionRunner && FConversionRunner->Running();
}

void TConversionController::radioOutAsSourceClick() {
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

void TConversionController::btnChooseOutFolderClick() {
  const QString folder = ChooseFolder(Window, "ChooseOutFolderDialog",
                                      "Choose a folder to place new file", edtOutFolder->text());
  if (!folder.isEmpty()) edtOutFolder->setText(folder);
}

// A relative folder is the one a run would write to: under the program's working folder.
// A folder that does not exist, or no file manager to show it, is reported by OpenUrl.
void TConversionController::btnOpenOutFolderClick() {
  const QString folder = edtOutFolder->text();
  OpenUrl(QUrl::fromLocalFile(folder.isEmpty() ? folder : QFileInfo(folder).absoluteFilePath()));
}

bool TConversionController::OutputAsSource() const {
  return radioOutAsSource->isChecked();
}

void TConversionController::SetOutputAsSource(bool asSource) {
  if (asSource)
    radioOutAsSource->setChecked(true);
  else
    radioToNew->setChecked(true);
}

std::string TConversionController::OutputFolder() const {
  return FileNameBytes(edtOutFolder->text());
}

void TConversionController::SetOutputFolder(const std::string& folder) {
  edtOutFolder->setText(FileNameText(folder));
}
