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
  TProgressForm Form;
  QProgressBar* FileBar = Form.findChild<QProgressBar*>("ProgressCurrentFile");
  QProgressBar* TotalBar = Form.findChild<QProgressBar*>("ProgressTotal");
  QLabel* Time = Form.findChild<QLabel*>("lbTime");
  QLabel* File = Form.findChild<QLabel*>("lbCurrentFile");
};

TEST_F(ProgressFormTest, ShowsBarsAndTimes) {
  EXPECT_EQ(Form.windowTitle(), "Converting");
  EXPECT_EQ(Form.size(), QSize(564, 134));
  Form.StartRun(4000);
  const auto now = std::chrono::system_clock::now();
  Form.UpdateDisplay(Snapshot({{0, 0, "/music/a b.flac", 1000, 2000}}, 1000), now + 65s);
  EXPECT_EQ(File->text(), "/music/a b.flac");
  EXPECT_EQ(FileBar->value(), 50);
  EXPECT_EQ(TotalBar->value(), 25);
  EXPECT_EQ(Time->text(), "Time elapsed: 01:05, estimated: 03:15");

  // A new file restarts its own bar; more than expected shows full bars.
  Form.UpdateDisplay(Snapshot({{0, 1, "/music/c.wav", 0, 1000}}, 1000), now + 66s);
  EXPECT_EQ(File->text(), "/music/c.wav");
  EXPECT_EQ(FileBar->value(), 0);
  Form.UpdateDisplay(Snapshot({{0, 1, "/music/c.wav", 4000, 1000}}, 5000), now + 3725s);
  EXPECT_EQ(FileBar->value(), 100);
  EXPECT_EQ(TotalBar->value(), 100);
  EXPECT_EQ(Time->text(), "Time elapsed: 01:02:05, estimated: 00:00");

  // A new run clears everything; a total of 0 leaves the total bar alone.
  Form.StartRun(0);
  EXPECT_EQ(File->text(), "");
  EXPECT_EQ(FileBar->value(), 0);
  EXPECT_EQ(Time->text(), "Time elapsed: 00:00, estimated: 00:00");
  Form.UpdateDisplay(Snapshot({{0, 0, "/x.wav", 50, 100}}, 50), std::chrono::system_clock::now());
  EXPECT_EQ(TotalBar->value(), 0);
  EXPECT_EQ(FileBar->value(), 50);
  EXPECT_EQ(Time->text(), "Time elapsed: 00:00, estimated: 00:00");
}

// Several files at once: a row for each, by worker, an idle worker's row empty; the window
// grows with the rows and is as it was with one again.
TEST_F(ProgressFormTest, ARowForEachFileConvertedAtOnce) {
  Form.StartRun(3000, 3);
  EXPECT_EQ(Form.FileRows(), 3);
  EXPECT_GT(Form.height(), 134 + 2 * 18);
  EXPECT_EQ(Form.width(), 564);
  auto* name2 = Form.findChild<QLabel*>("lbCurrentFile2");
  auto* name3 = Form.findChild<QLabel*>("lbCurrentFile3");
  auto* bar2 = Form.findChild<QProgressBar*>("ProgressCurrentFile2");
  auto* bar3 = Form.findChild<QProgressBar*>("ProgressCurrentFile3");
  ASSERT_TRUE(name2 && name3 && bar2 && bar3);

  Form.UpdateDisplay(
      Snapshot({{0, 0, "/m/a.flac", 250, 1000}, {2, 2, "/m/c.mp3", 750, 1000}}, 1500),
      std::chrono::system_clock::now());
  EXPECT_EQ(File->text(), "/m/a.flac");
  EXPECT_EQ(FileBar->value(), 25);
  EXPECT_EQ(name2->text(), "");
  EXPECT_EQ(bar2->value(), 0);
  EXPECT_EQ(name3->text(), "/m/c.mp3");
  EXPECT_EQ(bar3->value(), 75);
  EXPECT_EQ(TotalBar->value(), 50);

  Form.StartRun(100);
  EXPECT_EQ(Form.FileRows(), 1);
  EXPECT_EQ(Form.size(), QSize(564, 134));
  EXPECT_EQ(Form.findChild<QLabel*>("lbCurrentFile2"), nullptr);
}

// A path longer than the window gives way in its middle: the file name stays in sight,
// and the whole path is still the label's text and tooltip.
TEST_F(ProgressFormTest, ALongPathKeepsItsFileNameInSight) {
  const QString path = "/home/someone/" + QString("very long folder name/").repeated(12) +
                       "the tune to practise.flac";
  Form.StartRun(1000);
  Form.show();
  Form.UpdateDisplay(Snapshot({{0, 0, path.toStdString(), 0, 1000}}, 0),
                     std::chrono::system_clock::now());
  auto* label = Form.findChild<TElidedLabel*>("lbCurrentFile");
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), path);
  EXPECT_EQ(label->toolTip(), path);
  const QString shown = label->ShownText();
  EXPECT_LT(shown.size(), path.size());
  EXPECT_TRUE(shown.startsWith("/home/")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("/the tune to practise.flac")) << shown.toStdString();
  EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
  Form.hide();
}

TEST_F(ProgressFormTest, TimerRunsWhileShownAndStopKeepsTheWindowOpen) {
  auto* timer = Form.findChild<QTimer*>("Timer1");
  EXPECT_FALSE(timer->isActive());
  Form.StartRun(100);
  Form.SetProgressSource([] { return Snapshot({{0, 0, "/x.wav", 30, 100}}, 30); });
  Form.show();
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 500);
  QTRY_COMPARE_WITH_TIMEOUT(TotalBar->value(), 30, 2000);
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
