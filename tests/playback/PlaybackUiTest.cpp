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
#include <QStatusBar>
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
#include "util/TimeText.h"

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
// Stopped, the section's fields, its play and the repeat mode still work.
constexpr const char* StoppedLook = "-P---E Play Section";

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
  // The last press was in the long file, which gave the fields its format: hours and
  // hundredths, the End converted alike.
  const QString begin = Control<QLineEdit>("edtBegin").displayText();
  EXPECT_TRUE(begin.startsWith("0:01:23.") || begin.startsWith("0:01:24.")) << begin.toStdString();
  EXPECT_EQ(begin.size(), 10);
  const auto ms = SectionTextToMs(begin.toStdString());
  ASSERT_TRUE(ms);
  EXPECT_GE(*ms, 83700);
  EXPECT_EQ(Control<QLineEdit>("edtEnd").displayText(), "0:00:00.00");
  EXPECT_EQ(Preview.GetSectionBeginSeconds(), *ms / 1000);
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
  EXPECT_EQ(Control<QLineEdit>("edtEnd").displayText(), "00:01.00");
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
  const auto span = [&] { return std::to_string(std::lround(view.ViewSeconds() * 10)); };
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
      {"btnSetBegin", Paused, click("btnSetBegin"), fields, "00:04.00-00:06.00"},
      {"btnSetEnd", Paused, click("btnSetEnd"), fields, "00:02.00-00:04.00"},
      {"miSetBegin", Paused, trigger("miSetBegin"), fields, "00:04.00-00:06.00"},
      {"miSetEnd", Paused, trigger("miSetEnd"), fields, "00:02.00-00:04.00"},
      {"edtBegin", Paused, [&] { Control<QLineEdit>("edtBegin").setText("00:03"); },
       [&] { return std::to_string(std::lround(view.SectionBegin())); }, "3"},
      {"edtEnd", Paused, [&] { Control<QLineEdit>("edtEnd").setText("00:08"); },
       [&] { return std::to_string(std::lround(view.SectionEnd())); }, "8"},
      {"the waveform's seek", Paused, [&] { emit view.SeekRequested(7.0); }, position, "7"},
      {"the waveform's section", Paused, [&] { emit view.SectionSelected(1.0, 5.0); }, fields,
       "00:01.00-00:05.00"},
      {"the waveform's section play", Paused, [&] { emit view.PlaySectionRequested(); }, look,
       SectionLook},
      {"miZoomIn", Paused, trigger("miZoomIn"), span, "50"},
      {"miZoomOut", Paused,
       [&] {
         view.ZoomTo(0, 2);
         Control<QAction>("miZoomOut").trigger();
       },
       span, "40"},
      {"miZoomSection", Stopped, trigger("miZoomSection"), span, "48"},
      {"miZoomAll", Paused,
       [&] {
         view.ZoomTo(0, 2);
         Control<QAction>("miZoomAll").trigger();
       },
       span, "100"},
      {"the section's length", Stopped, [] {}, label("lbSectionLength"), "Length: 00:04.00"},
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.Duration() > 0; }, 30000));
    view.ZoomToWholeFile();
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

// What the fields hold and what the section is, in one line: each field's text and
// whether it is refused (red, with a tip that says why), then the section as the preview
// keeps it (none while a field is refused) and as the waveform shows it.
class SectionFields : public PlaybackUi {
 protected:
  QLineEdit& Begin() { return Control<QLineEdit>("edtBegin"); }
  QLineEdit& End() { return Control<QLineEdit>("edtEnd"); }
  static bool Red(const QLineEdit& field) {
    const QColor base = field.palette().color(QPalette::Base);
    return base.red() > base.green() + 30 && base.red() > base.blue() + 30;
  }
  std::string Describe(QLineEdit& field) {
    return field.displayText().toStdString() + (Red(field) ? " (refused)" : "");
  }
  std::string State() {
    int32_t b = -1, e = -1;
    const bool readable = Preview.SectionMs(b, e);
    auto& view = Control<TWaveformView>("waveform");
    return Describe(Begin()) + " | " + Describe(End()) + " = " +
           (readable ? std::to_string(b) + "-" + std::to_string(e) : "unreadable") + " view " +
           std::to_string(std::lround(view.SectionBegin() * 1000)) + "-" +
           std::to_string(std::lround(view.SectionEnd() * 1000));
  }
};

