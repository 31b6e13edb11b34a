/*
 * Drives the options dialog as a user would, through Qt's test tools: it finds controls by object
 * name, types keys and clicks buttons, then checks what the dialog shows, what it reports to a
 * recording message sink and what lands in an INI file inside a temporary directory. Each test
 * gets a fresh fixture, built in declaration order: directory, configuration reading from it,
 * sink, then the form over that configuration. Tests that need stored values before a form exists
 * write the file first and build their own configuration and form. Several tests check that
 * nothing reaches disk before OK by testing that the file is absent.
 */
#include "settings/ui/OptionsForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <vector>

#include "settings/Configuration.h"
#include "settings/IniFile.h"
#include "settings/KeyBindings.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"
#include "util/FileNamePattern.h"
#include "util/Workers.h"

namespace {

// Commands as the window gives them: two of a submenu, and a fixed one, not listed.
std::vector<TKeyAction> Commands() {
  // The last entry's trailing true keeps it out of the Keys list, as the first test shows with
  // five rows for six entries. Its F1 still counts as taken when another command asks for it.
  return {
      {"miPlayPause", "Play/Pause", "Space"},
      {"miSetBegin", "Set Begin", "["},
      {"miSetEnd", "Set End", "]"},
      {"miBeginEarlier", "Move Begin > 1 s Earlier", "Ctrl+Left"},
      {"miEndEarlier", "Move End > 1 s Earlier", "Ctrl+Shift+Left"},
      {"miOnlineManual1", "Help > Online Manual", "F1", true},
  };
}

class OptionsFormTest : public testing::Test {
 protected:
  // The file sits one folder below the temporary directory, so saving must create that folder; the
  // first save in each test does so.
  std::string SettingsFile() const { return FDir / "lorvane/options.ini"; }
  template <typename T>
  T* Control(const char* name) {
    // A missing name is reported as a nonfatal failure naming the control, and null is returned.
    // Callers use the result at once, so that failure is the last readable line before the test
    // goes wrong.
    T* control = FForm.findChild<T*>(name);
    if (!control) ADD_FAILURE() << "no control " << name;
    return control;
  }
  QString Pattern() { return Control<QLineEdit>("edtOutFileName")->text(); }
  QString Example() { return Control<QLabel>("lbDemoFile")->text(); }
  // The field is cleared and then typed into key by key, so the example label follows real input.
  // An empty text leaves the field cleared.
  void TypePattern(const QString& text) {
    QLineEdit* edit = Control<QLineEdit>("edtOutFileName");
    edit->clear();
    QTest::keyClicks(edit, text);
  }
  void Click(const char* button) {
    QTest::mouseClick(Control<QPushButton>(button), Qt::LeftButton);
  }

  // The Keys page's rows as "caption=key".
  QStringList KeyRows() {
    QStringList rows;
    // Column 0 holds the command's caption and column 1 its key, so a row reads like "Set
    // Begin=[".
    QTreeWidget* list = Control<QTreeWidget>("lvKeys");
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      rows << list->topLevelItem(i)->text(0) + "=" + list->topLevelItem(i)->text(1);
    return rows;
  }
  void ChooseCommand(const QString& caption) {
    QTreeWidget* list = Control<QTreeWidget>("lvKeys");
    const auto found = list->findItems(caption, Qt::MatchExactly);
    // In a void helper, ASSERT only returns from this helper, so the calling test goes on with
    // whichever command was current before.
    ASSERT_EQ(found.size(), 1) << caption.toStdString();
    list->setCurrentItem(found[0]);
  }
  QString KeyProblem() { return Control<QLabel>("lblKeyProblem")->text(); }

