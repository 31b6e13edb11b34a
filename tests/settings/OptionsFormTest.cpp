#include "settings/ui/OptionsForm.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <filesystem>

#include "settings/Configuration.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"
#include "util/FileNamePattern.h"
#include "util/Workers.h"

namespace {

class OptionsFormTest : public testing::Test {
 protected:
  std::string SettingsFile() const { return FDir / "lorvane/options.ini"; }
  template <typename T>
  T* Control(const char* name) {
    T* control = FForm.findChild<T*>(name);
    if (!control) ADD_FAILURE() << "no control " << name;
    return control;
  }
  QString Pattern() { return Control<QLineEdit>("edtOutFileName")->text(); }
  QString Example() { return Control<QLabel>("lbDemoFile")->text(); }
  void TypePattern(const QString& text) {
    QLineEdit* edit = Control<QLineEdit>("edtOutFileName");
    edit->clear();
    QTest::keyClicks(edit, text);
  }
  void Click(const char* button) {
    QTest::mouseClick(Control<QPushButton>(button), Qt::LeftButton);
  }

  TTempDir FDir;
  TConfiguration FSettings{SettingsFile()};
  TRecordingMessageSink FMessages;
  TOptionsForm FForm{FSettings};
};

TEST_F(OptionsFormTest, FirstShowingShowsTheDefaults) {
  FForm.show();
  EXPECT_EQ(FForm.windowTitle(), "Options");
  EXPECT_EQ(Pattern(), "%f_%t");
  EXPECT_EQ(Control<QComboBox>("cbBitrate")->currentText(), "128K(Normal)");
  EXPECT_TRUE(Control<QCheckBox>("chkCopyMp3Tag")->isChecked());
  EXPECT_EQ(Control<QCheckBox>("chkCopyMp3Tag")->text(), "Copy mp3 tags (ID3v1 && ID3v2)");
  EXPECT_EQ(Example(), "source_+10%.mp3");
  EXPECT_EQ(Control<QLabel>("Label1")->text(), "e.g. source.mp3 ->");
  EXPECT_EQ(Control<QLabel>("Label2")->text(), "File Name:");
  EXPECT_EQ(Control<QLabel>("Label5")->text(), "Sound quality:");
  // "Sound quality" is the bitrate's; this one says what it chooses.
  EXPECT_EQ(Control<QLabel>("lblQuality")->text(), "Tempo and pitch engine:");
  EXPECT_EQ(Control<QComboBox>("cbQuality")->currentText(), "Standard (fast)");
  EXPECT_EQ(Control<QComboBox>("cbQuality")->itemText(1), "High (slower)");
  EXPECT_EQ(Control<QComboBox>("cbQuality")->count(), 2);
  EXPECT_EQ(Control<QToolButton>("btnFileNameHelp")->text(), "?");
  EXPECT_EQ(Control<QPushButton>("Button1")->text(), "OK");
  EXPECT_EQ(Control<QPushButton>("Button2")->text(), "Cancel");
  EXPECT_FALSE(Control<QPushButton>("Button1")->isDefault());
  EXPECT_FALSE(Control<QPushButton>("Button1")->autoDefault());

  QStringList captions;
  for (int i = 0; i < Control<QComboBox>("cbBitrate")->count(); ++i)
    captions << Control<QComboBox>("cbBitrate")->itemText(i);
  EXPECT_EQ(captions,
            QStringList({"32K(Lowest)", "40K", "48K", "56K", "64K", "80K", "96K", "112K",
                         "128K(Normal)", "144K", "160K", "192K", "224K", "256K", "320K(Highest)"}));
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
}

// Every caption shows whole in the font at hand: each label and the check box have at
// least the width their text needs, and end inside the dialog.
TEST_F(OptionsFormTest, NoCaptionIsCut) {
  FForm.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&FForm, 30000));
  QList<QWidget*> captioned;
  for (QLabel* label : FForm.findChildren<QLabel*>()) captioned << label;
  captioned << Control<QCheckBox>("chkCopyMp3Tag");
  ASSERT_GE(captioned.size(), 6);
  for (const QWidget* control : captioned) {
    SCOPED_TRACE(control->objectName().toStdString());
    EXPECT_GE(control->width(), control->sizeHint().width());
    const QPoint end = control->mapTo(&FForm, QPoint(control->width(), control->height()));
    EXPECT_LE(end.x(), FForm.width());
    EXPECT_LE(end.y(), FForm.height());
  }
  EXPECT_GE(FForm.width(), 349);  // never narrower than the classic dialog
}

TEST_F(OptionsFormTest, ExampleFollowsThePattern) {
  FForm.show();
  const struct {
    QString Typed;
    QString Shown;
  } cases[] = {
      {"%t %f", "+10% source.mp3"}, {"100%", "100%.mp3"},       {"%T_%F", "+10%_source.mp3"},
      {"", "source_+10%.mp3"},      {"my:song", "my:song.mp3"},  // shown as it comes out, though OK
                                                                 // refuses it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed.toStdString());
    TypePattern(c.Typed);
    EXPECT_EQ(Example(), c.Shown);
  }
  const std::string before = DateText(LocalToday());
  TypePattern("%f-%d");
  const std::string after = DateText(LocalToday());
  EXPECT_TRUE(Example().toStdString() == "source-" + before + ".mp3" ||
              Example().toStdString() == "source-" + after + ".mp3")
      << Example().toStdString();
}

