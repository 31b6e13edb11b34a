// The window as a user comes back to a passage: each file's own section when it is
// chosen, and after the next start; the loops list, its button and keys; the markers and
// the keys that go from one to the next.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <cmath>
#include <functional>
#include <utility>

#include "app/ApplicationWindows.h"
#include "audio/Player.h"
#include "filelist/MainFormFixture.h"
#include "playback/ui/LoopsController.h"
#include "playback/ui/PreviewController.h"
#include "playback/ui/WaveformView.h"
#include "practice/PracticeStore.h"
#include "settings/Configuration.h"
#include "support/DataHome.h"

namespace {

using TSection = std::pair<int32_t, int32_t>;

// Whether this build's store keeps the practice on disk, so that a next start finds it.
bool StoreKeepsPracticeOnDisk() {
  TTempDir dir;
  const std::string file = dir / "probe.bin";
  WriteFile(file, "probe");
  const auto identity = TPracticeStore::Identify(file);
  if (!identity) return false;
  {
    TPracticeStore store(dir / "practice.sqlite");
    store.SaveSection(*identity, file, 1, 2);
  }
  TPracticeStore store(dir / "practice.sqlite");
  return store.Load(*identity, file).SectionEndMs == 2;
}

TSection SectionOf(const TMainForm& form) {
  int32_t begin = -1, end = -1;
  EXPECT_TRUE(form.Preview().SectionMs(begin, end));
  return {begin, end};
}

class LoopsView : public TMainFormTest {
 protected:
  LoopsView()
      : View(*Form.findChild<TWaveformView*>("waveform")),
        Loops(*Form.findChild<QTreeWidget*>("lvLoops")) {}

  template <typename T>
  T& Control(const char* name) {
    T* control = Form.findChild<T*>(name);
    if (!control) throw std::runtime_error(std::string("no control ") + name);
    return *control;
  }

  // A row for a tone of `seconds`; tones of different lengths are different files to the
  // store, which knows files by their content.
  std::string AddRow(double seconds) {
    const std::string source = ToneFixture("tone-" + std::to_string(seconds) + "s.wav", seconds);
    const std::string path = Dir / ("row" + std::to_string(List.Count()) + ".wav");
    std::filesystem::copy_file(source, path);
    Form.FileList().AddFile(QString::fromStdString(path), false);
    return path;
  }
  void ClickRow(int row) {
    const QRect cell = ListView.visualRect(ListView.model()->index(row, 1));
    QTest::mouseClick(ListView.viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(List.Focused(), row);
  }
  void WaitForWaveform() {
    ASSERT_TRUE(QTest::qWaitFor([this] { return View.Duration() > 0; }, 30000));
  }
  QPoint At(double seconds) const {
    return {static_cast<int>(std::lround(View.XOfTime(seconds))), View.height() / 3};
  }
  void Drag(double from, double to) {
    QTest::mousePress(&View, Qt::LeftButton, {}, At(from));
    QTest::mouseMove(&View, At((from + to) / 2));
    QTest::mouseMove(&View, At(to));
    QTest::mouseRelease(&View, Qt::LeftButton, {}, At(to));
  }
  void ShowActive() {
    Form.show();
    QApplication::setActiveWindow(&Form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form, 30000));
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = {}) {
    ListView.setFocus();
    QTest::keyClick(&ListView, key, mods);
  }
  std::string Look() {
    std::string look = Control<QToolButton>("btnPause").isHidden() ? "paused" : "playing";
    if (!Control<QToolButton>("btnStop").isEnabled()) look = "stopped";
    if (Control<QPushButton>("btnPlaySection").text() == "Pause") look += " section";
    return look;
  }
  TSection Section() const { return SectionOf(Form); }
  // The list's rows, each "name|begin–end|length|tempo".
  QStringList LoopRows() const {
    QStringList rows;
    for (int i = 0; i < Loops.topLevelItemCount(); ++i) {
      QStringList cells;
      for (int column = 0; column < Loops.columnCount(); ++column)
        cells << Loops.topLevelItem(i)->text(column);
      rows << cells.join('|');
    }
    return rows;
  }
  QStringList DrawnLoops() const {
    QStringList loops;
    for (const TWaveformLoop& loop : View.Loops())
      loops << QString("%1 %2-%3").arg(loop.Name).arg(loop.Begin).arg(loop.End);
    return loops;
  }
  QStringList DrawnMarkers() const {
    QStringList markers;
    for (const TWaveformMarker& marker : View.Markers())
      markers << QString("%1 %2").arg(marker.Name).arg(std::lround(marker.Seconds * 100) / 100.0);
    return markers;
  }
  // Renames the row's loop or marker in place, as typed and confirmed with Enter.
  void Rename(int row, const QString& typed) {
    QTreeWidgetItem* item = Loops.topLevelItem(row);
    Loops.setCurrentItem(item);
    Loops.editItem(item, TLoopsController::NameColumn);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(editor);
    editor->selectAll();
    QTest::keyClicks(editor, typed);
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
  }