  TTempDir FDir;
  TConfiguration FSettings{SettingsFile()};
  TRecordingMessageSink FMessages;
  TOptionsForm FForm{FSettings};
};

TEST_F(OptionsFormTest, TheOptionsOfBeforeAreTheFirstPageAndTheKeysTheSecond) {
  FForm.SetKeyActions(Commands());
  FForm.show();
  QTabWidget* pages = Control<QTabWidget>("PageControl1");
  ASSERT_EQ(pages->count(), 2);
  EXPECT_EQ(pages->tabText(0), "General");
  EXPECT_EQ(pages->tabText(1), "Keys");
  EXPECT_EQ(pages->currentIndex(), 0);
  // The options that were there before the Keys page all live on the first page.
  for (const char* name : {"edtOutFileName", "cbBitrate", "chkCopyMp3Tag", "seJobs", "cbQuality"})
    EXPECT_TRUE(pages->widget(0)->isAncestorOf(Control<QWidget>(name))) << name;
  EXPECT_TRUE(pages->widget(1)->isAncestorOf(Control<QWidget>("lvKeys")));
  EXPECT_EQ(KeyRows(), (QStringList{"Play/Pause=Space", "Set Begin=[", "Set End=]",
                                    "Move Begin > 1 s Earlier=Ctrl+Left",
                                    "Move End > 1 s Earlier=Ctrl+Shift+Left"}));
}

// Keys pressed in the key field, one after the other, as a user on a keyboard where the
// brackets need AltGr moves Begin and End to keys of their own.
TEST_F(OptionsFormTest, AKeyPressedIsTheCommandsUnlessAnotherHasIt) {
  FForm.SetKeyActions(Commands());
  FForm.show();
  Control<QTabWidget>("PageControl1")->setCurrentIndex(1);
  QLineEdit* field = Control<QLineEdit>("edtKey");
  const QString taken = " is already the key of \"%1\": give that command another key first.";
  const struct {
    QString Command;
    Qt::Key Key;
    Qt::KeyboardModifiers Mods;
    QString Shown;  // in the field
    QString Problem;
  } steps[] = {
      {"Set Begin", Qt::Key_B, {}, "B", ""},
      {"Set End", Qt::Key_B, {}, "]", "B" + taken.arg("Set Begin")},
      {"Set End", Qt::Key_Shift, Qt::ShiftModifier, "]", "B" + taken.arg("Set Begin")},
      {"Set End", Qt::Key_N, {}, "N", ""},
      {"Set Begin", Qt::Key_Left, Qt::ControlModifier, "B",
       "Ctrl+Left" + taken.arg("Move Begin > 1 s Earlier")},
      {"Play/Pause", Qt::Key_F1, {}, "Space", "F1" + taken.arg("Help > Online Manual")},
      {"Play/Pause", Qt::Key_P, Qt::ControlModifier | Qt::AltModifier, "Ctrl+Alt+P", ""},
      // The brackets are free now.
      {"Move Begin > 1 s Earlier", Qt::Key_BracketLeft, {}, "[", ""},
  };
  for (const auto& s : steps) {
    // Key and modifier flags are or-ed into one QKeySequence, so a failure names the step, as in
    // "Set Begin Ctrl+Left".
    SCOPED_TRACE((s.Command + " " + QKeySequence(s.Key | s.Mods).toString()).toStdString());
    ChooseCommand(s.Command);
    field->setFocus();
    // Steps 2 and 3 show that a refused key or a lone Shift leaves the field and the problem text
    // as they were. Step 6 shows that F1 is refused because the unlisted help command holds it.
    QTest::keyClick(field, s.Key, s.Mods);
    EXPECT_EQ(field->text(), s.Shown);
    EXPECT_EQ(KeyProblem(), s.Problem);
  }
  EXPECT_EQ(KeyRows(),
            (QStringList{"Play/Pause=Ctrl+Alt+P", "Set Begin=B", "Set End=N",
                         "Move Begin > 1 s Earlier=[", "Move End > 1 s Earlier=Ctrl+Shift+Left"}));
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));  // nothing before OK
  // Conflicts appear only in the problem label, never as a message box.
  EXPECT_TRUE(FMessages.Messages.empty());

  // Button1 is OK, as the first-showing test checks.
  Click("Button1");
  EXPECT_FALSE(FForm.isVisible());
  EXPECT_EQ(TConfiguration(SettingsFile()).GetKey("miSetBegin"), "B");
  TIniFile stored(SettingsFile());
  ASSERT_EQ(stored.Load(), TIniFile::TLoadResult::lrRead);
  // The lambda is called at once to find the Keys section, giving null if the file has none, which
  // the ASSERT below turns into a stop.
  const auto* keys = [&]() -> const TIniFile::TSection* {
    for (const auto& section : stored.Sections())
      if (section.Name == "Keys") return &section;
    return nullptr;
  }();
  ASSERT_NE(keys, nullptr);
  std::vector<std::string> lines;
  for (const auto& entry : keys->Entries) lines.push_back(entry.Key + "=" + entry.Value);
  // Five commands, four lines: Move End kept its default Ctrl+Shift+Left and is not written, so
  // only keys that differ from the default are stored.
  EXPECT_EQ(lines, (std::vector<std::string>{"miPlayPause=Ctrl+Alt+P", "miSetBegin=B", "miSetEnd=N",
                                             "miBeginEarlier=["}));

  // Shown again, the page shows what was stored, the first command chosen, no word.
  FForm.show();
  EXPECT_EQ(KeyRows()[1], "Set Begin=B");
  // The first command, Play/Pause, is chosen on showing, so the field shows its key.
  EXPECT_EQ(field->text(), "Ctrl+Alt+P");
  EXPECT_EQ(KeyProblem(), "");
}

