#include "conversion/ui/ProgressForm.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "util/ui/ElidedLabel.h"

namespace {

using namespace std::chrono_literals;

// What a run's workers are doing: files as {worker, index, source, done, expected}.
TQueueSnapshot Snapshot(std::vector<TQueueSnapshot::TRunningFile> running, int64_t doneBytes) {
  TQueueSnapshot snapshot;
  snapshot.Running = std::move(running);
  snapshot.DoneBytes = doneBytes;
  return snapshot;
}

struct ProgressFormTest : testing::Test {
  // The window is fed the times of its clock; the tests give them and never read the
  // clock, so a busy machine changes nothing shown.
  static constexpr std::chrono::steady_clock::time_point T0{std::chrono::hours(1)};

  TProgressForm Form;
  QProgressBar* FileBar = Form.findChild<QProgressBar*>("ProgressCurrentFile");
  QProgressBar* TotalBar = Form.findChild<QProgressBar*>("ProgressTotal");
  QLabel* Time = Form.findChild<QLabel*>("lbTime");
  QLabel* File = Form.findChild<QLabel*>("lbCurrentFile");
};

TEST_F(ProgressFormTest, ShowsBarsAndTimes) {
  EXPECT_EQ(Form.windowTitle(), "Converting");
  EXPECT_EQ(Form.size(), QSize(564, 134));
  Form.StartRun(4000, 1, T0);
  Form.UpdateDisplay(Snapshot({{0, 0, "/music/a b.flac", 1000, 2000}}, 1000), T0 + 65s);
  EXPECT_EQ(File->text(), "/music/a b.flac");
  EXPECT_EQ(FileBar->value(), 50);
  EXPECT_EQ(TotalBar->value(), 25);
  EXPECT_EQ(Time->text(), "Time elapsed: 01:05, estimated: 03:15");

  // A new file restarts its own bar; more than expected shows full bars.
  Form.UpdateDisplay(Snapshot({{0, 1, "/music/c.wav", 0, 1000}}, 1000), T0 + 66s);
  EXPECT_EQ(File->text(), "/music/c.wav");
  EXPECT_EQ(FileBar->value(), 0);
  Form.UpdateDisplay(Snapshot({{0, 1, "/music/c.wav", 4000, 1000}}, 5000), T0 + 3725s);
  EXPECT_EQ(FileBar->value(), 100);
  EXPECT_EQ(TotalBar->value(), 100);
  EXPECT_EQ(Time->text(), "Time elapsed: 01:02:05, estimated: 00:00");

  // A new run clears everything; a total of 0 leaves the total bar alone.
  Form.StartRun(0, 1, T0 + 4000s);
  EXPECT_EQ(File->text(), "");
  EXPECT_EQ(FileBar->value(), 0);
  EXPECT_EQ(Time->text(), "Time elapsed: 00:00, estimated: 00:00");
  Form.UpdateDisplay(Snapshot({{0, 0, "/x.wav", 50, 100}}, 50), T0 + 4000s);
  EXPECT_EQ(TotalBar->value(), 0);
  EXPECT_EQ(FileBar->value(), 50);
  EXPECT_EQ(Time->text(), "Time elapsed: 00:00, estimated: 00:00");
}

// Several files at once: a row for each file converting, in the list's order whichever
// worker has it, and no row for an idle worker; the total bar says which file of how many
// the run has reached. The window grows and shrinks with the rows, and is as it was with
// one again.
TEST_F(ProgressFormTest, ARowForEachFileConvertingInListOrder) {
  Form.StartRun(5000, 3, T0);
  auto* name2 = Form.findChild<QLabel*>("lbCurrentFile2");
  auto* name3 = Form.findChild<QLabel*>("lbCurrentFile3");
  auto* bar2 = Form.findChild<QProgressBar*>("ProgressCurrentFile2");
  auto* bar3 = Form.findChild<QProgressBar*>("ProgressCurrentFile3");
  ASSERT_TRUE(name2 && name3 && bar2 && bar3);
  const auto shownRows = [&] {
    std::vector<QString> rows;
    for (QLabel* name : {File, name2, name3})
      if (name->isVisibleTo(&Form)) rows.push_back(name->text());
    return rows;
  };
  // Nothing converts yet: one empty row, as with one file at a time.
  EXPECT_EQ(Form.FileRows(), 1);
  EXPECT_EQ(Form.size(), QSize(564, 134));
  EXPECT_EQ(shownRows(), std::vector<QString>{""});
  EXPECT_FALSE(bar2->isVisibleTo(&Form));

  // Two files on workers 2 and 0, one file ended: two rows, the list's first on top.
  TQueueSnapshot snapshot =
      Snapshot({{2, 3, "/m/d.mp3", 750, 1000}, {0, 1, "/m/b.flac", 250, 1000}}, 1500);
  snapshot.FilesEnded = 1;
  snapshot.FilesToConvert = 5;
  Form.UpdateDisplay(snapshot, T0);
  EXPECT_EQ(shownRows(), (std::vector<QString>{"/m/b.flac", "/m/d.mp3"}));
  EXPECT_EQ(Form.FileRows(), 2);
  EXPECT_EQ(FileBar->value(), 25);
  EXPECT_EQ(bar2->value(), 75);
  EXPECT_FALSE(bar3->isVisibleTo(&Form));
  EXPECT_GT(Form.height(), 134 + 18);
  EXPECT_EQ(Form.width(), 564);
  EXPECT_EQ(TotalBar->value(), 30);
  EXPECT_EQ(TotalBar->text(), "File 3 of 5");

  // The first one has ended and a fifth started: the rows move up, each with its own bar.
  snapshot = Snapshot(
      {{2, 3, "/m/d.mp3", 900, 1000}, {0, 4, "/m/e.wav", 0, 0}, {1, 2, "/m/c.ogg", 500, 1000}},
      3000);
  snapshot.FilesEnded = 2;
  snapshot.FilesToConvert = 5;
  Form.UpdateDisplay(snapshot, T0);
  EXPECT_EQ(shownRows(), (std::vector<QString>{"/m/c.ogg", "/m/d.mp3", "/m/e.wav"}));
  EXPECT_EQ(FileBar->value(), 50);
  EXPECT_EQ(bar2->value(), 90);
  EXPECT_EQ(bar3->value(), 0);
  EXPECT_EQ(TotalBar->text(), "File 5 of 5");

  // The last file alone: one row and the window's own size again.
  snapshot = Snapshot({{0, 4, "/m/e.wav", 100, 1000}}, 4100);
  snapshot.FilesEnded = 4;
  snapshot.FilesToConvert = 5;
  Form.UpdateDisplay(snapshot, T0);
  EXPECT_EQ(shownRows(), std::vector<QString>{"/m/e.wav"});
  EXPECT_EQ(Form.size(), QSize(564, 134));
  EXPECT_EQ(TotalBar->text(), "File 5 of 5");

  Form.StartRun(100, 1, T0);
  EXPECT_EQ(Form.FileRows(), 1);
  EXPECT_EQ(Form.size(), QSize(564, 134));
  EXPECT_EQ(Form.findChild<QLabel*>("lbCurrentFile2"), nullptr);
  EXPECT_FALSE(TotalBar->isTextVisible());
}

// A path longer than the window gives way in its middle: the file name stays in sight,
// and the whole path is still the label's text and tooltip.
TEST_F(ProgressFormTest, ALongPathKeepsItsFileNameInSight) {
  const QString path =
      "/music/" + QString("very long folder name/").repeated(12) + "the tune to practise.flac";
  Form.StartRun(1000, 1, T0);
  Form.show();
  Form.UpdateDisplay(Snapshot({{0, 0, path.toStdString(), 0, 1000}}, 0), T0);
  auto* label = Form.findChild<TElidedLabel*>("lbCurrentFile");
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), path);
  EXPECT_EQ(label->toolTip(), path);
  const QString shown = label->ShownText();
  EXPECT_LT(shown.size(), path.size());
  EXPECT_TRUE(shown.startsWith("/music/")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("/the tune to practise.flac")) << shown.toStdString();
  EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
  Form.hide();
}

TEST_F(ProgressFormTest, TimerRunsWhileShownAndStopKeepsTheWindowOpen) {
  auto* timer = Form.findChild<QTimer*>("Timer1");
  EXPECT_FALSE(timer->isActive());
  // The timer's display reads the clock itself: nothing here depends on what it reads.
  Form.StartRun(100);
  Form.SetProgressSource([] { return Snapshot({{0, 0, "/x.wav", 30, 100}}, 30); });
  Form.show();
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 500);
  QTRY_COMPARE_WITH_TIMEOUT(TotalBar->value(), 30, 60000);
  EXPECT_EQ(File->text(), "/x.wav");

  QSignalSpy stop(&Form, &TProgressForm::StopRequested);
  QTest::mouseClick(Form.findChild<QPushButton*>("Button1"), Qt::LeftButton);
  EXPECT_EQ(stop.count(), 1);
  QTest::keyClick(&Form, Qt::Key_Escape);
  Form.close();
  EXPECT_TRUE(Form.isVisible());

  Form.hide();
  EXPECT_FALSE(timer->isActive());
}

}  // namespace
