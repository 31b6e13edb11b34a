// The conversion commands of the main window and its output-folder controls. It connects
// the commands and controls it is given to its handlers, which carry their control's name
// and event, and drives the output-folder widgets; the rows, the tempo and the pitch of a
// run come from the window through TConversionSources, and the stored options from the
// settings store it is given, all read when the run starts.
//
// Threads: UI thread only. The files of a run convert on threads of their own while the
// event loop goes on; the main window is disabled meanwhile.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "conversion/ui/ConversionRunner.h"
#include "util/SectionText.h"

class QAbstractButton;
class QAction;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;
class TConfiguration;
class TProgressForm;

// The widgets and menu commands of the conversion; the window makes them and lays them
// out. A command left null is not there.
struct TConversionWidgets {
  QWidget* Window = nullptr;  // disabled during a run; parent of the folder browser
  // Save every row (the panel's button, the File menu's item, the popup's item), or the
  // selected rows (the popup's other item).
  QAbstractButton* btnConvert = nullptr;
  QAction* Convert1 = nullptr;
  QAction* pmiConvertall1 = nullptr;
  QAction* pmiConvertselectedfiles1 = nullptr;
  // Save the focused file's section on its own.
  QAction* miSaveSection = nullptr;
  QRadioButton* radioOutAsSource = nullptr;
  QRadioButton* radioToNew = nullptr;
  QLineEdit* edtOutFolder = nullptr;
  QPushButton* btnChooseOutFolder = nullptr;
  QPushButton* btnOpenOutFolder = nullptr;
};

// What a run reads from the rest of the window when it starts.
struct TConversionSources {
  std::function<std::vector<TSourceRow>()> Rows;  // the list's rows in order
  std::function<int32_t()> TempoPercent;
  std::function<int32_t()> PitchSemitones;
  std::function<int32_t()> FineTuneCents;  // none: no fine tuning
  // The focused file and the section its fields give; false when no file is focused or
  // the fields give no time. None: no section to save.
  std::function<bool(std::string& path, TSectionMs& section)> FocusedSection;
};

class TConversionController : private TConversionWidgets {
 public:
  // Connects the commands and controls given. `settings` must outlive the controller.
  TConversionController(const TConversionWidgets& widgets, TConversionSources sources,
                        const TConfiguration& settings);
  TConversionController(const TConversionController&) = delete;
  TConversionController& operator=(const TConversionController&) = delete;

  // The progress window, made after the main window; null shows none.
  void SetProgressForm(TProgressForm* progressForm) { FProgressForm = progressForm; }

  // The commands name the format the settings choose ("Save all files as flac"); called
  // when the options change it.
  void UpdateFormatCaptions();

  // Starts saving every row, or the selected ones, in the format chosen with the sliders' change
  // applied, and returns while they convert; refusals and errors end in their message box.
  // Rows marked missing and rows whose file is not there are left out and named in the
  // run's end; when they are all there is to save, a warning names them and nothing runs.
  void ConvertFiles(bool allFiles);
  void btnConvertClick();
  void Convert1Click();
  void pmiConvertall1Click();
  void pmiConvertselectedfiles1Click();
  // Saves the focused file's section with the sliders' change (SaveSection); a warning
  // when no file is focused or its section is empty.
  void miSaveSectionClick();
  // Starts saving `section` of `path` with the change given, into the output folder the
  // controls choose, and returns while it converts; a warning when the file is not there.
  // The change is the caller's: the window's sliders, or a saved loop's own.
  void SaveSection(const std::string& path, const TSectionMs& section, int32_t tempoPercent,
                   int32_t pitchSemitones, int32_t fineTuneCents);
  // Every file of the run going on ends after its current block; no further file starts.
  void RequestStop();
  // While a run goes on: stops it as Stop does and closes the main window once it has
  // ended, without the boxes of its end; true then. False when no run goes on.
  bool StopRunAndClose();
  // The same for a termination signal: the files being converted are not saved (see
  // TConversionRunner::AbortRunAndClose).
  bool AbortRunAndClose(int signal);
  // Whether a run goes on: from its start until its end, before the boxes of its end.
  bool Running() const;

  // The output-folder controls.
  void radioOutAsSourceClick();
  void btnChooseOutFolderClick();
  void btnOpenOutFolderClick();

  // The values kept between runs of the program; the folder as file-name bytes. Setting
  // them leaves the controls' look to radioOutAsSourceClick.
  bool OutputAsSource() const;
  void SetOutputAsSource(bool asSource);
  std::string OutputFolder() const;
  void SetOutputFolder(const std::string& folder);

 private:
  // The run's settings snapshot, encoder path and stop flag live in the runner, a child
  // of the window made at the first run.
  TConversionRunner& ConversionRunner();

  TConversionSources FSources;
  const TConfiguration& FSettings;
  TProgressForm* FProgressForm = nullptr;
  TConversionRunner* FConversionRunner = nullptr;
  QObject FContext;  // ends the controls' connections with the controller
};
