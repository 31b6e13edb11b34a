// One session as a user has it, in the real window: start with the settings of an earlier
// session, add files, set tempo and pitch, preview a section, convert everything into a
// new folder with the real encoder, close, and find it all again at the next start.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/ApplicationWindows.h"
#include "app/MainForm.h"
#include "audio/AudioStream.h"
#include "conversion/ui/ConversionController.h"
#include "filelist/ui/SourceListModel.h"
#include "settings/Configuration.h"
#include "support/Drop.h"
#include "support/Fixtures.h"
#include "support/ManualOutput.h"
#include "support/RecordingMessageSink.h"
#include "support/RenderWithEvents.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

template <typename T>
T& Control(const TMainForm& form, const char* name) {
  T* control = form.findChild<T*>(name);
  if (!control) throw std::runtime_error(std::string("no control ") + name);
  return *control;
}

// Seconds of audio in a file, read to its end through the program's own opener.
double DecodedSeconds(const std::string& path) {
  const TAudioStreamPtr stream = OpenAudioStream(path, STREAM_DECODE);
  std::vector<char> buffer(1 << 16);
  int64_t bytes = 0;
  while (const int got = stream->GetData(buffer.data(), static_cast<int>(buffer.size())))
    bytes += got;
  return stream->Bytes2Seconds(bytes);
}

QStringList ListedPaths(const TMainForm& form) {
  const TSourceList& list = form.SourceList();
  QStringList paths;
  for (int i = 0; i < list.Count(); ++i) paths << QString::fromStdString(list.Row(i).Path);
  return paths;
}

// Types over what the field holds.
void Type(QLineEdit& edit, const QString& text) {
  edit.setFocus();
  edit.selectAll();
  QTest::keyClicks(&edit, text);
}

