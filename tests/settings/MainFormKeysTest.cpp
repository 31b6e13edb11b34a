// The keys a user gives the window's commands, from the settings file at start and from
// the Options dialog's Keys page, as a user whose keyboard needs AltGr for the brackets
// sets them.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <filesystem>
#include <memory>
#include <string>

#include "app/ApplicationWindows.h"
#include "app/MainForm.h"
#include "filelist/ui/FileListController.h"
#include "playback/ui/PreviewController.h"
#include "settings/Configuration.h"
#include "settings/ui/OptionsForm.h"
#include "support/Fixtures.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace {

class MainFormKeysTest : public testing::Test {
 protected:
  ~MainFormKeysTest() override {
    FWindows.reset();
    Configuration.reset();
  }

  std::string SettingsFile() const { return FDir / "config/lorvane/options.ini"; }

  // One run of the program up to its main window, shown and active, the store read afresh.
  void Start() {
    FWindows.reset();
    Configuration = std::make_unique<TConfiguration>(SettingsFile());
    FWindows = std::make_unique<TApplicationWindows>();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Form().FileList().IsMeasuring(); }, 60000));
    Form().show();
    QApplication::setActiveWindow(&Form());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form(), 30000));
  }
  void Close() {
    Form().close();
    FWindows.reset();
  }
  TMainForm& Form() const { return FWindows->MainForm(); }
  template <typename T>
  T& Control(const char* name) const {
    T* control = Form().findChild<T*>(name);
    if (!control) throw std::runtime_error(std::string("no control ") + name);
    return *control;
  }
  QKeySequence Shortcut(const char* command) const { return Control<QAction>(command).shortcut(); }

  // The first row's file open and paused at 4 s, the section 2 to 6 s, the list focused.
  void PausedAtFourInATwoToSixSection() {
    Form().SourceList().ClearSelection();
    Form().SourceList().SetSelected(0, true);
    Form().SourceList().SetFocused(0);
    Form().Preview().miStop1Click();
    Form().Preview().miPlay1Click();
    Form().Preview().miPause1Click();
    Control<QSlider>("trackbarPosition").setValue(4);
    Form().Preview().trackbarPositionMouseUp();
    Form().Preview().SetSectionMs(2000, 6000);
    Control<QTreeView>("lvSourceFile").setFocus();
  }
  // The section in whole seconds, "2-6".
  std::string Section() const {
    int32_t begin = -1, end = -1;
    if (!Form().Preview().SectionMs(begin, end)) return "unreadable";
    return std::to_string((begin + 500) / 1000) + "-" + std::to_string((end + 500) / 1000);
  }

  TTempDir FDir;
  TRecordingMessageSink FMessages;
  std::unique_ptr<TApplicationWindows> FWindows;
};

