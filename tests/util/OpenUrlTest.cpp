// The desktop's opener, with search paths that find no opener or one that gives up, as
// on a machine without a file manager or a browser.
#include "util/ui/OpenUrl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"
#include "util/version.h"

namespace {

// Sets an environment variable (or removes it) for the life of the object.
class TEnvironment {
 public:
  TEnvironment(const char* name, std::optional<std::string> value) : FName(name) {
    if (const char* old = std::getenv(name)) FOld = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~TEnvironment() {
    if (FOld)
      setenv(FName, FOld->c_str(), 1);
    else
      unsetenv(FName);
  }
  TEnvironment(const TEnvironment&) = delete;
  TEnvironment& operator=(const TEnvironment&) = delete;

 private:
  const char* FName;
  std::optional<std::string> FOld;
};

class OpenUrlTest : public testing::Test {
 protected:
  OpenUrlTest() : FPrevious(SetUrlOpener({})) {
    std::filesystem::create_directories(Bin);
    std::filesystem::create_directories(Folder);
    WriteFile(Page, "<html></html>");
  }
  ~OpenUrlTest() override { SetUrlOpener(FPrevious); }

  // An xdg-open in the search path that notes its arguments and ends with `status`.
  void InstallXdgOpen(int status) const {
    const std::string script = Bin + "/xdg-open";
    WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + Dir / "arguments" + "'\nexit " +
                          std::to_string(status) + "\n");
    chmod(script.c_str(), 0755);
  }

  // Until every opener started has ended and been heard.
  static bool OpenersEnded() {
    return QTest::qWaitFor(
        [] { return QCoreApplication::instance()->findChildren<QProcess*>().isEmpty(); }, 30000);
  }

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const TMessage& message : Messages.Messages) texts.push_back(message.Text);
    return texts;
  }

  TTempDir Dir;
  const std::string Bin = Dir / "bin";
  const std::string Folder = Dir / "out folder";
  const std::string Page = Dir / "manual.html";
  // An address of the maker's site as the program completes it, with its own version.
  const std::string WebPage =
      "http://lorvane.org/?ver=" + std::string(ProgramVersion) + "&p=Lorvane";
  TRecordingMessageSink Messages;
  // Nothing on the search path but what a test puts there, and no browser named.
  TEnvironment FPath{"PATH", Bin};
  TEnvironment FBrowser{"BROWSER", std::nullopt};
  TEnvironment FDefaultBrowser{"DEFAULT_BROWSER", std::nullopt};

 private:
  TUrlOpener FPrevious;
};

TEST_F(OpenUrlTest, NoOpenerOnThePathIsReportedForEachKindOfUrl) {
  const struct {
    QUrl Url;
    std::string Text;
  } cases[] = {
      {QUrl::fromLocalFile(QString::fromStdString(Folder)),
       "Cannot open the folder \"" + Folder + "\": no file manager was found."},
      {QUrl::fromLocalFile(QString::fromStdString(Page)),
       "Cannot open \"" + Page + "\": no program was found to show it."},
      {QUrl(QString::fromStdString(WebPage)),
       "Cannot open the web page " + WebPage + ": no web browser was found."},
      {QUrl("mailto:help@lorvane.org?subject=My Question"),
       "Cannot write to help@lorvane.org: no e-mail program was found."},
      {QUrl::fromLocalFile(QString::fromStdString(Dir / "gone")),
       "Cannot open \"" + Dir / "gone" + "\": it does not exist."},
      {QUrl::fromLocalFile(""), "Cannot open: no folder or address was given."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    Messages.Messages.clear();
    EXPECT_FALSE(OpenUrl(c.Url));
    ASSERT_EQ(Messages.Messages.size(), 1u);
    EXPECT_EQ(Messages.Messages[0].Kind, TMessageKind::mkWarning);
    EXPECT_EQ(Messages.Messages[0].Caption, "Lorvane");
    EXPECT_EQ(Messages.Messages[0].Text, c.Text);
  }

  // A caller's own report takes the place of the box.
  std::vector<TOpenFailure> told;
  Messages.Messages.clear();
  EXPECT_FALSE(OpenUrl(QUrl::fromLocalFile(QString::fromStdString(Folder)),
                       [&told](TOpenFailure why) { told.push_back(why); }));
  EXPECT_EQ(told, std::vector<TOpenFailure>{TOpenFailure::ofNoProgram});
  EXPECT_TRUE(Messages.Messages.empty());
}

// xdg-open is there, but the desktop has no program for the URL: it says so by its exit
// status once it has looked, and that is reported then.
TEST_F(OpenUrlTest, AnOpenerThatGivesUpIsReportedWhenItEnds) {
  const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(Folder));
  const struct {
    int Status;
    std::vector<std::string> Texts;
  } cases[] = {
      {0, {}},
      {3, {"Cannot open the folder \"" + Folder + "\": no file manager was found."}},
      {4, {"Cannot open the folder \"" + Folder + "\": no file manager was found."}},
      // Gone between the look here and the opener's.
      {2, {"Cannot open \"" + Folder + "\": it does not exist."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Status);
    Messages.Messages.clear();
    std::filesystem::remove(Dir / "arguments");
    InstallXdgOpen(c.Status);
    EXPECT_TRUE(OpenUrl(folder));
    ASSERT_TRUE(OpenersEnded());
    EXPECT_EQ(Texts(), c.Texts);
    // The path as one argument, blank and all.
    EXPECT_EQ(ReadFile(Dir / "arguments"), Folder + "\n");
  }

  InstallXdgOpen(3);
  std::filesystem::remove(Dir / "arguments");
  Messages.Messages.clear();
  EXPECT_TRUE(OpenUrl(QUrl("http://lorvane.org/a b?x=1")));
  ASSERT_TRUE(OpenersEnded());
  EXPECT_EQ(ReadFile(Dir / "arguments"), "http://lorvane.org/a%20b?x=1\n");
  EXPECT_EQ(Texts(), std::vector<std::string>{"Cannot open the web page http://lorvane.org/a "
                                              "b?x=1: no web browser was found."});
}

// An opener that cannot be run at all counts as none.
TEST_F(OpenUrlTest, AnOpenerThatCannotStartIsReported) {
  WriteFile(Bin + "/xdg-open", "#!/nonexistent/interpreter\n");
  chmod((Bin + "/xdg-open").c_str(), 0755);
  EXPECT_TRUE(OpenUrl(QUrl::fromLocalFile(QString::fromStdString(Folder))));
  ASSERT_TRUE(OpenersEnded());
  EXPECT_EQ(Texts(), std::vector<std::string>{"Cannot open the folder \"" + Folder +
                                              "\": no file manager was found."});
}

}  // namespace
