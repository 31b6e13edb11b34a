#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "audio/AudioStream.h"
#include "audio/Player.h"
#include "filelist/MainFormFixture.h"
#include "playback/ui/PreviewController.h"
#include "util/Messages.h"

namespace {

class PlaybackUi : public TMainFormTest {
 protected:
  template <typename T>
  T& Control(const char* name) {
    T* control = Form.findChild<T*>(name);
    if (!control) throw std::runtime_error(std::string("no control ") + name);
    return *control;
  }

  // Rows of short files of their own.
  void AddRows(int count, double seconds = 2.0) {
    const std::string source = ToneFixture("tone-" + std::to_string(seconds) + "s.wav", seconds);
    for (int i = 0; i < count; ++i) {
      const std::string path = Dir / ("row" + std::to_string(i) + ".wav");
      std::filesystem::copy_file(source, path);
      Form.FileList().AddFile(QString::fromStdString(path), false);
    }
  }

  // As a click on the row does: through the view.
  void Focus(int row) { ListView.setCurrentIndex(ListView.model()->index(row, 1)); }

  int FocusedRow() const { return List.Focused(); }

  // The look of the transport as the letters of SetPlayState's table.
  std::string Look() {
    std::string look;
    look += Control<QLabel>("lbPlayTimeCurrent").isHidden() ? "-" : "L";
    look += Control<QToolButton>("btnPlay").isHidden() ? "-" : "P";
    look += Control<QToolButton>("btnPause").isHidden() ? "-" : "A";
    look += Control<QToolButton>("btnStop").isEnabled() ? "S" : "-";
    look += Control<QSlider>("trackbarPosition").isEnabled() ? "T" : "-";
    look += Control<QLineEdit>("edtBegin").isEnabled() ? "E" : "-";
    look += " " + Control<QPushButton>("btnPlaySection").text().toStdString();
    return look;
  }

  bool WaitUntil(const std::function<bool()>& pred, int ms = 30000) {
    return QTest::qWaitFor(pred, ms);
  }

