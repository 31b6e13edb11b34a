// The preview's controller without the window: the transport's looks, the commands, the
// end of a file by the repeat mode, sections, seeking and the tempo and pitch controls,
// played on the render seam.
#include <gtest/gtest.h>

#include <QAbstractButton>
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
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "audio/AudioStream.h"
#include "audio/Player.h"
#include "playback/PreviewFixture.h"
#include "playback/ui/WaveformView.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"
#include "util/Messages.h"

namespace {

class PlaybackUi : public TPreviewTest {
 protected:
  // Rows of short files of their own.
  void AddRows(int count, double seconds = 2.0) {
    const std::string source = ToneFixture("tone-" + std::to_string(seconds) + "s.wav", seconds);
    for (int i = 0; i < count; ++i) {
      const std::string path = Dir / ("row" + std::to_string(i) + ".wav");
      std::filesystem::copy_file(source, path);
      FileList.AddFile(QString::fromStdString(path), false);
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

  Preview.miPlay1Click();
  EXPECT_EQ(FocusedRow(), 0);
  EXPECT_TRUE(List.IsSelected(0));
  EXPECT_EQ(Look(), PlayingLook);
  EXPECT_TRUE(Player.IsPlaying());

  Preview.miPause1Click();
  EXPECT_EQ(Look(), PausedLook);
  Preview.btnPlaySectionClick();  // 00:00 to 00:00: refused, the look stays
  EXPECT_EQ(Look(), PausedLook);
  Control<QLineEdit>("edtEnd").setText("00:01");
  Preview.btnPlaySectionClick();
  EXPECT_EQ(Look(), SectionLook);
  Preview.miStop1Click();
  EXPECT_EQ(Look(), StoppedLook);
  EXPECT_FALSE(Player.IsActive());
  ASSERT_EQ(Messages.Messages.size(), 1u);
  EXPECT_EQ(Messages.Messages[0].Caption, "No selection");
  EXPECT_EQ(Messages.Messages[0].Text, "Begin time should less than End time.");
}

TEST_F(PlaybackUi, AFileThatCannotBeOpenedStopsWithTheOpenersMessage) {
  AddRows(2);
  Focus(0);
  Preview.miPlay1Click();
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
  Preview.miPlay1Click();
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
  FileList.AddStoredFiles({path(0), path(1), path(2), path(3)});
  ASSERT_EQ(List.Count(), 4);
  const auto playing = [&] { return Player.IsPlaying() ? Player.GetFileName() : ""; };

  // Space on a row not found plays the next that can play.
  Focus(0);
  Control<QAction>("miPlayPause").trigger();
  EXPECT_EQ(FocusedRow(), 1);
  EXPECT_EQ(List.SelectedRows().size(), 1u);
  EXPECT_EQ(playing(), path(1));
  // Its end passes over row 2; after the last row it stops.
  Preview.WMPlayerEnd(Player.GetFileNumber());
  EXPECT_EQ(FocusedRow(), 3);
  EXPECT_EQ(playing(), path(3));
  Preview.WMPlayerEnd(Player.GetFileNumber());
  EXPECT_EQ(Look(), StoppedLook);
  // "Repeat all" wraps over row 0 to row 1.
  Control<QComboBox>("cbRepeat").setCurrentIndex(3);
  Focus(3);
  Preview.miPlay1Click();
  Preview.WMPlayerEnd(Player.GetFileNumber());
  EXPECT_EQ(FocusedRow(), 1);
  EXPECT_EQ(playing(), path(1));
  EXPECT_TRUE(Messages.Messages.empty());

  // Chosen by Enter, a double click or the popup's Play: a box says why, row 1 plays on.
  const std::vector<std::function<void()>> choices = {
      [&] { Preview.lvSourceFileKeyPress(13); }, [&] { Preview.lvSourceFileDblClick(); },
      [&] { Control<QAction>("pmiPlay1").trigger(); }};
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
  Preview.lvSourceFileKeyPress(13);
  EXPECT_EQ(playing(), path(2));
  EXPECT_FALSE(List.Row(2).Unusable());
  EXPECT_EQ(Cell(2, 2), "00:30");

  // A file gone while listed is greyed when play comes to it, and passed over.
  Preview.miStop1Click();
  std::filesystem::remove(path(3));
  Focus(3);
  Preview.miPlay1Click();
  EXPECT_TRUE(List.Row(3).Unusable());
  EXPECT_EQ(FocusedRow(), 1);
  EXPECT_EQ(playing(), path(1));
  ASSERT_EQ(Messages.Messages.size(), choices.size());

  // Nothing can play: the focused row says why.
  Preview.miStop1Click();
  FileList.ClearList();
  FileList.AddStoredFiles({path(4), path(5)});
  Focus(1);
  Control<QAction>("miPlayPause").trigger();
  EXPECT_EQ(Look(), StoppedLook);
  ASSERT_EQ(Messages.Messages.size(), choices.size() + 1);
  EXPECT_EQ(Messages.Messages.back().Text, path(5) + "\r\rNot found");
}

TEST_F(PlaybackUi, PausedPlayResumesWithoutReopeningAndDoubleClickRestarts) {
  AddRows(1);
  Focus(0);
  Preview.btnPlayClick();
  ASSERT_TRUE(PlayUntil([&] { return Player.GetPosition() > 0.3; }));
  Preview.btnPlayClick();  // pauses
  const double paused = Player.GetPosition();
  Preview.btnPlayClick();  // resumes where it stood
  EXPECT_GE(Player.GetPosition(), paused);
  ASSERT_TRUE(PlayUntil([&] { return Player.GetPosition() > paused + 0.1; }));

  Preview.lvSourceFileDblClick();  // on the playing row: from the beginning
  EXPECT_LT(Player.GetPosition(), 0.2);
  EXPECT_EQ(Look(), PlayingLook);
}

TEST_F(PlaybackUi, RewindAndForwardMoveByThePageStep) {
  AddRows(1, 7.0);
  Focus(0);
  Preview.miPlay1Click();
  Preview.miPause1Click();
  auto& slider = Control<QSlider>("trackbarPosition");
  EXPECT_EQ(slider.maximum(), 7);
  slider.setValue(3);
  Preview.miRewind1Click();  // 3 - 5 is held at 0
  EXPECT_EQ(slider.value(), 0);
  EXPECT_NEAR(Player.GetPosition(), 0.0, 0.001);
  Preview.miForward1Click();
  EXPECT_EQ(slider.value(), 5);
  EXPECT_NEAR(Player.GetPosition(), 5.0, 0.001);
  Preview.miForward1Click();  // past the end the player stays, and the slider with it
  EXPECT_EQ(slider.value(), 5);
  EXPECT_NEAR(Player.GetPosition(), 5.0, 0.001);
  Preview.miStop1Click();
  Preview.miForward1Click();  // nothing in the stopped look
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
    Preview.miStop1Click();
    Preview.miPlay1Click();
    for (int i = 0; i < c.removeRows; ++i) {
      List.ClearSelection();
      List.SetSelected(List.Count() - 1, true);
      FileList.RemoveSelected();
    }
    Preview.WMPlayerEnd(Player.GetFileNumber());
    if (c.next < 0) {
      EXPECT_EQ(Look(), StoppedLook) << c.mode << " " << c.playing;
    } else {
      EXPECT_EQ(FocusedRow(), c.next) << c.mode << " " << c.playing;
      EXPECT_EQ(List.SelectedRows().size(), 1u);
      EXPECT_EQ(Look(), PlayingLook);
      EXPECT_LT(Player.GetPosition(), 0.2);  // from its beginning
    }
  }
}

TEST_F(PlaybackUi, EndsOvertakenByALaterCommandAreDropped) {
  AddRows(3);
  Focus(0);
  Preview.miPlay1Click();
  const uint32_t firstFile = Player.GetFileNumber();
  const uint32_t firstSection = Player.GetSectionNumber();
  Focus(1);
  Preview.lvSourceFileDblClick();  // the user starts another file
  ASSERT_EQ(Look(), PlayingLook);
  // The first file's end and a section end, both queued before that, arrive now.
  Preview.WMPlayerEnd(firstFile);
  Preview.WMSectionEnd(firstSection);
  EXPECT_EQ(FocusedRow(), 1);
  EXPECT_EQ(Look(), PlayingLook);
  EXPECT_TRUE(Player.IsPlaying());
  EXPECT_EQ(Player.GetFileName(), List.Row(1).Path);
}

TEST_F(PlaybackUi, SectionPausesAtItsEndAndLoopsUnderRepeatSection) {
  AddRows(1, 3.0);
  Focus(0);
  Preview.miPlay1Click();
  Control<QLineEdit>("edtBegin").setText("00:01");
  Control<QLineEdit>("edtEnd").setText("00:02");
  Preview.btnPlaySectionClick();
  EXPECT_EQ(Look(), SectionLook);
  ASSERT_TRUE(PlayUntil([&] { return Look() == PausedLook; }));
  EXPECT_NEAR(Player.GetPosition(), 2.0, 0.02);
  EXPECT_EQ(Control<QLabel>("lbPlayTimeCurrent").text(), "00:02");

  Control<QComboBox>("cbRepeat").setCurrentIndex(1);
  Preview.btnPlaySectionClick();
  ASSERT_TRUE(PlayUntil([&] { return Player.GetPosition() > 1.9; }));
  // Past the end it starts again at the begin and keeps the section look.
  ASSERT_TRUE(PlayUntil([&] { return Player.GetPosition() < 1.5; }));
  EXPECT_EQ(Look(), SectionLook);
  EXPECT_TRUE(Player.IsPlayingSection());
  Preview.btnPlaySectionClick();  // pauses
  EXPECT_EQ(Look(), PausedLook);
}

TEST_F(PlaybackUi,
       RepeatSectionLoopsWithoutAGapFollowsTheFieldsRestartsFromBeginAndEndsWhenTurnedOff) {
  AddRows(1, 3.0);
  Focus(0);
  int sectionEnds = 0;
  Player.OnSectionEnd = [&](TPlayer*, uint32_t section) {
    ++sectionEnds;
    QMetaObject::invokeMethod(
        &Host, [this, section] { Preview.WMSectionEnd(section); }, Qt::QueuedConnection);
  };
  Control<QComboBox>("cbRepeat").setCurrentIndex(1);
  Control<QLineEdit>("edtBegin").setText("00:01");
  Control<QLineEdit>("edtEnd").setText("00:02");
  Preview.btnPlaySectionClick();
  EXPECT_EQ(Look(), SectionLook);
  EXPECT_TRUE(Player.IsLooping());
  // Three passes: never paused at the section's end, not a frame of silence between.
  const auto heard = Output.Take(3 * 44100);
  ASSERT_EQ(heard.size(), static_cast<size_t>(3 * 44100 * 2));
  int silent = 0;
  for (size_t i = 2; i < heard.size(); i += 2)
    if (heard[i] == 0 && heard[i - 2] == 0) ++silent;
  EXPECT_EQ(silent, 0);
  EXPECT_EQ(sectionEnds, 0);
  EXPECT_TRUE(Player.IsLooping());

  // Play Section's key starts the section again from its begin, also while it loops.
  ASSERT_TRUE(PlayUntil([&] { return Player.GetPosition() > 1.5; }));
  Control<QAction>("miPlaySection").trigger();
  EXPECT_DOUBLE_EQ(Player.GetPosition(), 1.0);
  EXPECT_TRUE(Player.IsLooping());

  // The section changed while it loops: the next pass plays the new one.
  Control<QLineEdit>("edtBegin").setText("00:00");
  Control<QLineEdit>("edtEnd").setText("00:01");
  ASSERT_TRUE(PlayUntil([&] { return Player.GetPosition() < 0.9; }));
  EXPECT_TRUE(Player.IsLooping());

  // The loop's options reach the loop playing: a gap between passes.
  TLoopOptions options;
  options.GapMs = 400;
  Preview.SetLoopOptions(options);
  const auto gapped = Output.Take(2 * 44100 + 44100 / 2);
  int64_t longest = 0, run = 0;
  for (size_t i = 0; i < gapped.size(); i += 2) {
    run = gapped[i] == 0 && gapped[i + 1] == 0 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  // (the fades' outermost frames round to silence)
  EXPECT_GE(longest, 0.4 * 44100);
  EXPECT_LE(longest, 0.4 * 44100 + 8);

  // The repeat turned off: the pass heard plays to the section's end and pauses there.
  Control<QComboBox>("cbRepeat").setCurrentIndex(0);
  EXPECT_FALSE(Player.IsLooping());
  ASSERT_TRUE(PlayUntil([&] { return Look() == PausedLook; }));
  EXPECT_EQ(sectionEnds, 1);
  EXPECT_NEAR(Player.GetPosition(), 1.0, 0.001);
}

TEST_F(PlaybackUi, SetBeginTakesThePositionInTheFilesFormat) {
  AddRows(1, 2.0);
  const std::string longFile =
      MakeFixture("silence-3601s.flac",
                  {"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "3601", "-c:a", "flac"});
  FileList.AddFile(QString::fromStdString(longFile), false);
  for (int row : {0, 1}) {
    Focus(row);
    Preview.miStop1Click();
    Preview.miPlay1Click();
    // Seek as the user does: move the thumb and let go.
    Control<QSlider>("trackbarPosition").setValue(row == 1 ? 83 : 0);
    Preview.trackbarPositionMouseUp();
    const double target = row == 1 ? 83.7 : 0.7;
    ASSERT_TRUE(PlayUntil([&] { return Player.GetPosition() >= target; }));
    Preview.btnSetBeginClick();
  }
  // The last press was in the long file, which gave the fields the long mask.
  EXPECT_EQ(Control<QLineEdit>("edtBegin").displayText(), "00:01:23");
  EXPECT_EQ(Control<QLineEdit>("edtEnd").inputMask(), "99:99:99;0");
  EXPECT_EQ(Preview.GetSectionBeginSeconds(), 83);
}

TEST_F(PlaybackUi, DraggingTheThumbHoldsTheRefreshAndSeeksOnRelease) {
  AddRows(1, 4.0);
  Focus(0);
  Preview.miPlay1Click();
  auto& slider = Control<QSlider>("trackbarPosition");
  auto& timer = Control<QTimer>("Timer1");
  const QPoint middle = slider.rect().center();
  QTest::mousePress(&slider, Qt::RightButton, {}, middle);
  QTest::mouseRelease(&slider, Qt::RightButton, {}, middle);
  EXPECT_TRUE(timer.isActive());  // other buttons neither hold the refresh nor seek

  QTest::mousePress(&slider, Qt::LeftButton, {}, middle);
  EXPECT_FALSE(timer.isActive());
  slider.setValue(3);
  EXPECT_EQ(Control<QLabel>("lbPlayTimeCurrent").text(), "00:03");  // the time follows
  EXPECT_LT(Player.GetPosition(), 1.0);                             // the player does not yet
  QTest::mouseRelease(&slider, Qt::LeftButton, {}, middle);
  EXPECT_TRUE(timer.isActive());
  EXPECT_NEAR(Player.GetPosition(), slider.value(), 0.05);
}

TEST_F(PlaybackUi, SetBeginInAShortFileWritesMinutesAndSeconds) {
  AddRows(1, 2.0);
  Focus(0);
  Preview.miPlay1Click();
  Preview.miPause1Click();
  auto& slider = Control<QSlider>("trackbarPosition");
  slider.setValue(1);
  Preview.btnSetEndClick();  // paused: from the slider
  EXPECT_EQ(Control<QLineEdit>("edtEnd").displayText(), "00:01");
  Preview.miStop1Click();
  Control<QLineEdit>("edtEnd").setText("05:00");
  Preview.btnSetEndClick();  // stopped: nothing
  EXPECT_EQ(Control<QLineEdit>("edtEnd").displayText(), "05:00");
}

TEST_F(PlaybackUi, SliderLabelsAndTheTempoMenu) {
  auto& tempo = Control<QSlider>("trackbarTempo");
  auto& pitch = Control<QSlider>("trackbarPitch");
  auto& tempoLabel = Control<QLabel>("lbTempo");
  auto& pitchLabel = Control<QLabel>("lbPitch");
  tempo.setValue(48);
  Preview.miIncrease1Click();
  EXPECT_EQ(tempo.value(), 50);
  EXPECT_EQ(tempoLabel.text(), "+50%");
  Preview.miIncrease1Click();  // held at the end
  EXPECT_EQ(tempo.value(), 50);
  tempo.setValue(-47);
  Preview.miDecrease1Click();
  EXPECT_EQ(tempoLabel.text(), "-50%");
  Preview.miReset1Click();
  EXPECT_EQ(tempoLabel.text(), "+0%");
  for (auto [value, text] :
       {std::pair{-10, "-10 semitones"}, {0, "+0 semitones"}, {10, "+10 semitones"}}) {
    pitch.setValue(value == 0 ? 1 : 0);
    pitch.setValue(value);
    EXPECT_EQ(pitchLabel.text(), text);
  }
  Preview.SpeedButton2Click();
  EXPECT_EQ(pitch.value(), 0);
}

// The preview connects every control and command it is given: each one reaches its
// handler without the window.
TEST_F(PlaybackUi, EveryControlAndCommandReachesItsHandler) {
  AddRows(1, 10.0);
  auto& tempo = Control<QSlider>("trackbarTempo");
  auto& pitch = Control<QSlider>("trackbarPitch");
  auto& view = Control<TWaveformView>("waveform");
  const auto click = [this](const char* name) {
    return [this, name] { Control<QAbstractButton>(name).click(); };
  };
  const auto trigger = [this](const char* name) {
    return [this, name] { Control<QAction>(name).trigger(); };
  };
  const auto look = [this] { return Look(); };
  const auto position = [this] { return std::to_string(std::lround(Player.GetPosition())); };
  const auto fields = [this] {
    return (Control<QLineEdit>("edtBegin").displayText() + "-" +
            Control<QLineEdit>("edtEnd").displayText())
        .toStdString();
  };
  const auto steps = [&] {
    return std::to_string(tempo.value()) + " " + std::to_string(pitch.value());
  };
  const auto label = [this](const char* name) {
    return [this, name] { return Control<QLabel>(name).text().toStdString(); };
  };
  enum TStart { Stopped, Playing, Paused };  // paused at 4 s; the section is 2 to 6 s
  const struct {
    const char* Name;
    TStart Start;
    std::function<void()> Do;
    std::function<std::string()> Observe;
    std::string Expected;
  } cases[] = {
      {"btnPlay", Stopped, click("btnPlay"), look, PlayingLook},
      {"btnPause", Playing, click("btnPause"), look, PausedLook},
      {"btnStop", Paused, click("btnStop"), look, StoppedLook},
      {"miPlay1", Stopped, trigger("miPlay1"), look, PlayingLook},
      {"miPause1", Playing, trigger("miPause1"), look, PausedLook},
      {"miStop1", Paused, trigger("miStop1"), look, StoppedLook},
      {"pmiPlay1", Stopped, trigger("pmiPlay1"), look, PlayingLook},
      {"miPlayPause", Paused, trigger("miPlayPause"), look, PlayingLook},
      {"btnPlaySection", Paused, click("btnPlaySection"), look, SectionLook},
      {"miPlaySection", Paused, trigger("miPlaySection"), look, SectionLook},
      {"miRewind1", Paused, trigger("miRewind1"), position, "0"},
      {"miForward1", Paused, trigger("miForward1"), position, "9"},
      {"btnSetBegin", Paused, click("btnSetBegin"), fields, "00:04-00:06"},
      {"btnSetEnd", Paused, click("btnSetEnd"), fields, "00:02-00:04"},
      {"miSetBegin", Paused, trigger("miSetBegin"), fields, "00:04-00:06"},
      {"miSetEnd", Paused, trigger("miSetEnd"), fields, "00:02-00:04"},
      {"edtBegin", Paused, [&] { Control<QLineEdit>("edtBegin").setText("00:03"); },
       [&] { return std::to_string(std::lround(view.SectionBegin())); }, "3"},
      {"edtEnd", Paused, [&] { Control<QLineEdit>("edtEnd").setText("00:08"); },
       [&] { return std::to_string(std::lround(view.SectionEnd())); }, "8"},
      {"the waveform's seek", Paused, [&] { emit view.SeekRequested(7.0); }, position, "7"},
      {"the waveform's section", Paused, [&] { emit view.SectionSelected(1.0, 5.0); }, fields,
       "00:01-00:05"},
      {"the waveform's section play", Paused, [&] { emit view.PlaySectionRequested(); }, look,
       SectionLook},
      {"trackbarTempo", Stopped, [&] { tempo.setValue(20); }, label("lbTempo"), "+20%"},
      {"trackbarPitch", Stopped, [&] { pitch.setValue(-3); }, label("lbPitch"), "-3 semitones"},
      {"miIncrease1", Stopped, trigger("miIncrease1"), steps, "5 0"},
      {"miDecrease1", Stopped, trigger("miDecrease1"), steps, "-5 0"},
      {"miTempoUp1", Stopped, trigger("miTempoUp1"), steps, "1 0"},
      {"miTempoDown1", Stopped, trigger("miTempoDown1"), steps, "-1 0"},
      {"miPitchUp1", Stopped, trigger("miPitchUp1"), steps, "0 1"},
      {"miPitchDown1", Stopped, trigger("miPitchDown1"), steps, "0 -1"},
      {"miReset1", Stopped,
       [&] {
         tempo.setValue(7);
         Control<QAction>("miReset1").trigger();
       },
       steps, "0 0"},
      {"SpeedButton1", Stopped,
       [&] {
         tempo.setValue(7);
         Control<QToolButton>("SpeedButton1").click();
       },
       steps, "0 0"},
      {"SpeedButton2", Stopped,
       [&] {
         pitch.setValue(3);
         Control<QToolButton>("SpeedButton2").click();
       },
       steps, "0 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Preview.miStop1Click();
    tempo.setValue(0);
    pitch.setValue(0);
    Focus(0);
    if (c.Start != Stopped) Preview.miPlay1Click();
    if (c.Start == Paused) {
      Preview.miPause1Click();
      Control<QSlider>("trackbarPosition").setValue(4);
      Preview.trackbarPositionMouseUp();
    }
    Preview.SetSectionSeconds(2, 6);
    c.Do();
    EXPECT_EQ(c.Observe(), c.Expected);
  }
  EXPECT_TRUE(Messages.Messages.empty());

  // The refresh timer shows where the player is.
  Preview.miStop1Click();
  Preview.miPlay1Click();
  Output.Take(Output.Frequency() * 3 / 2);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Control<QLabel>("lbPlayTimeCurrent").text() == "00:01"; }, 30000));
}

TEST_F(PlaybackUi, ATempoSetBeforeAnyFileReachesTheNextFile) {
  AddRows(1, 2.0);
  Control<QSlider>("trackbarTempo").setValue(50);
  Focus(0);
  Preview.miPlay1Click();
  // Half a second heard, then paused: nothing more is rendered.
  const std::vector<int16_t> heard = Output.Take(Output.Frequency() / 2);
  ASSERT_EQ(heard.size(), static_cast<size_t>(Output.Frequency() / 2 * 2));
  Preview.miPause1Click();
  const double position = Player.GetPosition(), played = Player.GetPlayedTime();
  EXPECT_NEAR(played, 0.5, 0.05);
  // About one and a half seconds of the file for every second heard.
  EXPECT_NEAR(position / played, 1.5, 0.1);
}

}  // namespace
