#include "conversion/ui/ProgressForm.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

using namespace std::chrono_literals;

struct ProgressFormTest : testing::Test {
  TProgressForm Form;
  QProgressBar* FileBar = Form.findChild<QProgressBar*>("ProgressCurrentFile");
  QProgressBar* TotalBar = Form.findChild<QProgressBar*>("ProgressTotal");
  QLabel* Time = Form.findChild<QLabel*>("lbTime");
  QLabel* File = Form.findChild<QLabel*>("lbCurrentFile");
};

TEST_F(ProgressFormTest, ShowsBarsAndTimes) {
  EXPECT_EQ(Form.windowTitle(), "Converting");
  Form.StartRun(4000);
  Form.StartFile("/music/a b.flac", 2000);
  Form.AddProgress(1000);
  Form.UpdateDisplay(std::chrono::system_clock::now() + 65s);
  EXPECT_EQ(File->text(), "/music/a b.flac");
  EXPECT_EQ(FileBar->value(), 50);
  EXPECT_EQ(TotalBar->value(), 25);
  EXPECT_EQ(Time->text(), "Time elapsed: 01:05, estimated: 03:15");

  // A new file restarts its own bar only.
  Form.StartFile("/music/c.wav", 1000);
  EXPECT_EQ(FileBar->value(), 0);
  Form.AddProgress(4000);
  Form.UpdateDisplay(std::chrono::system_clock::now() + 3725s);
  EXPECT_EQ(FileBar->value(), 100);
  EXPECT_EQ(TotalBar->value(), 100);
  EXPECT_EQ(Time->text(), "Time elapsed: 01:02:05, estimated: 00:00");

  // A new run clears everything; a total of 0 leaves the total bar alone.
  Form.StartRun(0);
  EXPECT_EQ(File->text(), "");
  EXPECT_EQ(Time->text(), "Time elapsed: 00:00, estimated: 00:00");
  Form.StartFile("/x.wav", 100);
  Form.AddProgress(50);
  Form.UpdateDisplay();
  EXPECT_EQ(TotalBar->value(), 0);
  EXPECT_EQ(FileBar->value(), 50);
  EXPECT_EQ(Time->text(), "Time elapsed: 00:00, estimated: 00:00");
}

TEST_F(ProgressFormTest, TimerRunsWhileShownAndStopKeepsTheWindowOpen) {
  auto* timer = Form.findChild<QTimer*>("Timer1");
  EXPECT_FALSE(timer->isActive());
  Form.StartRun(100);
  Form.show();
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 500);
  Form.StartFile("/x.wav", 100);
  Form.AddProgress(30);
  QTRY_COMPARE_WITH_TIMEOUT(TotalBar->value(), 30, 2000);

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