// A text that is no time, or a Begin after the End, is refused where it was typed: the
// section, what plays and what is stored stay as they were until the fields are valid.
TEST_F(SectionFields, TextThatIsNoTimeOrPutsBeginAfterEndIsRefusedInPlace) {
  AddRows(1, 10.0);
  Focus(0);
  const struct {
    const char* Field;
    const char* Text;
    std::string Expected;
    const char* Tip;  // the refused field's
  } cases[] = {
      {"edtBegin", "90:99", "90:99 (refused) | 00:06.00 = unreadable view 2000-6000",
       "Not a time: type minutes, seconds and hundredths, as 01:23.45"},
      {"edtEnd", "1:75.00", "00:02.00 | 1:75.00 (refused) = unreadable view 2000-6000",
       "Not a time: type minutes, seconds and hundredths, as 01:23.45"},
      {"edtEnd", "", "00:02.00 |  (refused) = unreadable view 2000-6000", nullptr},
      {"edtBegin", "00:07", "00:07 (refused) | 00:06.00 = unreadable view 2000-6000",
       "Begin must come before End (00:06.00)"},
      {"edtBegin", "00:06.00", "00:06.00 (refused) | 00:06.00 = unreadable view 2000-6000",
       "Begin must come before End (00:06.00)"},
      {"edtEnd", "00:01.99", "00:02.00 | 00:01.99 (refused) = unreadable view 2000-6000",
       "End must come after Begin (00:02.00)"},
      {"edtBegin", "00:03.25", "00:03.25 | 00:06.00 = 3250-6000 view 3250-6000", nullptr},
      {"edtBegin", "0:00:01.5", "0:00:01.5 | 00:06.00 = 1500-6000 view 1500-6000", nullptr},
      {"edtEnd", "00:00", "00:02.00 | 00:00 = 2000-0 view 0-0", nullptr},  // no section
      {"edtBegin", " 00:04.123 ", " 00:04.123  | 00:06.00 = 4123-6000 view 4123-6000", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Field) + " " + c.Text);
    Preview.SetSectionSeconds(2, 6);
    ASSERT_EQ(State(), "00:02.00 | 00:06.00 = 2000-6000 view 2000-6000");
    auto& field = Control<QLineEdit>(c.Field);
    field.setText(c.Text);
    EXPECT_EQ(State(), c.Expected);
    if (c.Tip) {
      EXPECT_EQ(field.toolTip().toStdString(), c.Tip);
    }
    if (!Red(field)) {
      EXPECT_EQ(field.toolTip(), field.objectName() == "edtBegin" ? "Begin time" : "End time");
    } else {
      // The settings file gets the section as it stands, never the refused text.
      EXPECT_EQ(Preview.GetSectionBeginSeconds(), 2);
      EXPECT_EQ(Preview.GetSectionEndSeconds(), 6);
      EXPECT_EQ(Control<QStatusBar>("StatusBar1").currentMessage(), field.toolTip());
    }
  }
  EXPECT_TRUE(Messages.Messages.empty());

  // A refused field plays nothing: it says what is wrong.
  Preview.SetSectionSeconds(2, 6);
  Begin().setText("90:99");
  Preview.btnPlaySectionClick();
  EXPECT_EQ(Look(), StoppedLook);
  ASSERT_EQ(Messages.Messages.size(), 1u);
  EXPECT_EQ(Messages.Messages[0].Caption, "Invalid time");
  EXPECT_EQ(Messages.Messages[0].Text, Begin().toolTip().toStdString());

  // Made valid by the other field: End moved past the Begin typed takes both.
  Begin().setText("00:07");
  End().setText("00:09.50");
  EXPECT_EQ(State(), "00:07 | 00:09.50 = 7000-9500 view 7000-9500");
  // An End that fits only a Begin that was refused is refused as well.
  Begin().setText("00:09.60");
  EXPECT_EQ(State(), "00:09.60 (refused) | 00:09.50 = unreadable view 7000-9500");
  End().setText("00:08");
  EXPECT_EQ(State(), "00:09.60 (refused) | 00:08 (refused) = unreadable view 7000-9500");
  // A key that moves the End past the Begin refused makes that Begin valid.
  Preview.MoveSectionEnd(500);
  EXPECT_EQ(State(), "00:09.60 | 00:10.00 = 9600-10000 view 9600-10000");
  // A time typed without its hundredths shows them once the field is left.
  Preview.SetSectionSeconds(2, 6);
  End().setText("00:08");
  emit End().editingFinished();
  EXPECT_EQ(State(), "00:02.00 | 00:08.00 = 2000-8000 view 2000-8000");
  // A field emptied after a time typed into it is refused as well.
  Begin().setText("00:03");
  Begin().setText("");
  EXPECT_EQ(State(), " (refused) | 00:08.00 = unreadable view 3000-8000");
}

