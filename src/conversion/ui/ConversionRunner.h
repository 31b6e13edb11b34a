// A conversion run as the main window starts it from its commands: the checks before
// the run, the run's settings snapshot, the loop over the sources with the progress
// window, and the run's end. The main window hands over its rows and control values,
// so this needs none of its widgets. UI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "conversion/FileConverter.h"
#include "conversion/OutputConfig.h"

class QWidget;
class TConfiguration;
class TProgressForm;

// One row of the source list as the run sees it.
struct TSourceRow {
  std::string Path;
  std::string StoredLength;  // the row's hidden byte length, as text
  bool Selected = false;
};

// The main window's controls a run reads when it starts.
struct TRunControls {
  int32_t TempoPercent = 0;
  int32_t PitchSemitones = 0;
  bool OutputAsSource = true;
  std::string OutputFolder;
  int32_t FineTuneCents = 0;  // added to the pitch
};

class TConversionRunner : public QObject {
  Q_OBJECT

 public:
  // `mainWindow` is disabled during a run; `progressForm` shows it. Neither is owned.
  TConversionRunner(QWidget* mainWindow, TProgressForm* progressForm, QObject* parent = nullptr);
  ~TConversionRunner() override;

  // Converts every row, or the selected ones. Refusals show their box and return; an
  // error that ends the run (a setting that cannot be read, no encoder, a source that
  // cannot be opened, an output that cannot be written, an encoder failure) leaves as an
  // exception for the standard error box, after the main window has been enabled and the
  // progress window closed. Sources that were damaged (converted only as far as they
  // decode) are listed in one warning after the run.
  void ConvertFiles(bool allFiles, const std::vector<TSourceRow>& rows,
                    const TRunControls& controls, const TConfiguration& settings);

  // The run ends after the current block; no further file starts.
  void RequestStop();
  // While a run goes on: stops it as Stop does and closes the main window once it has
  // ended, without the boxes of its end; true then. False when no run goes on.
  bool StopRunAndClose();
  bool Running() const { return FRunning; }

  const TOutputConfig& OutputConfig() const { return FOutputConfig; }
  const std::string& EncoderPath() const { return FEncoderPath; }
  bool StopRequested() const { return FStopRequested; }

 private:
  bool PrepareConversion(bool allFiles, const std::vector<TSourceRow>& rows,
                         const TRunControls& controls, const TConfiguration& settings);
  static void CollectFiles(std::vector<std::string>& list, const std::vector<TSourceRow>& rows,
                           bool allFiles);

  QPointer<QWidget> FMainWindow;
  QPointer<TProgressForm> FProgressForm;
  TOutputConfig FOutputConfig;
  std::string FEncoderPath;
  bool FStopRequested = false;
  bool FRunning = false;
  bool FCloseAfterRun = false;
  std::unique_ptr<TFileConverter> FConverter;  // only while a run goes on
};