// None, Default and All Defaults; Cancel keeps what was stored; Esc and Tab are the
// dialog's, not keys for a command.
TEST_F(OptionsFormTest, NoneDefaultAndAllDefaultsAndCancel) {
  // CRLF lines, as the dialog writes them, so the file can be compared byte for byte at the end.
  WriteFile(SettingsFile(), "[Keys]\r\nmiSetBegin=B\r\nmiSetEnd=[\r\n");
  TConfiguration settings(SettingsFile());
  TOptionsForm form(settings);
  form.SetKeyActions(Commands());
  form.show();
  const auto control = [&form](const char* name) { return form.findChild<QWidget*>(name); };
  auto* pages = form.findChild<QTabWidget*>("PageControl1");
  pages->setCurrentIndex(1);
  auto* list = form.findChild<QTreeWidget*>("lvKeys");
  auto* field = form.findChild<QLineEdit*>("edtKey");
  const auto rows = [list] {
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i) texts << list->topLevelItem(i)->text(1);
    return texts.join(" ");
  };
  // Rows follow the listed commands: 0 Play/Pause, 1 Set Begin, 2 Set End.
  const auto choose = [list](int row) { list->setCurrentItem(list->topLevelItem(row)); };
  // The stored B and [ replace Set Begin's and Set End's defaults of [ and ].
  ASSERT_EQ(rows(), "Space B [ Ctrl+Left Ctrl+Shift+Left");

  // "]" is nobody's: Set Begin cannot have its "[" back while Set End has it.
  choose(1);
  QTest::mouseClick(static_cast<QPushButton*>(control("btnKeyDefault")), Qt::LeftButton);
  // Default is refused and the row keeps B, because Set End holds "[".
  EXPECT_EQ(rows(), "Space B [ Ctrl+Left Ctrl+Shift+Left");
  EXPECT_EQ(form.findChild<QLabel*>("lblKeyProblem")->text(),
            "[ is already the key of \"Set End\": give that command another key first.");
  choose(2);
  // Choosing another command clears the problem line.
  EXPECT_EQ(form.findChild<QLabel*>("lblKeyProblem")->text(), "");
  QTest::mouseClick(static_cast<QPushButton*>(control("btnKeyNone")), Qt::LeftButton);
  // A command with no key reads "None" in the list but shows an empty field.
  EXPECT_EQ(rows(), "Space B None Ctrl+Left Ctrl+Shift+Left");
  EXPECT_EQ(field->text(), "");
  choose(1);
  QTest::mouseClick(static_cast<QPushButton*>(control("btnKeyDefault")), Qt::LeftButton);
  // With Set End on None, "[" is free and Default now takes it.
  EXPECT_EQ(rows(), "Space [ None Ctrl+Left Ctrl+Shift+Left");

  // Tab leaves the field; Esc cancels the dialog and stores nothing.
  QApplication::setActiveWindow(&form);
  // Focus checks need an active window; this waits for one for up to 30 seconds.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form, 30000));
  // Enter on a command leads to the field, where the next key is the command's.
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Return);
  ASSERT_TRUE(field->hasFocus());
  // Tab moves focus on rather than becoming Set End's key, so the rows stay unchanged.
  QTest::keyClick(field, Qt::Key_Tab);
  EXPECT_FALSE(field->hasFocus());
  EXPECT_EQ(rows(), "Space [ None Ctrl+Left Ctrl+Shift+Left");
  field->setFocus();
  // Escape closes the dialog as Cancel, and the file keeps the text written at the start.
  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(ReadFile(SettingsFile()), "[Keys]\r\nmiSetBegin=B\r\nmiSetEnd=[\r\n");

  // Shown again, the stored keys; All Defaults and OK leave no key stored.
  form.show();
  pages->setCurrentIndex(1);
  // The edits made before Cancel are gone, and the stored keys show again.
  EXPECT_EQ(rows(), "Space B [ Ctrl+Left Ctrl+Shift+Left");
  QTest::mouseClick(static_cast<QPushButton*>(control("btnKeysDefault")), Qt::LeftButton);
  // Every row is back at the key given by Commands().
  EXPECT_EQ(rows(), "Space [ ] Ctrl+Left Ctrl+Shift+Left");
  QTest::mouseClick(static_cast<QPushButton*>(control("Button1")), Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
  const TConfiguration stored(SettingsFile());
  EXPECT_EQ(stored.GetKey("miSetBegin"), std::nullopt);
  // With every key at its default, nothing is stored for them, so each read gives no value.
  EXPECT_EQ(stored.GetKey("miSetEnd"), std::nullopt);
}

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
  // OK is neither default nor auto-default, so Return, which the Keys page uses to move from the
  // list to the key field, does not press OK.
  EXPECT_FALSE(Control<QPushButton>("Button1")->isDefault());
  EXPECT_FALSE(Control<QPushButton>("Button1")->autoDefault());

  QStringList captions;
  for (int i = 0; i < Control<QComboBox>("cbBitrate")->count(); ++i)
    captions << Control<QComboBox>("cbBitrate")->itemText(i);
  // Fifteen entries; index 14, 320K(Highest), is the one the saving test picks.
  EXPECT_EQ(captions,
            QStringList({"32K(Lowest)", "40K", "48K", "56K", "64K", "80K", "96K", "112K",
                         "128K(Normal)", "144K", "160K", "192K", "224K", "256K", "320K(Highest)"}));
  // Showing the dialog writes nothing.
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
}