// Set Begin and Set End are refused when they would cross the other end; they snap to a
// marker within a few pixels of the position.
TEST_F(SectionFields, SetBeginAndSetEndNeverCrossTheOtherEndAndSnapToAMarker) {
  AddRows(1, 10.0);
  Focus(0);
  Preview.miPlay1Click();
  Preview.miPause1Click();
  auto& slider = Control<QSlider>("trackbarPosition");
  auto& status = Control<QStatusBar>("StatusBar1");
  const auto at = [&](int seconds) {
    slider.setValue(seconds);
    Preview.trackbarPositionMouseUp();
  };
  Preview.SetSectionSeconds(2, 6);
  at(8);
  Preview.btnSetBeginClick();
  EXPECT_EQ(State(), "00:02.00 | 00:06.00 = 2000-6000 view 2000-6000");
  EXPECT_EQ(status.currentMessage(), "Begin not set: it would come after End (00:06.00).");
  at(1);
  Preview.btnSetEndClick();
  EXPECT_EQ(State(), "00:02.00 | 00:06.00 = 2000-6000 view 2000-6000");
  EXPECT_EQ(status.currentMessage(), "End not set: it would come before Begin (00:02.00).");
  // With no End yet, the first Set Begin of a new section is taken.
  Preview.SetSectionSeconds(0, 0);
  at(8);
  Preview.btnSetBeginClick();
  EXPECT_EQ(State(), "00:08.00 | 00:00.00 = 8000-0 view 0-0");

  // A marker 0.04 s away (4 pixels of the 1000 the view is wide) takes the key.
  auto& view = Control<TWaveformView>("waveform");
  ASSERT_EQ(view.width(), 1000);
  ASSERT_NEAR(view.ViewSeconds(), 10, 0.01);
  view.SetMarkers({{4.04, "Chorus"}, {9.0, "Coda"}});
  Preview.SetSectionSeconds(2, 6);
  at(4);
  Preview.btnSetBeginClick();
  EXPECT_EQ(State(), "00:04.04 | 00:06.00 = 4040-6000 view 4040-6000");
  at(8);
  Preview.btnSetEndClick();
  EXPECT_EQ(State(), "00:04.04 | 00:08.00 = 4040-8000 view 4040-8000");
  EXPECT_TRUE(Messages.Messages.empty());
}

