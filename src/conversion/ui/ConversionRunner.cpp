#include "conversion/ui/ConversionRunner.h"

#include <QCoreApplication>
#include <QWidget>
#include <exception>
#include <iostream>

#include "conversion/ConversionRun.h"
#include "conversion/FileNaming.h"
#include "conversion/FindEncoder.h"
#include "conversion/ui/ProgressForm.h"
#include "settings/Configuration.h"
#include "util/Messages.h"

TConversionRunner::TConversionRunner(QWidget* mainWindow, TProgressForm* progressForm,
                                     QObject* parent)
    : QObject(parent), FMainWindow(mainWindow), FProgressForm(progressForm) {
  if (FProgressForm)
    connect(FProgressForm, &TProgressForm::StopRequested, this, &TConversionRunner::RequestStop);
}

TConversionRunner::~TConversionRunner() = default;

void TConversionRunner::RequestStop() {
  FStopRequested = true;
  if (FConverter) FConverter->RequestStop();
}

bool TConversionRunner::StopRunAndClose() {
  if (!FRunning) return false;
  FCloseAfterRun = true;
  RequestStop();
  return true;
}

bool TConversionRunner::PrepareConversion(bool allFiles, const std::vector<TSourceRow>& rows,
                                          const TRunControls& controls,
                                          const TConfiguration& settings) {
  FStopRequested = false;
  if (rows.empty()) {
    ShowWarning("No file in list", "No file in list");
    return false;
  }
  int64_t total = 0;
  bool any = false;
  for (const TSourceRow& row : rows) {
    if (!allFiles && !row.Selected) continue;
    any = true;
    total += StoredLengthBytes(row.StoredLength);
  }
  if (!any) return false;

  FOutputConfig.BitRateKbps = settings.GetBitRate();
  FOutputConfig.TempoPercent = controls.TempoPercent;
  FOutputConfig.PitchSemitones = controls.PitchSemitones;
  FOutputConfig.FineTuneCents = controls.FineTuneCents;
  FOutputConfig.CopyTags = settings.GetCopyMp3Tag();
  FOutputConfig.Quality = settings.GetQuality() == QualityHigh ? sqHigh : sqStandard;
  FOutputConfig.OutputAsSource = controls.OutputAsSource;
  FOutputConfig.OutputFolder = controls.OutputFolder;
  if (!FOutputConfig.OutputAsSource && !CheckOutputFolder(FOutputConfig.OutputFolder)) return false;
  FOutputConfig.NamePattern = RemoveInvalidNameChars(settings.GetFileNamePattern());
  FEncoderPath = FindEncoder();
  FOutputConfig.OutputExt = "mp3";
  total = ExpectedBytes(total, FOutputConfig.TempoPercent);

  if (FProgressForm) {
    FProgressForm->StartRun(total);
    FProgressForm->show();
  }
  return true;
}

void TConversionRunner::CollectFiles(std::vector<std::string>& list,
                                     const std::vector<TSourceRow>& rows, bool allFiles) {
  for (const TSourceRow& row : rows)
    if (allFiles || row.Selected) list.push_back(row.Path);
}

void TConversionRunner::ConvertFiles(bool allFiles, const std::vector<TSourceRow>& rows,
                                     const TRunControls& controls, const TConfiguration& settings) {
  FCloseAfterRun = false;
  if (!PrepareConversion(allFiles, rows, controls, settings)) return;
  if (FMainWindow) FMainWindow->setEnabled(false);
  // Disabling a window disables its child windows too; the progress window must stay
  // usable for its Stop button.
  if (FProgressForm) FProgressForm->setEnabled(true);

  std::exception_ptr error;
  std::vector<TConvertResult> results;
  FRunning = true;
  try {
    std::vector<std::string> sources;
    CollectFiles(sources, rows, allFiles);
    FConverter = std::make_unique<TFileConverter>(FOutputConfig, FEncoderPath, FProgressForm.data(),
                                                  [] { QCoreApplication::processEvents(); });
    // A Stop that came before the first block still counts.
    if (FStopRequested) FConverter->RequestStop();
    results = ConvertFileList(*FConverter, sources);
  } catch (...) {
    error = std::current_exception();
  }
  FRunning = false;
  FConverter.reset();
  if (FMainWindow) FMainWindow->setEnabled(true);
  if (FProgressForm) FProgressForm->hide();

  std::string damaged;
  for (const TConvertResult& result : results)
    if (result.Damaged) damaged += "\n" + result.Source + ": " + DamageDescription(result);
  if (FCloseAfterRun) {
    // The window closes at once; what the boxes would have said goes to the log.
    try {
      if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
      std::cerr << "lorvane: " << e.what() << "\n";
    } catch (...) {
    }
    if (!damaged.empty())
      std::cerr << "lorvane: damaged sources, converted in part:" << damaged << "\n";
    if (FMainWindow)
      QMetaObject::invokeMethod(
          FMainWindow,
          [window = FMainWindow] {
            if (window) window->close();
          },
          Qt::QueuedConnection);
    return;
  }
  if (!damaged.empty())
    ShowWarning(
        "Damaged files",
        "These sources are damaged; their outputs hold only what could be decoded:" + damaged);
  if (error) std::rethrow_exception(error);
  ShowInfo("Done", "Conversion completed");
}