// Every caption shows whole in the font at hand, on each page: each label, button and the
// check box have at least the width their text needs (a label that wraps, the height its
// lines need), and end inside the dialog.
TEST_F(OptionsFormTest, NoCaptionIsCut) {
  FForm.SetKeyActions(Commands());
  FForm.show();
  // Sizes are checked only once the window is exposed and laid out, waiting up to 30 seconds.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&FForm, 30000));
  QTabWidget* pages = Control<QTabWidget>("PageControl1");
  ASSERT_EQ(pages->count(), 2);
  for (int page = 0; page < pages->count(); ++page) {
    pages->setCurrentIndex(page);
    // Events are processed after switching pages so the newly shown page has its final geometry
    // before it is measured.
    QApplication::processEvents();
    QList<QWidget*> captioned;
    for (QLabel* label : pages->widget(page)->findChildren<QLabel*>()) captioned << label;
    for (QPushButton* button : pages->widget(page)->findChildren<QPushButton*>())
      captioned << button;
    for (QCheckBox* box : pages->widget(page)->findChildren<QCheckBox*>()) captioned << box;
    // At least six captioned controls per page guards against the search finding too few widgets
    // and passing on nothing.
    ASSERT_GE(captioned.size(), 6);
    for (const QWidget* control : captioned) {
      SCOPED_TRACE(control->objectName().toStdString());
      EXPECT_TRUE(control->isVisible());
      const auto* label = qobject_cast<const QLabel*>(control);
      if (label && label->wordWrap())
        EXPECT_GE(control->height(), control->heightForWidth(control->width()));
      else
        EXPECT_GE(control->width(), control->sizeHint().width());
      // The bottom-right corner is mapped into the dialog's coordinates so it can be compared with
      // the dialog's size.
      const QPoint end = control->mapTo(&FForm, QPoint(control->width(), control->height()));
      EXPECT_LE(end.x(), FForm.width());
      EXPECT_LE(end.y(), FForm.height());
    }
  }
  EXPECT_GE(FForm.width(), 349);  // never narrower than the classic dialog
}

