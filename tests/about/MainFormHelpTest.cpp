// F1 in the main window, run from a folder that holds no manual.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <QUrl>
#include <vector>

#include "app/ApplicationWindows.h"
#include "app/MainForm.h"
#include "support/RecordingMessageSink.h"
#include "util/ui/OpenUrl.h"

namespace {

TEST(MainFormHelp, F1WithoutTheManualShowsTheFailureBox) {
  TRecordingMessageSink messages;
  std::vector<QUrl> opened;
  const TUrlOpener previous = SetUrlOpener([&opened](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  TApplicationWindows windows;
  TMainForm& form = windows.MainForm();
  form.show();
  QApplication::setActiveWindow(&form);
  // Key events reach only the active window, so the test waits up to 30 s for activation before
  // pressing F1.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form, 30000));

  // F1 and the menu command below each try to open the manual, which is why two identical messages
  // are expected and no URL is opened.
  QTest::keyClick(&form, Qt::Key_F1);
  form.findChild<QAction*>("miOnlineManual1")->trigger();

  // The path expected in the messages is next to the test program, the folder that holds no
  // manual.
  const std::string path = QCoreApplication::applicationDirPath().toStdString() + "/lorvane.html";
  ASSERT_EQ(messages.Messages.size(), 2u);
  for (const TMessage& message : messages.Messages) {
    EXPECT_EQ(message.Caption, "Lorvane");
    EXPECT_EQ(message.Text, "Open \"" + path + "\" failed.");
  }
  EXPECT_TRUE(opened.empty());
  SetUrlOpener(previous);
}

}  // namespace
