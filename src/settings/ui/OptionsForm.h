// The options dialog: on its first page the output name pattern with a live example, the
// MP3 bitrate, the tag copy option, the files converted at once and the engine that changes
// tempo and pitch; on its "Keys" page the keys of the window's commands. All are read from
// the settings store it is given at every showing and saved at once on OK. UI thread only.
#pragma once

#include <QDialog>
#include <cstdint>
#include <vector>

#include "settings/KeyBindings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QStackedWidget;
class QToolButton;
class TConfiguration;
class TKeysPage;

class TOptionsForm : public QDialog {
  Q_OBJECT

 public:
  // `settings` must outlive the dialog.
  explicit TOptionsForm(TConfiguration& settings, QWidget* parent = nullptr);

  // The commands of the "Keys" page (the window's, given once it has them).
  void SetKeyActions(std::vector<TKeyAction> actions);

  void edtOutFileNameChange();
  // Shows the quality control of the format chosen (none for WAV) and the example's
  // extension.
  void cbFormatChange();
  // The pattern's placeholders in an information box.
  void btnFileNameHelpClick();
  // Stores the options and closes; a pattern with a character no file name may hold is
  // refused with a warning and the dialog stays open.
  void Button1Click();
  // Closes without storing anything.
  void Button2Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void LoadOptions();
  bool SaveOptions();
  int32_t GetSelectedBitRate() const;

  TConfiguration& FSettings;

  QLabel* Label2;
  QLineEdit* edtOutFileName;
  QToolButton* btnFileNameHelp;
  QLabel* Label1;
  QLabel* lbDemoFile;
  QLabel* lblFormat;
  QComboBox* cbFormat;
  QLabel* Label5;
  QStackedWidget* stkQuality;
  QComboBox* cbBitrate;
  QComboBox* cbOpusBitrate;
  QComboBox* cbVorbisQuality;
  QComboBox* cbFlacLevel;
  QCheckBox* chkCopyMp3Tag;
  QLabel* lblJobs;
  QSpinBox* seJobs;  // 1 to 2 x the cores
  QLabel* lblQuality;
  QComboBox* cbQuality;
  QTabWidget* PageControl1;
  QWidget* tsGeneral;
  TKeysPage* tsKeys;
  QPushButton* Button1;
  QPushButton* Button2;
};
