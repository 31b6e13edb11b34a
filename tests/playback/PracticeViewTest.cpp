// The window as a user practises in it: the waveform with its section, the keys of the
// Playback menu, the playing row's mark and Delete in the list.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <cmath>
#include <fstream>
#include <functional>
#include <thread>

#include "audio/AudioStream.h"
#include "audio/Player.h"
#include "filelist/MainFormFixture.h"
#include "filelist/ui/SourceListModel.h"
#include "playback/ui/PracticeController.h"
#include "playback/ui/PreviewController.h"
#include "playback/ui/WaveformView.h"
#include "util/TimeText.h"

namespace {

class PracticeView : public TMainFormTest {
 protected:
  PracticeView() : View(*Form.findChild<TWaveformView*>("waveform")) {}

  template <typename T>
  T& Control(const char* name) {
    T* control = Form.findChild<T*>(name);
    if (!control) throw std::runtime_error(std::string("no control ") + name);
    return *control;
  }
  QLineEdit& Begin() { return Control<QLineEdit>("edtBegin"); }
  QLineEdit& End() { return Control<QLineEdit>("edtEnd"); }
  // The time a field shows, in seconds; -1 for text that is no time.
  static double Seconds(const QLineEdit& field) {
    const auto ms = SectionTextToMs(field.displayText().toStdString());
    return ms ? *ms / 1000.0 : -1;
  }

