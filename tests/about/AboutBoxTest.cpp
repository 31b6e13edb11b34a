/*
 * Tests the about box and the help helpers with the URL opener and the message sink replaced by
 * recorders, so no browser or real message box appears. The tests check the box's labels and
 * default button, the URLs its two links produce, and that OK accepts the box. They also check
 * which addresses OpenWebPage opens and the messages OpenHelpFile shows when the manual is missing
 * or cannot be opened.
 */
#include "about/ui/AboutBox.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

#include "about/ui/HelpFile.h"
#include "about/ui/OpenWebPage.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"
#include "util/ui/OpenUrl.h"
#include "util/version.h"

namespace {

// Made by the build from the project's version.
const std::string Version = ProgramVersion;

// Records the URLs that would have been opened; installed for the life of the object.
class TRecordingOpener {
 public:
  // The lambda installed as the opener captures this and appends to Urls. `result` is what every
  // open reports back: false pretends the viewer failed to start.
  explicit TRecordingOpener(bool result = true)
      : FPrevious(SetUrlOpener([this, result](const QUrl& url) {
          Urls.push_back(url);
          return result;
        })) {}
  // Restores the opener that SetUrlOpener returned at construction, so the recorder does not stay
  // installed into later tests.
  ~TRecordingOpener() { SetUrlOpener(FPrevious); }
  std::vector<QUrl> Urls;

 private:
  TUrlOpener FPrevious;
};

QString LabelText(const QWidget& parent, const char* name) {
  const auto* label = parent.findChild<QLabel*>(name);
  // A missing label gives a placeholder naming it, so the failed comparison shows which label is
  // absent instead of dereferencing null.
  return label ? label->text() : QString("<missing %1>").arg(name);
}

TEST(AboutBoxTest, ShowsNameVersionAndLinks) {
  TAboutBox box;
  EXPECT_EQ(box.windowTitle(), "About");
  EXPECT_EQ(LabelText(box, "lbProductName"), "Lorvane");
  EXPECT_EQ(LabelText(box, "Label1"), "Version:");
  EXPECT_EQ(LabelText(box, "lbVersion"), QString::fromStdString(Version));
  EXPECT_EQ(LabelText(box, "lbUrl"), "https://lorvane.org");
  EXPECT_EQ(LabelText(box, "lbEmail"), "support@lorvane.org");
  auto* ok = box.findChild<QPushButton*>("OKButton");
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(ok->isDefault());
}

TEST(AboutBoxTest, ClickingTheLinksOpensSiteAndMail) {
  TRecordingOpener opener;
  TAboutBox box;
  box.show();
  // The site is clicked before the mail link, which is the order Urls[0] and Urls[1] are checked
  // in.
  QTest::mouseClick(box.findChild<QLabel*>("lbUrl"), Qt::LeftButton);
  QTest::mouseClick(box.findChild<QLabel*>("lbEmail"), Qt::LeftButton);
  ASSERT_EQ(opener.Urls.size(), 2u);
  EXPECT_EQ(opener.Urls[0].toString().toStdString(),
            "https://lorvane.org?ver=" + Version + "&p=Lorvane");
  const QUrl& mail = opener.Urls[1];
  EXPECT_EQ(mail.scheme(), "mailto");
  EXPECT_EQ(mail.path(), "support@lorvane.org");
  // The subject is compared fully decoded, so its spaces, commas and parentheses match however the
  // mailto URL encodes them.
  EXPECT_EQ(QUrlQuery(mail).queryItemValue("subject", QUrl::FullyDecoded).toStdString(),
            "My Question (product=Lorvane,version=" + Version + ")");
}

TEST(AboutBoxTest, OkClosesTheBox) {
  TAboutBox box;
  box.show();
  QTest::mouseClick(box.findChild<QPushButton*>("OKButton"), Qt::LeftButton);
  EXPECT_FALSE(box.isVisible());
  EXPECT_EQ(box.result(), QDialog::Accepted);
}

TEST(OpenWebPageTest, OpensOnlyTheMakersSite) {
  TRecordingOpener opener;
  OpenWebPage("lorvane.org/help?topic=tempo");
  // A site name inside another site's path is refused, as is the empty string below.
  OpenWebPage("example.com/lorvane.org");
  OpenWebPage("");
  ASSERT_EQ(opener.Urls.size(), 1u);
  EXPECT_EQ(opener.Urls[0].toString().toStdString(),
            "http://lorvane.org/help?topic=tempo&ver=" + Version + "&p=Lorvane");
}

TEST(HelpFileTest, MissingManualIsReported) {
  TRecordingMessageSink messages;
  TRecordingOpener opener;
  TTempDir dir;
  const std::string path = dir / "lorvane.html";
  // The manual does not exist yet, so one message appears and nothing is opened. After the file is
  // written, the same call opens a file URL and the message count stays at 1.
  OpenHelpFile(path);
  EXPECT_TRUE(opener.Urls.empty());
  ASSERT_EQ(messages.Messages.size(), 1u);
  EXPECT_EQ(messages.Messages[0].Caption, "Lorvane");
  EXPECT_EQ(messages.Messages[0].Text, "Open \"" + path + "\" failed.");

  WriteFile(path, "<html></html>");
  OpenHelpFile(path);
  ASSERT_EQ(opener.Urls.size(), 1u);
  EXPECT_EQ(opener.Urls[0], QUrl::fromLocalFile(QString::fromStdString(path)));
  EXPECT_EQ(messages.Messages.size(), 1u);
}

TEST(HelpFileTest, ViewerThatDoesNotStartIsReported) {
  TRecordingMessageSink messages;
  // The recorder reports every open as failed, so a manual that exists still produces one message.
  TRecordingOpener opener(false);
  TTempDir dir;
  WriteFile(dir / "lorvane.html", "<html></html>");
  OpenHelpFile(dir / "lorvane.html");
  ASSERT_EQ(messages.Messages.size(), 1u);
  // Keeps the last 13 characters, exactly the length of "/lorvane.html".
  EXPECT_EQ(HelpFilePath().substr(HelpFilePath().size() - 13), "/lorvane.html");
}

}  // namespace