TEST_F(MainFormKeysTest, TheCommandsAnswerTheKeysTheUserGaveThemAndNoLongerTheirDefaults) {
  const std::string file = FDir / "music/eight.wav";
  std::filesystem::create_directories(FDir.Path() / "music");
  std::filesystem::copy_file(ToneFixture("tone-8s.wav", 8.0), file);
  WriteFile(SettingsFile(),
            "[Files]\nCount=1\nItem0=" + file + "\n[Keys]\nmiSetBegin=b\nmiSetEnd=\nmiPlay1=P\n");
  Start();
  EXPECT_EQ(Shortcut("miSetBegin"), QKeySequence(Qt::Key_B));
  EXPECT_TRUE(Shortcut("miSetEnd").isEmpty());
  EXPECT_EQ(Shortcut("miPlayPause"), QKeySequence(Qt::Key_Space));
  EXPECT_EQ(Shortcut("miBeginEarlier"), QKeySequence(Qt::CTRL | Qt::Key_Left));
  EXPECT_EQ(Shortcut("miPlay1"), QKeySequence(Qt::Key_P));

  const struct {
    Qt::Key Key;
    const char* Focus;  // where the key is pressed
    std::string Section;
  } presses[] = {
      {Qt::Key_BracketLeft, "lvSourceFile", "2-6"},  // no longer Set Begin's
      {Qt::Key_BracketRight, "lvSourceFile", "2-6"},
      {Qt::Key_B, "lvSourceFile", "4-6"},
      // Typing in a field: the field's key, which End refuses as no time; Begin stays.
      {Qt::Key_B, "edtEnd", "unreadable"},
  };
  for (const auto& p : presses) {
    SCOPED_TRACE(QKeySequence(p.Key).toString().toStdString() + " in " + p.Focus);
    PausedAtFourInATwoToSixSection();
    ASSERT_EQ(Section(), "2-6");
    QWidget& focus = Control<QWidget>(p.Focus);
    focus.setFocus();
    QTest::keyClick(&focus, p.Key);
    EXPECT_EQ(Section(), p.Section);
    EXPECT_EQ(Control<QLineEdit>("edtBegin").text(), p.Section == "4-6" ? "00:04.00" : "00:02.00");
  }

  // A command that had a function key, now on a letter, leaves that letter to a field too.
  const auto playing = [this] { return !Control<QToolButton>("btnPause").isHidden(); };
  PausedAtFourInATwoToSixSection();
  Control<QLineEdit>("edtBegin").setFocus();
  QTest::keyClick(&Control<QLineEdit>("edtBegin"), Qt::Key_P);
  EXPECT_FALSE(playing());
  QTest::keyClick(&Control<QTreeView>("lvSourceFile"), Qt::Key_P);
  EXPECT_TRUE(playing());
  Form().Preview().miStop1Click();

  // The Keys page lists the Playback menu's commands (not the Help menu's F1) and gives
  // Set End a key of its own; OK puts it to work at once.
  TOptionsForm& options = FWindows->OptionsForm();
  QStringList rows;
  QString refusal;
  QTimer::singleShot(0, &options, [&] {
    options.findChild<QTabWidget*>("PageControl1")->setCurrentIndex(1);
    auto* list = options.findChild<QTreeWidget*>("lvKeys");
    const auto found = list->findItems("Set End", Qt::MatchExactly);
    if (found.size() == 1) list->setCurrentItem(found[0]);
    auto* field = options.findChild<QLineEdit*>("edtKey");
    QTest::keyClick(field, Qt::Key_B);
    refusal = options.findChild<QLabel*>("lblKeyProblem")->text();
    QTest::keyClick(field, Qt::Key_E);
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      rows << list->topLevelItem(i)->text(0) + "=" + list->topLevelItem(i)->text(1);
    options.findChild<QPushButton*>("Button1")->click();
  });
  Control<QToolButton>("btnOptions").click();
  for (const char* row :
       {"Play=P", "Pause=F3", "Play/Pause=Space", "Set Begin=B", "Set End=E",
        "Move Begin > 1 s Earlier=Ctrl+Left", "Move End > 0.1 s Later=Alt+Shift+Right",
        "Pitch -1 Semitone=Ctrl+Alt+Down"})
    EXPECT_TRUE(rows.contains(row)) << row << " in " << rows.join(", ").toStdString();
  for (const QString& row : rows) EXPECT_FALSE(row.contains("F1")) << row.toStdString();
  EXPECT_EQ(refusal, "B is already the key of \"Set Begin\": give that command another key first.");
  EXPECT_EQ(Shortcut("miSetEnd"), QKeySequence(Qt::Key_E));
  EXPECT_EQ(Configuration->GetKey("miSetEnd"), "E");
  // The window is active again, as the window manager makes it once the dialog is gone.
  QApplication::setActiveWindow(&Form());
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Form(), 30000));
  PausedAtFourInATwoToSixSection();
  QTest::keyClick(&Control<QTreeView>("lvSourceFile"), Qt::Key_E);
  EXPECT_EQ(Section(), "2-4");
  EXPECT_TRUE(FMessages.Messages.empty());

  // And at the next start.
  Close();
  Start();
  EXPECT_EQ(Shortcut("miSetBegin"), QKeySequence(Qt::Key_B));
  EXPECT_EQ(Shortcut("miSetEnd"), QKeySequence(Qt::Key_E));
}

}  // namespace