TEST(EndToEnd, ASessionFromStartToTheNextStart) {
  TTempDir dir;
  TRecordingMessageSink messages;
  const std::string settingsFile = dir / "config/lorvane/options.ini";
  // Two-second sources in two formats, with blanks in their names.
  const std::string music = dir / "my music";
  fs::create_directories(music);
  const QString earlier = QString::fromStdString(music + "/from before.wav");
  const QString added1 = QString::fromStdString(music + "/added one.flac");
  const QString added2 = QString::fromStdString(music + "/added two.wav");
  fs::copy_file(ToneFixture("tone-2s.wav", 2.0), earlier.toStdString());
  fs::copy_file(ToneFixture("tone-2s.flac", 2.0), added1.toStdString());
  fs::copy_file(ToneFixture("tone-2s.wav", 2.0), added2.toStdString());
  const std::string outFolder = dir / "converted";
  // What an earlier session left: one file, the options dialog's choices.
  WriteFile(settingsFile,
            "[Options]\r\nBitRate=128\r\nCopyMp3Tag=FALSE\r\nTempo=0\r\n"
            "DirAsSource=TRUE\r\nDir=\r\n[Files]\r\nCount=1\r\nItem0=" +
                earlier.toStdString() + "\r\n");

  {
    Configuration = std::make_unique<TConfiguration>(settingsFile);
    // The preview plays what the test renders, as the sound card would take it.
    TManualOutput output;
    TApplicationWindows windows([&output] { return &output; });
    TMainForm& form = windows.MainForm();
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form, 30000));
    ASSERT_EQ(ListedPaths(form), QStringList{earlier});

    DropFiles(Control<QTreeView>(form, "lvSourceFile").viewport(), {added1, added2});
    ASSERT_EQ(ListedPaths(form), (QStringList{earlier, added1, added2}));

    Control<QSlider>(form, "trackbarTempo").setValue(20);
    Control<QSlider>(form, "trackbarPitch").setValue(-2);
    EXPECT_EQ(Control<QLabel>(form, "lbTempo").text(), "+20%");
    EXPECT_EQ(Control<QLabel>(form, "lbPitch").text(), "-2 semitones");

    // Preview the second file, then its first second as a section.
    auto& list = Control<QTreeView>(form, "lvSourceFile");
    list.setCurrentIndex(list.model()->index(1, 0));
    Control<QToolButton>(form, "btnPlay").click();
    ASSERT_TRUE(Control<QToolButton>(form, "btnPause").isVisible());
    Type(Control<QLineEdit>(form, "edtBegin"), "00:00");
    Type(Control<QLineEdit>(form, "edtEnd"), "00:01");
    EXPECT_EQ(Control<QLineEdit>(form, "edtEnd").displayText(), "00:01");
    auto& playSection = Control<QPushButton>(form, "btnPlaySection");
    playSection.click();
    EXPECT_EQ(playSection.text(), "Pause");
    // One second of the source at +20 % is heard in 1/1.2 s; the section then pauses.
    EXPECT_TRUE(RenderWithEvents(output, [&] { return playSection.text() == "Play Section"; }));
    EXPECT_NEAR(form.Player().GetPlayedTime(), 1 / 1.2, 0.05);
    EXPECT_TRUE(Control<QToolButton>(form, "btnPlay").isVisible());
    EXPECT_EQ(Control<QLabel>(form, "lbPlayTimeCurrent").text(), "00:01");
    Control<QComboBox>(form, "cbRepeat").setCurrentIndex(3);

    // Everything into a folder that does not exist yet; the question to make it is
    // answered Yes.
    Control<QRadioButton>(form, "radioToNew").click();
    Type(Control<QLineEdit>(form, "edtOutFolder"), QString::fromStdString(outFolder));
    messages.Messages.clear();
    Control<QToolButton>(form, "btnConvert").click();
    // The files convert on threads of their own while the window serves its events.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Conversion().Running(); }, 120000));
    ASSERT_FALSE(messages.Messages.empty());
    EXPECT_EQ(messages.Messages.front().Kind, TMessageKind::mkQuestion);
    EXPECT_EQ(messages.Messages.back().Caption, "Done");
    EXPECT_EQ(messages.Messages.back().Text, "Conversion completed");
    EXPECT_TRUE(form.isEnabled());

    std::map<std::string, double> outputs;
    for (const auto& entry : fs::directory_iterator(outFolder))
      outputs[entry.path().filename().string()] = DecodedSeconds(entry.path().string());
    const std::vector<std::string> expected = {"added one_+20%.mp3", "added two_+20%.mp3",
                                               "from before_+20%.mp3"};
    std::vector<std::string> names;
    for (const auto& [name, seconds] : outputs) {
      names.push_back(name);
      EXPECT_NEAR(seconds, 2.0 / 1.2, 0.06) << name;
    }
    EXPECT_EQ(names, expected);

    form.close();
  }

  // The next start finds the session as it was left.
  Configuration = std::make_unique<TConfiguration>(settingsFile);
  {
    messages.Messages.clear();
    TApplicationWindows windows;
    const TMainForm& form = windows.MainForm();
    EXPECT_EQ(ListedPaths(form), (QStringList{earlier, added1, added2}));
    EXPECT_EQ(Control<QSlider>(form, "trackbarTempo").value(), 20);
    EXPECT_EQ(Control<QLabel>(form, "lbTempo").text(), "+20%");
    EXPECT_EQ(Control<QSlider>(form, "trackbarPitch").value(), -2);
    EXPECT_EQ(Control<QLabel>(form, "lbPitch").text(), "-2 semitones");
    EXPECT_TRUE(Control<QRadioButton>(form, "radioToNew").isChecked());
    EXPECT_EQ(Control<QLineEdit>(form, "edtOutFolder").text().toStdString(), outFolder);
    EXPECT_TRUE(Control<QLineEdit>(form, "edtOutFolder").isEnabled());
    EXPECT_EQ(Control<QComboBox>(form, "cbRepeat").currentText(), "Repeat all");
    EXPECT_EQ(Control<QLineEdit>(form, "edtBegin").displayText(), "00:00.00");
    EXPECT_EQ(Control<QLineEdit>(form, "edtEnd").displayText(), "00:01.00");
    EXPECT_TRUE(messages.Messages.empty());
  }
  Configuration.reset();
}

}  // namespace