TEST_F(OptionsFormTest, OkRefusesForbiddenCharactersAndStaysOpen) {
  FForm.show();
  for (const char forbidden : std::string(InvalidNameChars)) {
    SCOPED_TRACE(forbidden);
    FMessages.Messages.clear();
    TypePattern(QString("my") + forbidden + "song");
    Click("Button1");
    ASSERT_EQ(FMessages.Messages.size(), 1u);
    EXPECT_EQ(FMessages.Messages[0].Kind, TMessageKind::mkWarning);
    EXPECT_EQ(FMessages.Messages[0].Caption, "Illegal file name");
    EXPECT_EQ(FMessages.Messages[0].Text,
              "File name can not contains illegal characters: \\ / : * ? \" < > |");
    EXPECT_TRUE(FForm.isVisible());
    EXPECT_EQ(Pattern(), QString("my") + forbidden + "song");
  }
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
  EXPECT_EQ(FSettings.GetFileNamePattern(), "%f_%t");

  FMessages.Messages.clear();
  TypePattern(" my song%d ");
  Click("Button1");
  EXPECT_TRUE(FMessages.Messages.empty());
  EXPECT_FALSE(FForm.isVisible());
  // Stored untrimmed in memory; the file's format trims it on the next reading.
  EXPECT_EQ(FSettings.GetFileNamePattern(), " my song%d ");
  EXPECT_EQ(TConfiguration(SettingsFile()).GetFileNamePattern(), "my song%d");
}

TEST_F(OptionsFormTest, OkStoresAndSavesAtOnce) {
  FForm.show();
  Control<QComboBox>("cbBitrate")->setCurrentIndex(14);
  Control<QCheckBox>("chkCopyMp3Tag")->setChecked(false);
  // One file per core unless chosen otherwise, up to two per core.
  QSpinBox* jobs = Control<QSpinBox>("seJobs");
  EXPECT_EQ(jobs->value(), CoreCount());
  EXPECT_EQ(jobs->minimum(), 1);
  EXPECT_EQ(jobs->maximum(), 2 * CoreCount());
  EXPECT_EQ(Control<QLabel>("lblJobs")->text(), "Files converted at once:");
  jobs->setValue(2 * CoreCount());
  Control<QComboBox>("cbQuality")->setCurrentIndex(1);
  TypePattern("%t_%f");
  Click("Button1");
  EXPECT_EQ(ReadFile(SettingsFile()),
            "[Options]\r\nFileNamePattern=%t_%f\r\nBitRate=320\r\nFormat=mp3\r\nCopyMp3Tag="
            "FALSE\r\nJobs=" +
                std::to_string(2 * CoreCount()) + "\r\nQuality=high\r\n\r\n");
  EXPECT_EQ(FSettings.GetJobs(), 2 * CoreCount());

  FForm.show();
  EXPECT_EQ(Control<QComboBox>("cbBitrate")->currentText(), "320K(Highest)");
  EXPECT_EQ(Control<QComboBox>("cbQuality")->currentText(), "High (slower)");
  EXPECT_FALSE(Control<QCheckBox>("chkCopyMp3Tag")->isChecked());
  EXPECT_EQ(Pattern(), "%t_%f");
  EXPECT_EQ(Example(), "+10%_source.mp3");
  EXPECT_EQ(jobs->value(), 2 * CoreCount());
  // Back to one per core: stored as such, to follow the machine.
  jobs->setValue(CoreCount());
  Click("Button1");
  EXPECT_EQ(FSettings.GetJobs(), 0);
}