  TTempDir Dir;
};

constexpr const char* PlayingLook = "L-ASTE Play Section";
constexpr const char* SectionLook = "L-ASTE Pause";
constexpr const char* PausedLook = "LP-STE Play Section";
constexpr const char* StoppedLook = "-P---- Play Section";

TEST_F(PlaybackUi, EachCommandGivesItsLookAndPlayWithoutFocusTakesRowZero) {
  AddRows(2);
  List.SetFocused(-1);
  List.ClearSelection();
  EXPECT_EQ(Look(), StoppedLook);

  Form.miPlay1Click();
  EXPECT_EQ(FocusedRow(), 0);
  EXPECT_TRUE(List.IsSelected(0));
  EXPECT_EQ(Look(), PlayingLook);
  EXPECT_TRUE(Form.Player().IsPlaying());

  Form.miPause1Click();
  EXPECT_EQ(Look(), PausedLook);
  Form.btnPlaySectionClick();  // 00:00 to 00:00: refused, the look stays
  EXPECT_EQ(Look(), PausedLook);
  Control<QLineEdit>("edtEnd").setText("00:01");
  Form.btnPlaySectionClick();
  EXPECT_EQ(Look(), SectionLook);
  Form.miStop1Click();
  EXPECT_EQ(Look(), StoppedLook);
  EXPECT_FALSE(Form.Player().IsActive());
  ASSERT_EQ(Messages.Messages.size(), 1u);
  EXPECT_EQ(Messages.Messages[0].Caption, "No selection");
  EXPECT_EQ(Messages.Messages[0].Text, "Begin time should less than End time.");
}

TEST_F(PlaybackUi, AFileThatCannotBeOpenedStopsWithTheOpenersMessage) {
  AddRows(2);
  Focus(0);
  Form.miPlay1Click();
  const std::string broken = List.Row(1).Path;
  std::filesystem::remove(broken);
  WriteFile(broken, "no audio any more");
  std::string message;
  try {
    OpenAudioStream(broken, 0);
  } catch (const std::exception& e) {
    message = e.what();
  }
  ASSERT_FALSE(message.empty());
  Focus(1);
  Form.miPlay1Click();
  EXPECT_EQ(Look(), StoppedLook);
  ASSERT_EQ(Messages.Messages.size(), 1u);
  EXPECT_EQ(Messages.Messages[0].Kind, TMessageKind::mkError);
  EXPECT_EQ(Messages.Messages[0].Caption, "Lorvane");
  EXPECT_EQ(Messages.Messages[0].Text, ErrorBoxText(message));
}

// Rows kept for files not found (a drive not mounted): play and the end of a file pass
// over them to the next row that can play; a row the user chooses says that its file is
// not there, and what plays goes on; once the file is back, choosing the row plays it.
TEST_F(PlaybackUi, RowsWhoseFileIsNotThereArePassedOverOrSaySo) {
  // Long enough that no file ends by itself while the test looks.
  const std::string tone = ToneFixture("tone-30s.wav", 30.0);
  const auto path = [&](int row) { return Dir / ("drive/row" + std::to_string(row) + ".wav"); };
  std::filesystem::create_directories(Dir / "drive");
  for (int row : {1, 3}) std::filesystem::copy_file(tone, path(row));
  Form.FileList().AddStoredFiles({path(0), path(1), path(2), path(3)});
  ASSERT_EQ(List.Count(), 4);
  const auto playing = [&] { return Form.Player().IsPlaying() ? Form.Player().GetFileName() : ""; };

  // Space on a row not found plays the next that can play.
  Focus(0);
  Form.miPlayPauseClick();
  EXPECT_EQ(FocusedRow(), 1);
  EXPECT_EQ(List.SelectedRows().size(), 1u);
  EXPECT_EQ(playing(), path(1));
  // Its end passes over row 2; after the last row it stops.
  Form.WMPlayerEnd(Form.Player().GetFileNumber());
  EXPECT_EQ(FocusedRow(), 3);
  EXPECT_EQ(playing(), path(3));
  Form.WMPlayerEnd(Form.Player().GetFileNumber());
  EXPECT_EQ(Look(), StoppedLook);
  // "Repeat all" wraps over row 0 to row 1.
  Control<QComboBox>("cbRepeat").setCurrentIndex(3);
  Focus(3);
  Form.miPlay1Click();
  Form.WMPlayerEnd(Form.Player().GetFileNumber());
  EXPECT_EQ(FocusedRow(), 1);
  EXPECT_EQ(playing(), path(1));
  EXPECT_TRUE(Messages.Messages.empty());

  // Chosen by Enter, a double click or the popup's Play: a box says why, row 1 plays on.
  const std::vector<std::function<void()>> choices = {
      [&] { Form.Preview().lvSourceFileKeyPress(13); },
      [&] { Form.Preview().lvSourceFileDblClick(); },
      [&] { Form.findChild<QAction*>("pmiPlay1")->trigger(); }};
  for (const auto& choose : choices) {
    Focus(2);
    choose();
  }
  ASSERT_EQ(Messages.Messages.size(), choices.size());
  for (const TMessage& message : Messages.Messages) {
    EXPECT_EQ(message.Kind, TMessageKind::mkWarning);
    EXPECT_EQ(message.Caption, "Cannot play the file");
    EXPECT_EQ(message.Text, path(2) + "\r\rNot found");
  }
  EXPECT_EQ(playing(), path(1));
  EXPECT_TRUE(List.Row(2).Unusable());

  // The file is back: chosen, the row is measured and plays.
  std::filesystem::copy_file(tone, path(2));
  Focus(2);
  Form.Preview().lvSourceFileKeyPress(13);
  EXPECT_EQ(playing(), path(2));
  EXPECT_FALSE(List.Row(2).Unusable());
  EXPECT_EQ(Cell(2, 2), "00:30");

  // A file gone while listed is greyed when play comes to it, and passed over.
  Form.miStop1Click();
  std::filesystem::remove(path(3));
  Focus(3);
  Form.miPlay1Click();
  EXPECT_TRUE(List.Row(3).Unusable());
  EXPECT_EQ(FocusedRow(), 1);
  EXPECT_EQ(playing(), path(1));
  ASSERT_EQ(Messages.Messages.size(), choices.size());

  // Nothing can play: the focused row says why.
  Form.miStop1Click();
  Form.FileList().ClearList();
  Form.FileList().AddStoredFiles({path(4), path(5)});
  Focus(1);
  Form.miPlayPauseClick();
  EXPECT_EQ(Look(), StoppedLook);
  ASSERT_EQ(Messages.Messages.size(), choices.size() + 1);
  EXPECT_EQ(Messages.Messages.back().Text, path(5) + "\r\rNot found");
}

TEST_F(PlaybackUi, PausedPlayResumesWithoutReopeningAndDoubleClickRestarts) {
  AddRows(1);
  Focus(0);
  Form.btnPlayClick();
  ASSERT_TRUE(WaitUntil([&] { return Form.Player().GetPosition() > 0.3; }));
  Form.btnPlayClick();  // pauses
  const double paused = Form.Player().GetPosition();
  Form.btnPlayClick();  // resumes where it stood
  EXPECT_GE(Form.Player().GetPosition(), paused);
  ASSERT_TRUE(WaitUntil([&] { return Form.Player().GetPosition() > paused + 0.1; }));

  Form.Preview().lvSourceFileDblClick();  // on the playing row: from the beginning
  EXPECT_LT(Form.Player().GetPosition(), 0.2);
  EXPECT_EQ(Look(), PlayingLook);
}

TEST_F(PlaybackUi, RewindAndForwardMoveByThePageStep) {
  AddRows(1, 7.0);
  Focus(0);
  Form.miPlay1Click();
  Form.miPause1Click();
  auto& slider = Control<QSlider>("trackbarPosition");
  EXPECT_EQ(slider.maximum(), 7);
  slider.setValue(3);
  Form.miRewind1Click();  // 3 - 5 is held at 0
  EXPECT_EQ(slider.value(), 0);
  EXPECT_NEAR(Form.Player().GetPosition(), 0.0, 0.001);
  Form.miForward1Click();
  EXPECT_EQ(slider.value(), 5);
  EXPECT_NEAR(Form.Player().GetPosition(), 5.0, 0.001);
  Form.miForward1Click();  // past the end the player stays, and the slider with it
  EXPECT_EQ(slider.value(), 5);
  EXPECT_NEAR(Form.Player().GetPosition(), 5.0, 0.001);
  Form.miStop1Click();
  Form.miForward1Click();  // nothing in the stopped look
  EXPECT_EQ(slider.value(), 0);
}

TEST_F(PlaybackUi, EndOfFileMovesOnByTheRepeatMode) {
  struct Case {
    int mode;  // cbRepeat item
    int playing;
    int removeRows;  // rows removed from the end while playing
    int next;        // -1: stopped
  } cases[] = {
      {0, 1, 0, 2},  {0, 2, 0, -1},  // no repeat: the next row, none after the last
      {1, 2, 0, -1},                 // repeat section behaves alike at a file's end
      {2, 1, 0, 1},                  // repeat file: the same row again
      {3, 2, 0, 0},                  // repeat all: wraps to the first row
      {2, 2, 1, -1},                 // repeat file with the playing row removed
  };
  AddRows(3);
  for (const auto& c : cases) {
    while (List.Count() < 3) AddRows(1);
    Control<QComboBox>("cbRepeat").setCurrentIndex(c.mode);
    Focus(c.playing);
    Form.miStop1Click();
    Form.miPlay1Click();
    for (int i = 0; i < c.removeRows; ++i) {
      List.ClearSelection();
      List.SetSelected(List.Count() - 1, true);
      Form.FileList().RemoveSelected();
    }
    Form.WMPlayerEnd(Form.Player().GetFileNumber());
    if (c.next < 0) {
      EXPECT_EQ(Look(), StoppedLook) << c.mode << " " << c.playing;
    } else {
      EXPECT_EQ(FocusedRow(), c.next) << c.mode << " " << c.playing;
      EXPECT_EQ(List.SelectedRows().size(), 1u);
      EXPECT_EQ(Look(), PlayingLook);
      EXPECT_LT(Form.Player().GetPosition(), 0.2);  // from its beginning
    }
  }
}

TEST_F(PlaybackUi, EndsOvertakenByALaterCommandAreDropped) {
  AddRows(3);
  Focus(0);
  Form.miPlay1Click();
  const uint32_t firstFile = Form.Player().GetFileNumber();
  const uint32_t firstSection = Form.Player().GetSectionNumber();
  Focus(1);
  Form.Preview().lvSourceFileDblClick();  // the user starts another file
  ASSERT_EQ(Look(), PlayingLook);
  // The first file's end and a section end, both queued before that, arrive now.
  Form.WMPlayerEnd(firstFile);
  Form.WMSectionEnd(firstSection);
  EXPECT_EQ(FocusedRow(), 1);
  EXPECT_EQ(Look(), PlayingLook);
  EXPECT_TRUE(Form.Player().IsPlaying());
  EXPECT_EQ(Form.Player().GetFileName(), List.Row(1).Path);
}

TEST_F(PlaybackUi, TheEndOfARealFileReachesTheWindowAndPlaysTheNextRow) {
  AddRows(2, 0.3);
  Focus(0);
  Form.miPlay1Click();
  ASSERT_TRUE(WaitUntil([&] { return FocusedRow() == 1 && Form.Player().IsPlaying(); }));
  ASSERT_TRUE(WaitUntil([&] { return Look() == StoppedLook; }));
}

TEST_F(PlaybackUi, SectionPausesAtItsEndAndLoopsUnderRepeatSection) {
  AddRows(1, 3.0);
  Focus(0);
  Form.miPlay1Click();
  Control<QLineEdit>("edtBegin").setText("00:01");
  Control<QLineEdit>("edtEnd").setText("00:02");
  Form.btnPlaySectionClick();
  EXPECT_EQ(Look(), SectionLook);
  ASSERT_TRUE(WaitUntil([&] { return Look() == PausedLook; }));
  EXPECT_NEAR(Form.Player().GetPosition(), 2.0, 0.02);
  EXPECT_EQ(Control<QLabel>("lbPlayTimeCurrent").text(), "00:02");

  Control<QComboBox>("cbRepeat").setCurrentIndex(1);
  Form.btnPlaySectionClick();
  ASSERT_TRUE(WaitUntil([&] { return Form.Player().GetPosition() > 1.9; }));
  // Past the end it starts again at the begin and keeps the section look.
  ASSERT_TRUE(WaitUntil([&] { return Form.Player().GetPosition() < 1.5; }));
  EXPECT_EQ(Look(), SectionLook);
  EXPECT_TRUE(Form.Player().IsPlayingSection());
  Form.btnPlaySectionClick();  // pauses
  EXPECT_EQ(Look(), PausedLook);
}

TEST_F(PlaybackUi, SetBeginTakesThePositionInTheFilesFormat) {
  AddRows(1, 2.0);
  const std::string longFile =
      MakeFixture("silence-3601s.flac",
                  {"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "3601", "-c:a", "flac"});
  Form.FileList().AddFile(QString::fromStdString(longFile), false);
  for (int row : {0, 1}) {
    Focus(row);
    Form.miStop1Click();
    Form.miPlay1Click();
    // Seek as the user does: move the thumb and let go.
    Control<QSlider>("trackbarPosition").setValue(row == 1 ? 83 : 0);
    Form.trackbarPositionMouseUp();
    const double target = row == 1 ? 83.7 : 0.7;
    ASSERT_TRUE(WaitUntil([&] { return Form.Player().GetPosition() >= target; }));
    Form.btnSetBeginClick();
  }
  // The last press was in the long file, which gave the fields the long mask.
  EXPECT_EQ(Control<QLineEdit>("edtBegin").displayText(), "00:01:23");
  EXPECT_EQ(Control<QLineEdit>("edtEnd").inputMask(), "99:99:99;0");
  EXPECT_EQ(Form.Preview().GetSectionBeginSeconds(), 83);
}

TEST_F(PlaybackUi, DraggingTheThumbHoldsTheRefreshAndSeeksOnRelease) {
  AddRows(1, 4.0);
  Focus(0);
  Form.miPlay1Click();
  auto& slider = Control<QSlider>("trackbarPosition");
  auto& timer = *Form.findChild<QTimer*>("Timer1");
  const QPoint middle = slider.rect().center();
  QTest::mousePress(&slider, Qt::RightButton, {}, middle);
  QTest::mouseRelease(&slider, Qt::RightButton, {}, middle);
  EXPECT_TRUE(timer.isActive());  // other buttons neither hold the refresh nor seek

  QTest::mousePress(&slider, Qt::LeftButton, {}, middle);
  EXPECT_FALSE(timer.isActive());
  slider.setValue(3);
  EXPECT_EQ(Control<QLabel>("lbPlayTimeCurrent").text(), "00:03");  // the time follows
  EXPECT_LT(Form.Player().GetPosition(), 1.0);                      // the player does not yet
  QTest::mouseRelease(&slider, Qt::LeftButton, {}, middle);
  EXPECT_TRUE(timer.isActive());
  EXPECT_NEAR(Form.Player().GetPosition(), slider.value(), 0.05);
}

TEST_F(PlaybackUi, SetBeginInAShortFileWritesMinutesAndSeconds) {
  AddRows(1, 2.0);
  Focus(0);
  Form.miPlay1Click();
  Form.miPause1Click();
  auto& slider = Control<QSlider>("trackbarPosition");
  slider.setValue(1);
  Form.btnSetEndClick();  // paused: from the slider
  EXPECT_EQ(Control<QLineEdit>("edtEnd").displayText(), "00:01");
  Form.miStop1Click();
  Control<QLineEdit>("edtEnd").setText("05:00");
  Form.btnSetEndClick();  // stopped: nothing
  EXPECT_EQ(Control<QLineEdit>("edtEnd").displayText(), "05:00");
}

TEST_F(PlaybackUi, SliderLabelsAndTheTempoMenu) {
  auto& tempo = Control<QSlider>("trackbarTempo");
  auto& pitch = Control<QSlider>("trackbarPitch");
  auto& tempoLabel = Control<QLabel>("lbTempo");
  auto& pitchLabel = Control<QLabel>("lbPitch");
  tempo.setValue(48);
  Form.miIncrease1Click();
  EXPECT_EQ(tempo.value(), 50);
  EXPECT_EQ(tempoLabel.text(), "+50%");
  Form.miIncrease1Click();  // held at the end
  EXPECT_EQ(tempo.value(), 50);
  tempo.setValue(-47);
  Form.miDecrease1Click();
  EXPECT_EQ(tempoLabel.text(), "-50%");
  Form.miReset1Click();
  EXPECT_EQ(tempoLabel.text(), "+0%");
  for (auto [value, text] :
       {std::pair{-10, "-10 semitones"}, {0, "+0 semitones"}, {10, "+10 semitones"}}) {
    pitch.setValue(value == 0 ? 1 : 0);
    pitch.setValue(value);
    EXPECT_EQ(pitchLabel.text(), text);
  }
  Form.SpeedButton2Click();
  EXPECT_EQ(pitch.value(), 0);
}

// The fine tuning belongs to the pitch: the pitch's reset button takes both back to 0,
// whichever of them is set.
TEST_F(PlaybackUi, ThePitchResetButtonAlsoResetsTheFineTuning) {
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
  Form.miReset1Click();
  EXPECT_EQ(fine.value(), -20);
}

TEST_F(PlaybackUi, ATempoSetBeforeAnyFileReachesTheNextFile) {
  AddRows(1, 2.0);
  Control<QSlider>("trackbarTempo").setValue(50);
  Focus(0);
  Form.miPlay1Click();
  ASSERT_TRUE(WaitUntil([&] { return Form.Player().GetPlayedTime() >= 0.5; }, 30000));
  Form.miPause1Click();
  // Paused, both stand still once a block under way has been written.
  double position = -2, played = -2;
  ASSERT_TRUE(WaitUntil([&] {
    const double p = Form.Player().GetPosition(), t = Form.Player().GetPlayedTime();
    const bool still = p == position && t == played;
    position = p;
    played = t;
    return still;
  }));
  // About one and a half seconds of the file for every second heard.
  EXPECT_NEAR(position / played, 1.5, 0.1);
}

}  // namespace