TEST_F(OptionsFormTest, ExampleFollowsThePattern) {
  FForm.show();
  const struct {
    QString Typed;
    QString Shown;
  } cases[] = {
      {"%t %f", "+10% source.mp3"}, {"100%", "100%.mp3"},
      {"%T_%F", "+10%_source.mp3"}, {"%f_%t_%p", "source_+10%_+2st.mp3"},
      {"", "source_+10%.mp3"},      {"my:song", "my:song.mp3"},  // shown as it comes out, though OK
                                                                 // refuses it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed.toStdString());
    TypePattern(c.Typed);
    EXPECT_EQ(Example(), c.Shown);
  }
  // Today's date is taken before and after typing, so a test that crosses midnight still matches
  // one of them.
  const std::string before = DateText(LocalToday());
  TypePattern("%f-%d");
  const std::string after = DateText(LocalToday());
  EXPECT_TRUE(Example().toStdString() == "source-" + before + ".mp3" ||
              Example().toStdString() == "source-" + after + ".mp3")
      << Example().toStdString();
}

TEST_F(OptionsFormTest, OkRefusesForbiddenCharactersAndStaysOpen) {
  FForm.show();
  // Each forbidden character is tried on its own, and each click of OK gives exactly one warning.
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
    // The refused text stays in the field for the user to correct.
    EXPECT_EQ(Pattern(), QString("my") + forbidden + "song");
  }
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
  // A refused OK leaves both the file and the in-memory pattern as they were.
  EXPECT_EQ(FSettings.GetFileNamePattern(), "%f_%t");

  FMessages.Messages.clear();
  // Leading and trailing spaces and %d are accepted.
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
  // Index 14 is 320K(Highest), stored as BitRate=320 below.
  Control<QComboBox>("cbBitrate")->setCurrentIndex(14);
  Control<QCheckBox>("chkCopyMp3Tag")->setChecked(false);
  // One file per core unless chosen otherwise, up to two per core.
  QSpinBox* jobs = Control<QSpinBox>("seJobs");
  // On a machine with 8 cores, the spin box starts at 8 and runs from 1 to 16.
  EXPECT_EQ(jobs->value(), CoreCount());
  EXPECT_EQ(jobs->minimum(), 1);
  EXPECT_EQ(jobs->maximum(), 2 * CoreCount());
  EXPECT_EQ(Control<QLabel>("lblJobs")->text(), "Files converted at once:");
  jobs->setValue(2 * CoreCount());
  Control<QComboBox>("cbQuality")->setCurrentIndex(1);
  TypePattern("%t_%f");
  Click("Button1");
  // The whole file is compared: only the Options section, with no Keys section because no key
  // changed, and the format is written as mp3 even though it was left untouched.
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
  // Choosing exactly the core count stores 0, so on 8 cores 16 is kept as 16 but 8 becomes 0 and
  // follows whatever machine reads it.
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
    // Label5 is the one caption shared by all the quality controls, and it is hidden with them for
    // WAV.
    EXPECT_EQ(Control<QLabel>("Label5")->isVisible(), c.Control != nullptr);
    for (const char* name : {"cbBitrate", "cbFlacLevel", "cbOpusBitrate", "cbVorbisQuality"})
      EXPECT_EQ(Control<QComboBox>(name)->isVisible(), c.Control && std::string(name) == c.Control)
          << name;
    if (!c.Control) continue;
    EXPECT_EQ(Control<QLabel>("Label5")->text(), c.Label);
    EXPECT_EQ(Control<QComboBox>(c.Control)->currentText(), c.Default);
  }

  format->setCurrentIndex(1);
  // Index 8 is the last FLAC level, shown below as "8 (Smallest)".
  Control<QComboBox>("cbFlacLevel")->setCurrentIndex(8);
  // The Opus control is hidden while FLAC is chosen, yet its value is still stored on OK.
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
  // The Opus value chosen while hidden comes back once Opus is chosen.
  EXPECT_EQ(Control<QComboBox>("cbOpusBitrate")->currentText(), "64 kbps");
}

