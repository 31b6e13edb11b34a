// Restoring the main window's state at start and storing it at close.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTreeWidget>
#include <exception>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "settings/Configuration.h"
#include "util/TimeText.h"

namespace {

// Stored paths are the file names' bytes, as the list's adding code reads them.
QString StoredPathText(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}
std::string StoredPathBytes(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

}  // namespace

// An unreadable value of the sliders, the output choice or the repeat mode ends the
// restore there and leaves the caller to show it; what was restored before it stays.
void TMainForm::LoadSettings() {
  if (!Configuration) Configuration = std::make_unique<TConfiguration>();

  // Files that no longer open are left out without a word; a damaged list keeps the rows
  // added before the damage.
  try {
    TListUpdate update(*this);  // the restored list is one batch
    std::vector<std::string> files;
    Configuration->GetFiles(files);
    for (const std::string& path : files) AddFile(StoredPathText(path), true);
  } catch (const std::exception&) {
  }

  trackbarTempo->setValue(Configuration->GetTempo());
  if (Configuration->GetDirAsSource())
    radioOutAsSource->setChecked(true);
  else
    radioToNew->setChecked(true);
  edtOutFolder->setText(StoredPathText(Configuration->GetDir()));
  cbRepeat->setCurrentIndex(Configuration->GetRepeatType());
  trackbarPitch->setValue(Configuration->GetPitch());
  ApplySoundQuality();

  try {
    edtBegin->setText(QString::fromStdString(SecondsToTimeText(Configuration->GetSectionBegin())));
    edtEnd->setText(QString::fromStdString(SecondsToTimeText(Configuration->GetSectionEnd())));
  } catch (const std::exception&) {
  }

  radioOutAsSourceClick();
}

// Nothing here may stop the window from closing: a failure loses this run's settings and
// keeps the file as it was.
void TMainForm::SaveSettings() {
  if (!Configuration) return;

  try {
    std::vector<std::string> files;
    files.reserve(static_cast<size_t>(lvSourceFile->topLevelItemCount()));
    for (int i = 0; i < lvSourceFile->topLevelItemCount(); ++i)
      files.push_back(StoredPathBytes(GetItemPath(lvSourceFile->topLevelItem(i))));
    Configuration->SetFiles(files);
  } catch (const std::exception&) {
  }

  try {
    Configuration->SetTempo(trackbarTempo->value());
    Configuration->SetPitch(trackbarPitch->value());
    Configuration->SetSectionBegin(GetSectionBeginSeconds());
    Configuration->SetSectionEnd(GetSectionEndSeconds());
    Configuration->SetDirAsSource(radioOutAsSource->isChecked());
    Configuration->SetDir(StoredPathBytes(edtOutFolder->text()));
    Configuration->SetRepeatType(cbRepeat->currentIndex());
    Configuration->Save();
  } catch (const std::exception&) {
  }
}