  // A row of its own for a tone of `seconds`.
  void AddRow(double seconds) {
    const std::string source = ToneFixture("tone-" + std::to_string(seconds) + "s.wav", seconds);
    const std::string path = Dir / ("row" + std::to_string(List.Count()) + ".wav");
    std::filesystem::copy_file(source, path);
    Form.FileList().AddFile(QString::fromStdString(path), false);
  }
  void AddLongRow() {
    Form.FileList().AddFile(
        QString::fromStdString(MakeFixture(
            "silence-3601s.flac",
            {"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "3601", "-c:a", "flac"})),
        false);
  }

  // The x in the view of a time of the file shown, and mouse work there.
  QPoint At(double seconds) const {
    return {static_cast<int>(std::lround(View.XOfTime(seconds))), View.height() / 3};
  }
  void Drag(double from, double to) {
    QTest::mousePress(&View, Qt::LeftButton, {}, At(from));
    QTest::mouseMove(&View, At((from + to) / 2));
    QTest::mouseMove(&View, At(to));
    QTest::mouseRelease(&View, Qt::LeftButton, {}, At(to));
  }
  // One pixel of the view, in seconds: how far a mouse position may be off.
  double Pixel() const { return View.ViewSeconds() / View.width(); }

  void ShowActive() {
    Form.show();
    QApplication::setActiveWindow(&Form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form, 30000));
  }

  bool WaitUntil(const std::function<bool()>& pred, int ms = 30000) {
    return QTest::qWaitFor(pred, ms);
  }

  std::string Look() {
    std::string look = Control<QToolButton>("btnPause").isHidden() ? "paused" : "playing";
    if (!Control<QToolButton>("btnStop").isEnabled()) look = "stopped";
    if (Control<QPushButton>("btnPlaySection").text() == "Pause") look += " section";
    return look;
  }

  TTempDir Dir;
  TWaveformView& View;
};

TEST_F(PracticeView, ADragFillsBeginAndEndInTheFilesFormatToTheHundredth) {
  AddRow(4.0);
  AddLongRow();
  struct Case {
    int row;
    bool withHours;
  } cases[] = {{0, false}, {1, true}};
  for (const Case& c : cases) {
    OpenPaused(c.row);
    const double length = Form.Player().GetLength();
    ASSERT_EQ(View.Duration(), length) << c.row;
    Drag(0.2 * length, 0.45 * length);
    const double begin = View.SectionBegin(), end = View.SectionEnd();
    EXPECT_NEAR(begin, 0.2 * length, Pixel() + 0.05) << c.row;
    EXPECT_NEAR(end, 0.45 * length, Pixel() + 0.05) << c.row;
    EXPECT_EQ(Begin().displayText().toStdString(),
              MsToSectionText(c.withHours, std::lround(begin * 1000)))
        << c.row;
    EXPECT_EQ(End().displayText().toStdString(),
              MsToSectionText(c.withHours, std::lround(end * 1000)))
        << c.row;
    EXPECT_EQ(Control<QLabel>("lbSectionLength").text().toStdString(),
              "Length: " + MsToSectionText(false, std::lround((end - begin) * 1000)))
        << c.row;
  }

  // The section plays to the hundredth the mouse chose and the field shows.
  OpenPaused(0);
  Form.Preview().SetSectionSeconds(0, 0);
  EXPECT_EQ(Control<QLabel>("lbSectionLength").text(), "No section");
  Drag(0.5, 1.7);
  ASSERT_NEAR(View.SectionEnd(), 1.7, Pixel() + 0.01);
  ASSERT_EQ(Seconds(End()), View.SectionEnd());
  Form.Preview().btnPlaySectionClick();
  ASSERT_TRUE(PlayUntil([&] { return Look() == "paused"; }));
  EXPECT_NEAR(Form.Player().GetPosition(), View.SectionEnd(), 0.02);

  // A time typed into a field is the section again, with or without its hundredths.
  End().setText("00:03");
  EXPECT_EQ(View.SectionEnd(), 3.0);
  End().setText("00:03.25");
  EXPECT_EQ(View.SectionEnd(), 3.25);
  EXPECT_TRUE(Messages.Messages.empty());
}

TEST_F(PracticeView, AHandleDragMovesOneEndAndAClickSeeks) {
  AddRow(10.0);
  OpenPaused(0);
  Begin().setText("00:02");
  End().setText("00:06");
  ASSERT_EQ(View.SectionBegin(), 2.0);
  ASSERT_EQ(View.SectionEnd(), 6.0);
  Drag(6.0, 8.0);
  EXPECT_EQ(Begin().displayText(), "00:02.00");
  EXPECT_NEAR(Seconds(End()), 8.0, Pixel() + 0.01);
  Drag(2.0, 1.0);
  EXPECT_NEAR(Seconds(Begin()), 1.0, Pixel() + 0.01);
  EXPECT_NEAR(Seconds(End()), 8.0, Pixel() + 0.01);

  QTest::mouseClick(&View, Qt::LeftButton, {}, At(4.5));
  EXPECT_NEAR(Form.Player().GetPosition(), 4.5, Pixel() + 0.01);
  EXPECT_NEAR(View.Position(), 4.5, Pixel() + 0.01);
  EXPECT_EQ(Control<QSlider>("trackbarPosition").value(), 4);
  EXPECT_EQ(Look(), "paused");

  // A double-click inside the section plays it.
  QTest::mouseDClick(&View, Qt::LeftButton, {}, At(5.0));
  EXPECT_EQ(Look(), "playing section");
  EXPECT_TRUE(Form.Player().IsPlayingSection());
}

TEST_F(PracticeView, WhileStoppedTheViewShowsTheFocusedRowAndAClickOrDragOpensIt) {
  AddRow(4.0);
  AddRow(6.0);
  Form.Preview().miStop1Click();
  List.SelectOnly(1);
  // The length comes with the first peaks, computed in the background.
  ASSERT_TRUE(WaitUntil([&] { return View.Duration() > 0; }));
  EXPECT_NEAR(View.Duration(), 6.0, 0.01);
  EXPECT_EQ(View.Position(), -1);
  ASSERT_TRUE(WaitUntil([&] { return View.Peaks() && View.Peaks()->IsComplete(); }));
  EXPECT_TRUE(View.Peaks()->IsDecodable());

  Drag(1.0, 3.0);
  EXPECT_EQ(Look(), "paused");
  EXPECT_EQ(Form.Player().GetFileName(), List.Row(1).Path);
  EXPECT_NEAR(Seconds(Begin()), 1.0, Pixel() + 0.01);
  EXPECT_NEAR(Seconds(End()), 3.0, Pixel() + 0.01);
  EXPECT_TRUE(Begin().isEnabled());
  EXPECT_NEAR(Form.Player().GetPosition(), View.SectionBegin(), 0.01);
  EXPECT_EQ(List.Playing(), 1);

  Form.Preview().miStop1Click();
  List.SelectOnly(0);
  ASSERT_TRUE(WaitUntil([&] { return View.Duration() > 0 && View.Duration() < 5; }));
  QTest::mouseClick(&View, Qt::LeftButton, {}, At(2.5));
  EXPECT_EQ(Look(), "paused");
  EXPECT_EQ(Form.Player().GetFileName(), List.Row(0).Path);
  EXPECT_NEAR(Form.Player().GetPosition(), 2.5, Pixel() + 0.01);
  EXPECT_TRUE(Messages.Messages.empty());
}

TEST_F(PracticeView, AFileThatCannotBeDecodedShowsAnEmptyViewAndNoBox) {
  AddRow(2.0);
  {
    std::ofstream garbage(List.Row(0).Path, std::ios::trunc);
    garbage << "not audio at all";
  }
  List.SelectOnly(0);
  ASSERT_TRUE(WaitUntil([&] { return View.Peaks() && View.Peaks()->IsComplete(); }));
  QApplication::processEvents();
  EXPECT_FALSE(View.Peaks()->IsDecodable());
  EXPECT_EQ(View.Duration(), 0);
  QTest::mouseClick(&View, Qt::LeftButton, {}, QPoint(View.width() / 2, View.height() / 3));
  EXPECT_EQ(Look(), "stopped");
  EXPECT_TRUE(Messages.Messages.empty());
}

TEST_F(PracticeView, PeaksAreKeptForListedFilesAndDroppedWithTheirRows) {
  AddRow(2.0);
  AddRow(2.0);
  AddRow(2.0);
  const auto& peaks = Form.Preview().PeaksComputer();
  std::vector<std::string> paths;
  for (int row = 0; row < 3; ++row) {
    paths.push_back(List.Row(row).Path);
    List.SelectOnly(row);
  }
  for (const auto& path : paths) EXPECT_TRUE(peaks.Find(path)) << path;

  List.SelectOnly(1);
  Form.FileList().btnRemoveClick();
  ASSERT_TRUE(WaitUntil([&] { return !peaks.Find(paths[1]); }));
  EXPECT_TRUE(peaks.Find(paths[0]));
  EXPECT_TRUE(peaks.Find(paths[2]));

  Form.FileList().btnClearClick();
  ASSERT_TRUE(WaitUntil([&] { return !peaks.Find(paths[0]) && !peaks.Find(paths[2]); }));
  EXPECT_EQ(View.Duration(), 0);
}

TEST_F(PracticeView, EachKeyOfThePlaybackMenuDoesItsPart) {
  AddRow(10.0);
  ShowActive();
  auto& tempo = Control<QSlider>("trackbarTempo");
  auto& pitch = Control<QSlider>("trackbarPitch");
  auto span = [&] { return std::to_string(std::lround(View.ViewSeconds() * 10)); };
  auto section = [&] {
    return (Begin().displayText() + "-" + End().displayText()).toStdString() + " " +
           std::to_string(std::lround(View.SectionBegin() * 10)) + "-" +
           std::to_string(std::lround(View.SectionEnd() * 10));
  };
  const struct {
    Qt::Key Key;
    Qt::KeyboardModifiers Mods;
    std::function<std::string()> Observe;
    std::string Expected;
  } cases[] = {
      {Qt::Key_Space, {}, [&] { return Look(); }, "playing"},
      {Qt::Key_Space, Qt::ShiftModifier, [&] { return Look(); }, "playing section"},
      {Qt::Key_BracketLeft, {}, section, "00:04.00-00:06.00 40-60"},
      {Qt::Key_BracketRight, {}, section, "00:02.00-00:04.00 20-40"},
      {Qt::Key_Left, Qt::ControlModifier, section, "00:01.00-00:06.00 10-60"},
      {Qt::Key_Right, Qt::ControlModifier, section, "00:03.00-00:06.00 30-60"},
      {Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier, section, "00:02.00-00:05.00 20-50"},
      {Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier, section, "00:02.00-00:07.00 20-70"},
      {Qt::Key_Left, Qt::AltModifier, section, "00:01.90-00:06.00 19-60"},
      {Qt::Key_Right, Qt::AltModifier, section, "00:02.10-00:06.00 21-60"},
      {Qt::Key_Left, Qt::AltModifier | Qt::ShiftModifier, section, "00:02.00-00:05.90 20-59"},
      {Qt::Key_Right, Qt::AltModifier | Qt::ShiftModifier, section, "00:02.00-00:06.10 20-61"},
      {Qt::Key_Up, Qt::ControlModifier, [&] { return std::to_string(tempo.value()); }, "1"},
      {Qt::Key_Down, Qt::ControlModifier, [&] { return std::to_string(tempo.value()); }, "-1"},
      {Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier,
       [&] { return std::to_string(pitch.value()); }, "1"},
      {Qt::Key_Down, Qt::ControlModifier | Qt::AltModifier,
       [&] { return std::to_string(pitch.value()); }, "-1"},
      {Qt::Key_Equal, Qt::ControlModifier, span, "50"},
      {Qt::Key_Z, {}, span, "48"},
  };
  for (const auto& c : cases) {
    const std::string name = QKeySequence(QKeyCombination(c.Mods, c.Key)).toString().toStdString();
    // Paused at 4 s with the section 2 to 6 s, nothing else changed.
    OpenPaused(0);
    Form.Preview().SpeedButton1Click();
    Form.Preview().SpeedButton2Click();
    Control<QSlider>("trackbarPosition").setValue(4);
    Form.Preview().trackbarPositionMouseUp();
    Form.Preview().SetSectionSeconds(2, 6);
    View.ZoomToWholeFile();
    ListView.setFocus();
    QTest::keyClick(&ListView, c.Key, c.Mods);
    EXPECT_EQ(c.Observe(), c.Expected) << name;
  }

  // From the section's zoom of the last case: out, to the section, to the whole file.
  QTest::keyClick(&ListView, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_EQ(span(), "96");
  QTest::keyClick(&ListView, Qt::Key_Z);
  EXPECT_EQ(span(), "48");
  QTest::keyClick(&ListView, Qt::Key_Z, Qt::ShiftModifier);
  EXPECT_EQ(span(), "100");

  // While stopped the section's keys work on the focused row's file: the moves, within its
  // length, and its play; Set Begin has no position to take.
  Form.Preview().miStop1Click();
  Form.Preview().SetSectionSeconds(2, 6);
  QTest::keyClick(&ListView, Qt::Key_BracketLeft);
  QTest::keyClick(&ListView, Qt::Key_Right, Qt::ControlModifier);
  for (int i = 0; i < 6; ++i)
    QTest::keyClick(&ListView, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(section(), "00:03.00-00:10.00 30-100");
  EXPECT_EQ(Look(), "stopped");
  QTest::keyClick(&ListView, Qt::Key_Space, Qt::ShiftModifier);
  EXPECT_EQ(Look(), "playing section");
  Form.Preview().SetSectionSeconds(2, 6);

  // Typing in a field: the keys are the field's.
  OpenPaused(0);
  Form.Preview().SpeedButton2Click();
  Begin().setFocus();
  Begin().setCursorPosition(0);
  for (const auto& [key, mods] : {std::pair{Qt::Key_Space, Qt::KeyboardModifiers{}},
                                  {Qt::Key_Up, Qt::ControlModifier},
                                  {Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier},
                                  {Qt::Key_Right, Qt::AltModifier}})
    QTest::keyClick(&Begin(), key, mods);
  EXPECT_EQ(Look(), "paused");
  EXPECT_EQ(tempo.value(), 0);
  EXPECT_EQ(pitch.value(), 0);
  // The space went into the field, before a time that still reads the same.
  EXPECT_EQ(section(), " 00:02.00-00:06.00 20-60");
  // So does the letter of the zoom: typed, refused as no time, the view as it was.
  QTest::keyClick(&Begin(), Qt::Key_Z);
  EXPECT_TRUE(Begin().text().contains('z'));
  EXPECT_EQ(span(), "100");
  EXPECT_EQ(Begin().toolTip(), "Not a time: type minutes, seconds and hundredths, as 01:23.45");
  // The F-keys stay commands everywhere.
  QTest::keyClick(&Begin(), Qt::Key_F2);
  EXPECT_EQ(Look(), "playing");
}

// The window's tap key taps the beat, but not while a text field takes the typing; a pass
// of the window's player reaches the trainer as a queued call, and a key of the tempo ends
// it.
TEST_F(PracticeView, TheTapKeyAndTheTrainerThroughTheWindow) {
  AddRow(10.0);
  ShowActive();
  TPracticeController& practice = Form.Practice();
  ListView.setFocus();
  QTest::keyClick(&ListView, Qt::Key_T);
  QTest::keyClick(&ListView, Qt::Key_T);
  EXPECT_GT(practice.Beat(), 0);

  practice.SetBeat(0);
  auto& folder = Control<QLineEdit>("edtOutFolder");
  folder.setEnabled(true);
  folder.setFocus();
  QTest::keyClick(&folder, Qt::Key_T);
  QTest::keyClick(&folder, Qt::Key_T);
  EXPECT_EQ(folder.text(), "tt");
  EXPECT_EQ(practice.Beat(), 0);

  auto& tempo = Control<QSlider>("trackbarTempo");
  auto& trainer = Control<QAction>("miSpeedTrainer");
  trainer.trigger();
  EXPECT_TRUE(practice.TrainerOn());
  EXPECT_EQ(tempo.value(), -20);
  OpenPaused(0);
  Control<QComboBox>("cbRepeat").setCurrentIndex(1);
  Form.Preview().SetSectionSeconds(2, 6);
  Form.Preview().PlaySelectedSection();
  // As the player calls it, on its engine's thread.
  const TPlayer& player = Form.Player();
  std::thread engine([&player] { player.OnLoopPass(nullptr, player.GetSectionNumber(), 3); });
  engine.join();
  ASSERT_TRUE(WaitUntil([&] { return tempo.value() == -15; }));
  EXPECT_TRUE(trainer.isChecked());

  ListView.setFocus();
  QTest::keyClick(&ListView, Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(tempo.value(), -14);
  EXPECT_FALSE(practice.TrainerOn());
  EXPECT_FALSE(trainer.isChecked());

  // The button beside the repeat mode shows the options' window.
  Control<QToolButton>("btnLoopOptions").click();
  EXPECT_TRUE(practice.Form().isVisible());
  practice.Form().close();
}

// However the position is moved, the slider, the current time and the waveform's line show
// the one position the player goes on from, at once and after the refresh.
TEST_F(PracticeView, EveryWayOfMovingThePositionShowsItAlikeInSliderTimeAndLine) {
  AddRow(20.0);
  auto& slider = Control<QSlider>("trackbarPosition");
  auto& current = Control<QLabel>("lbPlayTimeCurrent");
  auto action = [&](const char* name) { Control<QAction>(name).trigger(); };
  auto stopped = [&] {
    Form.Preview().miStop1Click();
    List.SelectOnly(0);
    ASSERT_TRUE(WaitUntil([&] { return View.Duration() > 0; }));
  };
  // At a section's end the refresh rests until something starts it again.
  auto pausedAtASectionsEnd = [&] {
    OpenPaused(0);
    Form.Preview().SetSectionSeconds(7, 8);
    Form.Preview().btnPlaySectionClick();
    ASSERT_TRUE(PlayUntil([&] { return Look() == "paused"; }));
    ASSERT_EQ(Form.Player().GetPosition(), 8.0);
  };
  auto paused = [&] {
    OpenPaused(0);
    slider.setValue(8);
    Form.Preview().trackbarPositionMouseUp();
  };
  const struct {
    const char* Name;
    std::function<void()> Start;
    std::function<void()> Move;
    double Expected;
  } cases[] = {
      {"a click on the waveform while stopped", stopped,
       [&] { QTest::mouseClick(&View, Qt::LeftButton, {}, At(12.3)); }, 12.3},
      {"F6, ], F5 twice after a section", pausedAtASectionsEnd,
       [&] {
         for (const char* name : {"miForward1", "miSetEnd", "miRewind1", "miRewind1"}) action(name);
       },
       3.0},
      {"F6 and F5 while paused", paused,
       [&] {
         for (const char* name : {"miForward1", "miForward1", "miRewind1"}) action(name);
       },
       13.0},
      {"Page Up and Right on the slider", pausedAtASectionsEnd,
       [&] {
         QTest::keyClick(&slider, Qt::Key_PageUp);
         QTest::keyClick(&slider, Qt::Key_Right);
       },
       14.0},
      {"a drag of the thumb", paused,
       [&] {
         QTest::mousePress(&slider, Qt::LeftButton, {}, slider.rect().center());
         slider.setValue(15);
         // The time and the line follow the thumb; the player waits for the release.
         EXPECT_EQ(current.text(), "00:15");
         EXPECT_EQ(View.Position(), 15.0);
         EXPECT_EQ(Form.Player().GetPosition(), 8.0);
         QTest::mouseRelease(&slider, Qt::LeftButton, {}, slider.rect().center());
       },
       15.0},
      {"the wheel on the slider", pausedAtASectionsEnd,
       [&] {
         const QPointF at = slider.rect().center();
         QWheelEvent wheel(at, slider.mapToGlobal(at), {}, {0, 120}, Qt::NoButton, {},
                           Qt::NoScrollPhase, false);
         QApplication::sendEvent(&slider, &wheel);
       },
       8.0 + QApplication::wheelScrollLines()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Start();
    c.Move();
    for (const bool refreshed : {false, true}) {
      SCOPED_TRACE(refreshed ? "after the refresh" : "at once");
      if (refreshed) Form.Preview().UpdatePosition();
      EXPECT_NEAR(Form.Player().GetPosition(), c.Expected, Pixel() + 0.01);
      EXPECT_EQ(slider.value(), static_cast<int>(c.Expected));
      EXPECT_EQ(current.text().toStdString(), SecondsToTimeText(static_cast<int>(c.Expected)));
      EXPECT_NEAR(View.Position(), c.Expected, Pixel() + 0.01);
    }
    EXPECT_EQ(Look(), "paused");
  }
  EXPECT_TRUE(Messages.Messages.empty());
}

// A FLAC whose header gives 02:15 and whose data ends about half way.
class CutFile : public PracticeView {
 protected:
  CutFile() {
    const std::string whole = MakeFixture(
        "tone-135s-8k.flac",
        {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=135", "-c:a", "flac"});
    WholeBytes = ReadFile(whole);
    CutBytes = WholeBytes.substr(0, WholeBytes.size() / 2);
    WriteFile(Dir / "cut.flac", CutBytes);
    TAudioStreamPtr stream = OpenAudioStream(Dir / "cut.flac", STREAM_DECODE);
    std::vector<char> buffer(65536);
    while (stream->GetData(buffer.data(), static_cast<int>(buffer.size())) > 0) {
    }
    Decoded = stream->Bytes2Seconds(stream->GetPosition());
  }
  const TListRow& CutRow() { return List.Row(0); }
  std::string Tip() {
    QString tip;
    Form.FileList().lvSourceFileInfoTip(0, tip);
    return tip.toStdString();
  }
  // The row, the slider, the total time and the waveform all end where the data ends.
  void ExpectTheRealLengthEverywhere() {
    const std::string real = SecondsToTimeText(static_cast<int>(Decoded));
    EXPECT_EQ(Cell(0, DurationColumn).toStdString(), real);
    EXPECT_EQ(Tip(), Dir / "cut.flac" + "\nCut short or damaged: only " + real +
                         " of the 02:15 its header gives can be played");
    EXPECT_NEAR(static_cast<double>(CutRow().ByteLength), Decoded * 8000 * 2, 2);
    EXPECT_EQ(Control<QSlider>("trackbarPosition").maximum(), static_cast<int>(Decoded));
    EXPECT_EQ(Control<QLabel>("lbPlayTimeTotal").text().toStdString(), real);
    EXPECT_NEAR(View.Duration(), Decoded, 0.01);
  }
  void ExpectTheWarning() {
    ASSERT_TRUE(WaitUntil([&] { return !Messages.Messages.empty(); }));
    ASSERT_EQ(Messages.Messages.size(), 1u);
    EXPECT_EQ(Messages.Messages[0].Kind, TMessageKind::mkWarning);
    EXPECT_EQ(Messages.Messages[0].Caption, "Damaged file");
    EXPECT_EQ(Messages.Messages[0].Text, "Can't go past " +
                                             SecondsToTimeText(static_cast<int>(Decoded)) +
                                             ": the rest of this file is missing or damaged.");
  }

  std::string WholeBytes, CutBytes;
  double Decoded = 0;
};

// The waveform's decoding finds the file short: the row tells, and a seek past the end it
// found is refused with a word, the file staying paused where it was.
TEST_F(CutFile, TheWaveformFindsTheRealLengthAndASeekPastItIsRefused) {
  Form.FileList().AddFile(QString::fromStdString(Dir / "cut.flac"), false);
  AddRow(2.0);
  ASSERT_EQ(Cell(0, DurationColumn), "02:15");
  ASSERT_GT(Decoded, 40);
  ASSERT_LT(Decoded, 95);
  List.SelectOnly(0);
  ASSERT_TRUE(WaitUntil([&] { return !CutRow().Note.empty(); }));
  QTest::mouseClick(&View, Qt::LeftButton, {}, At(Decoded - 2));
  ExpectTheRealLengthEverywhere();
  const double at = Form.Player().GetPosition();
  EXPECT_NEAR(at, Decoded - 2, Pixel() + 0.01);
  Form.Preview().miForward1Click();
  ExpectTheWarning();
  EXPECT_EQ(Form.Player().GetPosition(), at);
  EXPECT_EQ(Control<QSlider>("trackbarPosition").value(), static_cast<int>(at));
  EXPECT_EQ(Look(), "paused");
}

// A file cut after its waveform was made: the player's own decoding finds it short when
// a click asks for a point past its data. Played on, it starts where it stood, not on the
// next row.
TEST_F(CutFile, ThePlayersDecodingFindsTheRealLengthWhenAClickGoesPastIt) {
  WriteFile(Dir / "cut.flac", WholeBytes);
  Form.FileList().AddFile(QString::fromStdString(Dir / "cut.flac"), false);
  AddRow(2.0);
  List.SelectOnly(0);
  ASSERT_TRUE(WaitUntil([&] { return View.Peaks() && View.Peaks()->IsComplete(); }));
  ASSERT_NEAR(View.Duration(), 135, 0.01);
  WriteFile(Dir / "cut.flac", CutBytes);

  QTest::mouseClick(&View, Qt::LeftButton, {}, At(100));
  ExpectTheWarning();
  ExpectTheRealLengthEverywhere();
  EXPECT_EQ(Form.Player().GetPosition(), 0.0);
  EXPECT_EQ(Control<QSlider>("trackbarPosition").value(), 0);
  EXPECT_EQ(View.Position(), 0.0);
  EXPECT_EQ(Look(), "paused");
  Form.Preview().btnPlayClick();
  EXPECT_EQ(Look(), "playing");
  EXPECT_EQ(List.Playing(), 0);
  EXPECT_EQ(Form.Player().GetFileName(), Dir / "cut.flac");
  EXPECT_LT(Form.Player().GetPosition(), 1.0);
}

TEST_F(PracticeView, ThePlayingRowIsMarkedUntilStop) {
  AddRow(2.0);
  AddRow(2.0);
  List.SelectOnly(0);
  Form.Preview().miPlay1Click();
  EXPECT_EQ(List.Playing(), 0);
  Form.Preview().miPause1Click();
  EXPECT_EQ(List.Playing(), 0);
  Form.Preview().WMPlayerEnd(Form.Player().GetFileNumber());  // the file ended: on to the next row
  EXPECT_EQ(List.Playing(), 1);
  EXPECT_FALSE(ListView.model()->index(0, 0).data(Qt::DecorationRole).isValid());
  EXPECT_EQ(Cell(1, 0), "2");  // the number stays the row's
  Form.Preview().miStop1Click();
  EXPECT_EQ(List.Playing(), -1);
}

TEST_F(PracticeView, DeleteInTheListRemovesTheSelectedRows) {
  for (int i = 0; i < 4; ++i) AddRow(2.0);
  ShowActive();
  OpenPaused(0);
  List.ClearSelection();
  List.SetSelected(1, true);
  List.SetSelected(3, true);
  Begin().setFocus();
  QTest::keyClick(&Begin(), Qt::Key_Delete);  // in a field, a key of the field
  EXPECT_EQ(List.Count(), 4);
  ListView.setFocus();
  QTest::keyClick(&ListView, Qt::Key_Delete);
  EXPECT_EQ(Rows(), (QStringList{"1 row0.wav 00:02", "2 row2.wav 00:02"}));
}

// The player's end, on its engine's thread, reaches the preview through the window.
TEST_F(PracticeView, TheEndOfARealFileReachesThePreviewAndPlaysTheNextRow) {
  AddRow(0.3);
  AddRow(0.3);
  List.SelectOnly(0);
  Control<QAction>("miPlay1").trigger();
  ASSERT_TRUE(PlayUntil([&] { return List.Focused() == 1 && Form.Player().IsPlaying(); }));
  ASSERT_TRUE(PlayUntil([&] { return Look() == "stopped"; }));
}

// The fine tuning belongs to the pitch: the pitch's reset button takes both back to 0,
// whichever of them is set.
TEST_F(PracticeView, ThePitchResetButtonAlsoResetsTheFineTuning) {
  auto& pitch = Control<QSlider>("trackbarPitch");
  auto& fine = Control<QSpinBox>("seFineTune");
  auto& reset = Control<QToolButton>("SpeedButton2");
  EXPECT_EQ(fine.minimum(), -50);
  EXPECT_EQ(fine.maximum(), 50);
  EXPECT_EQ(Control<QLabel>("lbFineTune").buddy(), &fine);
  const struct { int Semitones, Cents; } cases[] = {{3, -20}, {0, 35}, {-10, -50}, {0, 0}};
  for (const auto& c : cases) {
    pitch.setValue(c.Semitones);
    fine.setValue(c.Cents);
    fine.setValue(99);  // held at the end of its range
    EXPECT_EQ(fine.value(), 50);
    fine.setValue(c.Cents);
    reset.click();
    EXPECT_EQ(pitch.value(), 0) << c.Semitones << " " << c.Cents;
    EXPECT_EQ(fine.value(), 0) << c.Semitones << " " << c.Cents;
    EXPECT_EQ(Control<QLabel>("lbPitch").text(), "+0 semitones");
  }
  // The tempo's reset leaves the tuning alone.
  fine.setValue(-20);
  Control<QToolButton>("SpeedButton1").click();
  Control<QAction>("miReset1").trigger();
  EXPECT_EQ(fine.value(), -20);
}

}  // namespace