TEST_F(OptionsFormTest, CancelChangesNothing) {
  // The bitrate is stored before the form is shown, so the form starts from a saved file rather
  // than from defaults.
  FSettings.SetBitRate(192);
  FSettings.Save();
  const std::string saved = ReadFile(SettingsFile());
  FForm.show();
  // Bitrates without a remark show as the bare number with K.
  EXPECT_EQ(Control<QComboBox>("cbBitrate")->currentText(), "192K");
  Control<QComboBox>("cbBitrate")->setCurrentIndex(0);
  Control<QCheckBox>("chkCopyMp3Tag")->setChecked(false);
  TypePattern("other");
  // Button2 is Cancel.
  Click("Button2");
  EXPECT_FALSE(FForm.isVisible());
  EXPECT_EQ(ReadFile(SettingsFile()), saved);
  EXPECT_EQ(FSettings.GetBitRate(), 192);

  FForm.show();
  EXPECT_EQ(Control<QComboBox>("cbBitrate")->currentText(), "192K");
  // The edits made before Cancel are not shown again; the stored or default values are.
  EXPECT_TRUE(Control<QCheckBox>("chkCopyMp3Tag")->isChecked());
  EXPECT_EQ(Pattern(), "%f_%t");
}

TEST_F(OptionsFormTest, HelpButtonExplainsThePlaceholders) {
  FForm.show();
  QTest::mouseClick(Control<QToolButton>("btnFileNameHelp"), Qt::LeftButton);
  ASSERT_EQ(FMessages.Messages.size(), 1u);
  EXPECT_EQ(FMessages.Messages[0].Kind, TMessageKind::mkInformation);
  EXPECT_EQ(FMessages.Messages[0].Caption, "File name pattern");
  // The lines are separated by a bare carriage return.
  EXPECT_EQ(FMessages.Messages[0].Text,
            "%f  original filename (extension excluded)\r"
            "%t  tempo in percent, e.g. +20%\r"
            "%p  pitch in semitones, with the fine tuning when set, e.g. +2st, -1st-20c\r"
            "%d  month-day-year, e.g. 10-1-2010");
}

// A damaged stored bitrate reads as the default the run uses too; the run says so.
TEST_F(OptionsFormTest, UnreadableStoredBitRateShowsTheDefault) {
  WriteFile(SettingsFile(), "[Options]\r\nBitRate=fast\r\n");
  TConfiguration damaged(SettingsFile());
  TOptionsForm form(damaged);
  form.show();
  // The form itself reports nothing about the damaged value; it only shows the fallback.
  EXPECT_TRUE(FMessages.Messages.empty());
  EXPECT_EQ(form.findChild<QComboBox*>("cbBitrate")->currentText(), "128K(Normal)");
}

TEST_F(OptionsFormTest, OkRefusesControlCharactersAndStaysOpen) {
  FForm.show();
  // Each text holds a control character, including one outside ASCII; setText puts them in whole.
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
  // No refused pattern reaches the configuration.
  EXPECT_EQ(FSettings.GetFileNamePattern(), "%f_%t");
}

}  // namespace