// "Save as:" chooses the format; the one quality control beside it is the format's own,
// each keeping its value, and the example takes the format's extension.
TEST_F(OptionsFormTest, SaveAsChoosesTheFormatAndItsOneQuality) {
  FForm.show();
  QComboBox* format = Control<QComboBox>("cbFormat");
  EXPECT_EQ(Control<QLabel>("lblFormat")->text(), "Save as:");
  QStringList formats;
  for (int i = 0; i < format->count(); ++i) formats << format->itemText(i);
  EXPECT_EQ(formats, QStringList({"MP3", "FLAC", "Opus", "Ogg Vorbis", "WAV"}));
  EXPECT_EQ(format->currentText(), "MP3");

  const struct {
    int Index;
    const char* Control;  // the quality control shown; none for WAV
    const char* Label;
    const char* Example;
    const char* Default;
  } cases[] = {
      {0, "cbBitrate", "Sound quality:", "source_+10%.mp3", "128K(Normal)"},
      {1, "cbFlacLevel", "Compression:", "source_+10%.flac", "5 (Normal)"},
      {2, "cbOpusBitrate", "Sound quality:", "source_+10%.opus", "128 kbps (Normal)"},
      {3, "cbVorbisQuality", "Sound quality:", "source_+10%.ogg", "5 (Normal)"},
      {4, nullptr, nullptr, "source_+10%.wav", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Index);
    format->setCurrentIndex(c.Index);
    EXPECT_EQ(Example(), c.Example);
    EXPECT_EQ(Control<QLabel>("Label5")->isVisible(), c.Control != nullptr);
    for (const char* name : {"cbBitrate", "cbFlacLevel", "cbOpusBitrate", "cbVorbisQuality"})
      EXPECT_EQ(Control<QComboBox>(name)->isVisible(), c.Control && std::string(name) == c.Control)
          << name;
    if (!c.Control) continue;
    EXPECT_EQ(Control<QLabel>("Label5")->text(), c.Label);
    EXPECT_EQ(Control<QComboBox>(c.Control)->currentText(), c.Default);
  }

  format->setCurrentIndex(1);
  Control<QComboBox>("cbFlacLevel")->setCurrentIndex(8);
  Control<QComboBox>("cbOpusBitrate")->setCurrentIndex(2);  // 64 kbps
  Click("Button1");
  const TConfiguration stored(SettingsFile());
  EXPECT_EQ(stored.GetFormat(), "flac");
  EXPECT_EQ(stored.GetFlacLevel(), 8);
  EXPECT_EQ(stored.GetOpusBitRate(), 64);
  // Untouched: not written.
  EXPECT_EQ(ReadFile(SettingsFile()).find("VorbisQuality"), std::string::npos);

  FForm.show();
  EXPECT_EQ(format->currentText(), "FLAC");
  EXPECT_EQ(Control<QComboBox>("cbFlacLevel")->currentText(), "8 (Smallest)");
  EXPECT_EQ(Example(), "source_+10%.flac");
  format->setCurrentIndex(2);
  EXPECT_EQ(Control<QComboBox>("cbOpusBitrate")->currentText(), "64 kbps");
}

TEST_F(OptionsFormTest, CancelChangesNothing) {
  FSettings.SetBitRate(192);
  FSettings.Save();
  const std::string saved = ReadFile(SettingsFile());
  FForm.show();
  EXPECT_EQ(Control<QComboBox>("cbBitrate")->currentText(), "192K");
  Control<QComboBox>("cbBitrate")->setCurrentIndex(0);
  Control<QCheckBox>("chkCopyMp3Tag")->setChecked(false);
  TypePattern("other");
  Click("Button2");
  EXPECT_FALSE(FForm.isVisible());
  EXPECT_EQ(ReadFile(SettingsFile()), saved);
  EXPECT_EQ(FSettings.GetBitRate(), 192);

  FForm.show();
  EXPECT_EQ(Control<QComboBox>("cbBitrate")->currentText(), "192K");
  EXPECT_TRUE(Control<QCheckBox>("chkCopyMp3Tag")->isChecked());
  EXPECT_EQ(Pattern(), "%f_%t");
}

TEST_F(OptionsFormTest, HelpButtonExplainsThePlaceholders) {
  FForm.show();
  QTest::mouseClick(Control<QToolButton>("btnFileNameHelp"), Qt::LeftButton);
  ASSERT_EQ(FMessages.Messages.size(), 1u);
  EXPECT_EQ(FMessages.Messages[0].Kind, TMessageKind::mkInformation);
  EXPECT_EQ(FMessages.Messages[0].Caption, "File name pattern");
  EXPECT_EQ(FMessages.Messages[0].Text,
            "%f  original filename (extension excluded)\r"
            "%t  tempo in percent, e.g. +20%\r"
            "%d  month-day-year, e.g. 10-1-2010");
}

// A damaged stored bitrate reads as the default the run uses too; the run says so.
TEST_F(OptionsFormTest, UnreadableStoredBitRateShowsTheDefault) {
  WriteFile(SettingsFile(), "[Options]\r\nBitRate=fast\r\n");
  TConfiguration damaged(SettingsFile());
  TOptionsForm form(damaged);
  form.show();
  EXPECT_TRUE(FMessages.Messages.empty());
  EXPECT_EQ(form.findChild<QComboBox*>("cbBitrate")->currentText(), "128K(Normal)");
}

TEST_F(OptionsFormTest, OkRefusesControlCharactersAndStaysOpen) {
  FForm.show();
  for (const std::string bad : {"%f\x1B[31m", "bell\x07", "%f\ttab", "c1\xC2\x9B"}) {
    SCOPED_TRACE(bad);
    FMessages.Messages.clear();
    // As a paste puts them in; keys would not type them.
    Control<QLineEdit>("edtOutFileName")->setText(QString::fromStdString(bad));
    Click("Button1");
    ASSERT_EQ(FMessages.Messages.size(), 1u);
    EXPECT_EQ(FMessages.Messages[0].Caption, "Illegal file name");
    EXPECT_TRUE(FForm.isVisible());
  }
  EXPECT_EQ(FSettings.GetFileNamePattern(), "%f_%t");
}

}  // namespace