// The keys that move an end never put Begin after End: without a section, End moves on
// from Begin; with one, neither end passes the other or the file's ends.
TEST_F(SectionFields, TheMovesNeverPutBeginAfterEnd) {
  AddRows(1, 10.0);
  Focus(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return List.Row(0).Seconds > 0; }, 30000));
  const struct {
    int32_t Begin, End;
    bool MoveEnd;
    int32_t Ms;
    std::string Expected;
  } cases[] = {
      {8000, 0, true, 1000, "00:08.00 | 00:09.00 = 8000-9000 view 8000-9000"},
      {8000, 0, true, -1000, "00:08.00 | 00:00.00 = 8000-0 view 0-0"},
      {0, 0, true, -100, "00:00.00 | 00:00.00 = 0-0 view 0-0"},
      {0, 0, false, 1000, "00:01.00 | 00:00.00 = 1000-0 view 0-0"},
      {9500, 0, true, 1000, "00:09.50 | 00:10.00 = 9500-10000 view 9500-10000"},
      {2000, 6000, false, 5000, "00:05.99 | 00:06.00 = 5990-6000 view 5990-6000"},
      {2000, 6000, true, -5000, "00:02.00 | 00:02.01 = 2000-2010 view 2000-2010"},
      {2000, 6000, true, 9000, "00:02.00 | 00:10.00 = 2000-10000 view 2000-10000"},
      {2000, 6000, false, -9000, "00:00.00 | 00:06.00 = 0-6000 view 0-6000"},
      // A Begin after an End, as an old settings file may give them, comes back before it.
      {7000, 6000, false, -100, "00:05.99 | 00:06.00 = 5990-6000 view 5990-6000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Begin) + "-" + std::to_string(c.End) +
                 (c.MoveEnd ? " end " : " begin ") + std::to_string(c.Ms));
    Preview.SetSectionMs(c.Begin, c.End);
    c.MoveEnd ? Preview.MoveSectionEnd(c.Ms) : Preview.MoveSectionBegin(c.Ms);
    EXPECT_EQ(State(), c.Expected);
  }
}

// A file of an hour or more shows hours: the same time is converted as the file shown
// changes, to the millisecond the section keeps, never re-read from the other format.
TEST_F(SectionFields, TimesAreConvertedBetweenFilesUnderAndOverAnHour) {
  AddRows(1, 3.0);
  FileList.AddFile(QString::fromStdString(MakeFixture(
                       "silence-3601s.flac", {"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t",
                                              "3601", "-c:a", "flac"})),
                   false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return List.Row(1).Seconds > 0; }, 30000));
  Focus(0);
  Preview.SetSectionMs(1234, 2345);
  auto& length = Control<QLabel>("lbSectionLength");
  const std::string shortState = "00:01.23 | 00:02.35 = 1234-2345 view 1234-2345";
  const std::string longState = "0:00:01.23 | 0:00:02.35 = 1234-2345 view 1234-2345";
  EXPECT_EQ(State(), shortState);
  EXPECT_EQ(length.text(), "Length: 00:01.11");
  // Stopped, the focused row says the format; open, the file does. Back and forth, twice.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Focus(1);
    EXPECT_EQ(State(), longState);
    Focus(0);
    EXPECT_EQ(State(), shortState);
    Focus(1);
    Preview.miPlay1Click();
    Preview.miPause1Click();
    EXPECT_EQ(State(), longState);
    Preview.miStop1Click();
    Focus(0);
    Preview.miPlay1Click();
    EXPECT_EQ(State(), shortState);
    Preview.miStop1Click();
  }
  // A refused text stays as typed; the other field is converted.
  End().setText("2:99");
  Focus(1);
  EXPECT_EQ(State(), "0:00:01.23 | 2:99 (refused) = unreadable view 1234-2345");
  // Past the hour, the long file's section and its length show their hours.
  Preview.SetSectionMs(59 * 60000, 3600000 + 61500);
  EXPECT_EQ(State(), "0:59:00.00 | 1:01:01.50 = 3540000-3661500 view 3540000-3661500");
  EXPECT_EQ(length.text(), "Length: 02:01.50");
  Preview.SetSectionMs(0, 3600000);
  EXPECT_EQ(length.text(), "Length: 1:00:00.00");
  EXPECT_TRUE(Messages.Messages.empty());
}

}  // namespace