  TTempDir Dir;
  TWaveformView& View;
  QTreeWidget& Loops;
};

// A click on a row, the list's keys, the waveform while stopped and the end of the file
// before: each way of choosing a file brings its own section, and a file never seen has
// none, whatever the file before had.
TEST_F(LoopsView, EveryWayOfChoosingAFileBringsItsOwnSection) {
  AddRow(2.0);
  AddRow(3.0);
  AddRow(4.0);
  ShowActive();
  ClickRow(0);
  EXPECT_EQ(Section(), TSection(0, 0));
  WaitForWaveform();
  Drag(0.5, 1.5);  // while stopped: the file opens, paused, with the section dragged
  const TSection first = Section();
  EXPECT_NEAR(first.first, 500, 100);
  EXPECT_NEAR(first.second, 1500, 100);

  Form.Preview().miStop1Click();
  ClickRow(1);
  EXPECT_EQ(Section(), TSection(0, 0));
  WaitForWaveform();
  Drag(1.0, 2.5);
  const TSection second = Section();
  EXPECT_NEAR(second.second, 2500, 100);
  ASSERT_NE(first, second);

  Form.Preview().miStop1Click();
  ClickRow(0);
  EXPECT_EQ(Section(), first);
  EXPECT_NEAR(View.SectionEnd(), first.second / 1000.0, 1e-9);
  Key(Qt::Key_Down);
  EXPECT_EQ(Section(), second);
  Key(Qt::Key_Down);
  EXPECT_EQ(Section(), TSection(0, 0));
  Key(Qt::Key_Up);
  EXPECT_EQ(Section(), second);

  // While a file plays, a click on another row does not take the section from it; its
  // end brings the next file's.
  List.SelectOnly(0);
  Form.Preview().miPlay1Click();
  EXPECT_EQ(Section(), first);
  ClickRow(2);
  EXPECT_EQ(Section(), first);
  List.SelectOnly(0);
  const std::string next = List.Row(1).Path;
  ASSERT_TRUE(PlayUntil([&] { return Form.Player().GetFileName() == next; }));
  EXPECT_EQ(Section(), second);
  // Playing a section in another row plays that file's own section.
  Form.Preview().miPause1Click();
  List.SelectOnly(0);
  Form.Preview().btnPlaySectionClick();
  EXPECT_EQ(Form.Player().GetFileName(), List.Row(0).Path);
  EXPECT_EQ(Section(), first);
  EXPECT_EQ(Look(), "playing section");
  EXPECT_TRUE(Messages.Messages.empty());
}

// The fields change their format between a file under an hour and one over it; neither
// file's section is taken for the other's, nor read anew from the fields in the wrong format.
TEST_F(LoopsView, ShortAndLongFilesKeepTheirSectionsThroughTheFieldsChangeOfFormat) {
  AddRow(4.0);
  Form.FileList().AddFile(QString::fromStdString(MakeFixture(
                              "silence-3601s.flac", {"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono",
                                                     "-t", "3601", "-c:a", "flac"})),
                          false);
  const TSection shortOne(1500, 3250), longOne(1200000, 1830500);
  OpenPaused(0);
  Form.Preview().SetSectionMs(shortOne.first, shortOne.second);
  OpenPaused(1);
  EXPECT_EQ(Section(), TSection(0, 0));
  Form.Preview().SetSectionMs(longOne.first, longOne.second);

  const struct {
    int Row;
    bool Section;  // Play Section, else Play
    TSection Expected;
  } steps[] = {
      {0, false, shortOne},
      {1, true, longOne},
      {0, true, shortOne},
      {1, false, longOne},
  };
  for (const auto& step : steps) {
    List.SelectOnly(step.Row);
    if (step.Section)
      Form.Preview().PlaySelectedSection();
    else
      Form.Preview().miPlay1Click();
    EXPECT_EQ(Form.Player().GetFileName(), List.Row(step.Row).Path) << step.Row;
    EXPECT_EQ(Section(), step.Expected) << step.Row << " " << step.Section;
    EXPECT_EQ(Form.Loops().Session().Practice().SectionEndMs, step.Expected.second);
  }
  Form.Preview().miStop1Click();
  List.SelectOnly(0);
  EXPECT_EQ(Section(), shortOne);
  List.SelectOnly(1);
  EXPECT_EQ(Section(), longOne);
  EXPECT_TRUE(Messages.Messages.empty());
}

TEST_F(LoopsView, ALoopIsSavedChosenByRowOrNumberKeyRenamedAndDeleted) {
  const std::string path = AddRow(4.0);
  ShowActive();
  OpenPaused(0);
  auto& tempo = Control<QSlider>("trackbarTempo");
  auto& pitch = Control<QSlider>("trackbarPitch");
  auto& fine = Control<QSpinBox>("seFineTune");
  // A file's first section is none: nothing to save.
  Control<QAbstractButton>("btnSaveLoop").click();
  ASSERT_EQ(Messages.Messages.size(), 1u);
  EXPECT_EQ(Messages.Messages[0].Caption, "No selection");
  EXPECT_TRUE(LoopRows().isEmpty());
  Messages.Messages.clear();
  Form.Preview().SetSectionMs(1000, 2500);
  tempo.setValue(20);
  pitch.setValue(-2);
  fine.setValue(15);
  Control<QAbstractButton>("btnSaveLoop").click();
  Form.Preview().SetSectionMs(500, 1250);
  tempo.setValue(0);
  pitch.setValue(0);
  fine.setValue(0);
  Key(Qt::Key_L, Qt::ControlModifier);
  EXPECT_EQ(LoopRows(), (QStringList{"Loop 1|00:01.00–00:02.50|00:01.50|+20%",
                                     "Loop 2|00:00.50–00:01.25|00:00.75|+0%"}));
  EXPECT_EQ(DrawnLoops(), (QStringList{"Loop 1 1-2.5", "Loop 2 0.5-1.25"}));
  EXPECT_EQ(Loops.currentItem(), Loops.topLevelItem(1));

  // A double click plays the loop as it was saved, to its end.
  const QRect cell = Loops.visualItemRect(Loops.topLevelItem(0));
  QTest::mouseClick(Loops.viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(Loops.viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(Section(), TSection(1000, 2500));
  EXPECT_EQ(tempo.value(), 20);
  EXPECT_EQ(pitch.value(), -2);
  EXPECT_EQ(fine.value(), 15);
  EXPECT_EQ(Look(), "playing section");
  ASSERT_TRUE(PlayUntil([&] { return Look() == "paused"; }));
  EXPECT_NEAR(Form.Player().GetPosition(), 2.5, 0.05);

  // The number keys choose the first loops; a number with no loop does nothing.
  Control<QComboBox>("cbRepeat").setCurrentIndex(1);
  Key(Qt::Key_2);
  EXPECT_EQ(Section(), TSection(500, 1250));
  EXPECT_EQ(tempo.value(), 0);
  EXPECT_EQ(Look(), "playing section");
  EXPECT_EQ(Loops.currentItem(), Loops.topLevelItem(1));
  Form.Preview().miStop1Click();
  Key(Qt::Key_9);
  EXPECT_EQ(Look(), "stopped");
  // Typed in a text field, the numbers and the marker keys are the field's, also while a
  // file is open.
  OpenPaused(0);
  Control<QRadioButton>("radioToNew").click();
  auto& folder = Control<QLineEdit>("edtOutFolder");
  folder.clear();
  folder.setFocus();
  QTest::keyClicks(&folder, "1m,.");
  EXPECT_EQ(folder.text(), "1m,.");
  EXPECT_EQ(tempo.value(), 0);
  EXPECT_EQ(Look(), "paused");
  EXPECT_EQ(Loops.topLevelItemCount(), 2) << "no marker";
  Form.Preview().miStop1Click();
  // Enter on a row plays it too, also while stopped.
  Loops.setFocus();
  Loops.setCurrentItem(Loops.topLevelItem(0));
  QTest::keyClick(&Loops, Qt::Key_Return);
  EXPECT_EQ(Look(), "playing section");
  EXPECT_EQ(tempo.value(), 20);
  Form.Preview().miStop1Click();

  // Renamed in place; a blank name leaves the old one.
  Rename(0, "Verse");
  Rename(1, "   ");
  EXPECT_EQ(LoopRows().at(0).section('|', 0, 0), "Verse");
  EXPECT_EQ(LoopRows().at(1).section('|', 0, 0), "Loop 2");
  EXPECT_EQ(DrawnLoops().at(0), "Verse 1-2.5");
  EXPECT_EQ(Form.Loops().Session().Practice().Loops.at(0).Name, "Verse");
  // Only the name: the times, length and tempo are the loop's.
  Loops.setFocus();
  for (const int column : {TLoopsController::TimeColumn, TLoopsController::LengthColumn,
                           TLoopsController::TempoColumn}) {
    Loops.editItem(Loops.topLevelItem(0), column);
    EXPECT_FALSE(qobject_cast<QLineEdit*>(QApplication::focusWidget())) << column;
  }

  // Delete asks once; No keeps the loop.
  Messages.Messages.clear();
  Messages.Answer = false;
  Loops.setFocus();
  Loops.setCurrentItem(Loops.topLevelItem(1));
  QTest::keyClick(&Loops, Qt::Key_Delete);
  ASSERT_EQ(Messages.Messages.size(), 1u);
  EXPECT_EQ(Messages.Messages[0].Kind, TMessageKind::mkQuestion);
  EXPECT_NE(Messages.Messages[0].Text.find("Loop 2"), std::string::npos);
  EXPECT_EQ(Loops.topLevelItemCount(), 2);
  Messages.Messages.clear();
  Messages.Answer = true;
  QTest::keyClick(&Loops, Qt::Key_Delete);
  EXPECT_EQ(Messages.Messages.size(), 1u);
  EXPECT_EQ(LoopRows(), QStringList{"Verse|00:01.00–00:02.50|00:01.50|+20%"});
  EXPECT_EQ(DrawnLoops(), QStringList{"Verse 1-2.5"});

  // The loops are the file's: another file shows none, and the first its own again.
  AddRow(3.0);
  List.SelectOnly(1);
  EXPECT_TRUE(LoopRows().isEmpty());
  EXPECT_TRUE(View.Loops().empty());
  Key(Qt::Key_1);
  EXPECT_EQ(Look(), "stopped");
  List.SelectOnly(0);
  WaitForWaveform();
  EXPECT_EQ(LoopRows(), QStringList{"Verse|00:01.00–00:02.50|00:01.50|+20%"});
  EXPECT_EQ(DrawnLoops(), QStringList{"Verse 1-2.5"});
  EXPECT_EQ(Form.Loops().Session().Path(), path);
}

TEST_F(LoopsView, MarkersAreDroppedWhereTheFilePlaysAndTheKeysGoFromOneToTheNext) {
  AddRow(4.0);
  ShowActive();
  // While stopped there is no playing position to drop a marker at.
  List.SelectOnly(0);
  Key(Qt::Key_M);
  EXPECT_TRUE(LoopRows().isEmpty());

  OpenPaused(0);
  const auto seek = [&](double seconds) { Form.Preview().waveformSeekRequested(seconds); };
  for (const double seconds : {1.0, 3.0, 2.0, 2.02}) {
    seek(seconds);
    Key(Qt::Key_M);
  }
  EXPECT_EQ(LoopRows(),
            (QStringList{"Marker 1|00:01.00||", "Marker 3|00:02.00||", "Marker 2|00:03.00||"}));
  EXPECT_EQ(DrawnMarkers(), (QStringList{"Marker 1 1", "Marker 3 2", "Marker 2 3"}));
  EXPECT_EQ(Loops.currentItem(), Loops.topLevelItem(1));

  const struct {
    Qt::Key Key;
    double Expected;
  } steps[] = {
      {Qt::Key_Period, 3.0}, {Qt::Key_Period, 3.0}, {Qt::Key_Comma, 2.0},
      {Qt::Key_Comma, 1.0},  {Qt::Key_Comma, 1.0},  {Qt::Key_Period, 2.0},
  };
  for (const auto& step : steps) {
    Key(step.Key);
    EXPECT_NEAR(Form.Player().GetPosition(), step.Expected, 0.01)
        << QKeySequence(step.Key).toString().toStdString() << " to " << step.Expected;
  }
  // Playing on, the previous marker is the one just passed.
  Form.Preview().miPlay1Click();
  ASSERT_TRUE(PlayUntil([&] { return Form.Player().GetPosition() > 2.5; }));
  Key(Qt::Key_Comma);
  EXPECT_NEAR(Form.Player().GetPosition(), 2.0, 0.05);

  // While stopped the next marker opens the file there, paused.
  Form.Preview().miStop1Click();
  Key(Qt::Key_Period);
  EXPECT_EQ(Look(), "paused");
  EXPECT_NEAR(Form.Player().GetPosition(), 1.0, 0.01);
  // Enter on a marker's row goes there.
  Loops.setFocus();
  Loops.setCurrentItem(Loops.topLevelItem(2));
  QTest::keyClick(&Loops, Qt::Key_Return);
  EXPECT_NEAR(Form.Player().GetPosition(), 3.0, 0.01);

  // Renamed and deleted in the list, like loops.
  Rename(2, "Bridge");
  EXPECT_EQ(DrawnMarkers().at(2), "Bridge 3");
  Messages.Messages.clear();
  Loops.setFocus();
  Loops.setCurrentItem(Loops.topLevelItem(0));
  Control<QAbstractButton>("btnDeleteLoop").click();
  EXPECT_EQ(Messages.Messages.size(), 1u);
  EXPECT_EQ(DrawnMarkers(), (QStringList{"Marker 3 2", "Bridge 3"}));
  EXPECT_EQ(LoopRows(), (QStringList{"Marker 3|00:02.00||", "Bridge|00:03.00||"}));
}

// Two files with sections of their own, then the next start over the same store: each
// file still has its own, and until one is chosen the fields show what the settings file
// kept (the section of the file open at close).
TEST(LoopsViewRestart, EachFileFindsItsSectionAndLoopsAtTheNextStart) {
  if (!StoreKeepsPracticeOnDisk())
    GTEST_SKIP() << "this build's practice store keeps nothing between runs";
  TOwnDataHome data;
  TTempDir dir;
  TRecordingMessageSink messages;
  const std::string settingsFile = dir / "config/lorvane/options.ini";
  const std::string a = dir / "a.wav", b = dir / "b.wav";
  std::filesystem::copy_file(ToneFixture("tone-2s.wav", 2.0), a);
  std::filesystem::copy_file(ToneFixture("tone-3s.wav", 3.0), b);
  const auto focus = [](TMainForm& form, int row) {
    form.SourceList().ClearSelection();
    form.SourceList().SetSelected(row, true);
    form.SourceList().SetFocused(row);
  };

  Configuration = std::make_unique<TConfiguration>(settingsFile);
  {
    TManualOutput output;
    TApplicationWindows windows([&output] { return &output; });
    TMainForm& form = windows.MainForm();
    form.FileList().AddFile(QString::fromStdString(a), false);
    form.FileList().AddFile(QString::fromStdString(b), false);
    focus(form, 0);
    form.Preview().SetSectionMs(250, 1750);
    form.findChild<QAbstractButton*>("btnSaveLoop")->click();
    focus(form, 1);
    form.Preview().miPlay1Click();
    form.Preview().miPause1Click();
    form.Preview().SetSectionMs(1010, 2990);
    form.close();
  }
  Configuration = std::make_unique<TConfiguration>(settingsFile);
  {
    TApplicationWindows windows;
    TMainForm& form = windows.MainForm();
    ASSERT_EQ(form.SourceList().Count(), 2);
    EXPECT_EQ(SectionOf(form), TSection(1000, 2000)) << "the settings keep whole seconds";
    focus(form, 0);
    EXPECT_EQ(SectionOf(form), TSection(250, 1750));
    const auto& loops = form.Loops().Session().Practice().Loops;
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops[0].Name, "Loop 1");
    focus(form, 1);
    EXPECT_EQ(SectionOf(form), TSection(1010, 2990));
    EXPECT_TRUE(form.Loops().Session().Practice().Loops.empty());
    EXPECT_TRUE(messages.Messages.empty());
  }
  Configuration.reset();
}

// A damaged database is set aside by the store; the window says so once, at start, and
// goes on with a fresh one.
TEST(LoopsViewRestart, ADamagedStoreIsToldOnceAtStart) {
  if (!StoreKeepsPracticeOnDisk())
    GTEST_SKIP() << "this build's practice store keeps nothing on disk";
  TOwnDataHome data;
  TRecordingMessageSink messages;
  WriteFile(TPracticeStore::DefaultPath(), std::string(8192, '\x5a'));
  TApplicationWindows windows;
  ASSERT_EQ(messages.Messages.size(), 1u);
  EXPECT_EQ(messages.Messages[0].Kind, TMessageKind::mkWarning);
  EXPECT_FALSE(messages.Messages[0].Text.empty());
}

}  // namespace
