// A termination signal in the middle of a conversion run, in the real window with the real
// encoder: the files being converted are not saved (a signal is no Stop), the window
// closes and stores its state, and the next start says once which files were not saved.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/ApplicationWindows.h"
#include "app/MainForm.h"
#include "app/TerminationRequest.h"
#include "conversion/ui/ConversionController.h"
#include "settings/Configuration.h"
#include "support/Fixtures.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

TEST(SignalDuringRun, SigtermSavesNothingOfTheRunningFilesAndTheNextStartSaysSo) {
  TTempDir dir;
  TRecordingMessageSink messages;
  const std::string settingsFile = dir / "config/lorvane/options.ini";
  const std::string one = dir / "in/one.flac", two = dir / "in/two.flac";
  const std::string out = dir / "out";
  fs::create_directories(dir / "in");
  fs::create_directories(out);
  // Long enough that neither ends before the signal, however busy the machine.
  const std::string tone = ToneFixture("signal-300s.flac", 300);
  fs::copy_file(tone, one);
  fs::copy_file(tone, two);
  WriteFile(settingsFile,
            "[Options]\r\nJobs=2\r\nCopyMp3Tag=FALSE\r\nDirAsSource=FALSE\r\nDir=" + out +
                "\r\n[Files]\r\nCount=2\r\nItem0=" + one + "\r\nItem1=" + two + "\r\n");
  const auto convertingBoth = [&] {
    int writing = 0;
    std::error_code gone;
    for (const auto& entry : fs::directory_iterator(out))
      if (entry.path().filename().string().starts_with(".") && entry.file_size(gone) > 0 && !gone)
        ++writing;
    return writing == 2;
  };

  {
    Configuration = std::make_unique<TConfiguration>(settingsFile);
    // As the program's entry has it.
    TTerminationRequest termination;
    TApplicationWindows windows;
    TMainForm& form = windows.MainForm();
    form.show();
    termination.SetWindow(&form);
    form.Conversion().ConvertFiles(true);
    ASSERT_TRUE(QTest::qWaitFor(convertingBoth, 120000));
    kill(getpid(), SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 120000));
    EXPECT_FALSE(form.Conversion().Running());
    EXPECT_TRUE(messages.Messages.empty());  // no box on the way out
  }
  // Nothing under a final name, and no temporary file left.
  EXPECT_TRUE(Names(out).empty());
  EXPECT_NE(ReadFile(settingsFile).find("[Files]\r\nCount=2\r\n"), std::string::npos);

  Configuration = std::make_unique<TConfiguration>(settingsFile);
  {
    TApplicationWindows windows;
    ASSERT_EQ(messages.Messages.size(), 1u);
    const TMessage& note = messages.Messages[0];
    EXPECT_EQ(note.Kind, TMessageKind::mkWarning);
    EXPECT_EQ(note.Caption, "Conversion not finished");
    EXPECT_TRUE(note.Text.starts_with("Lorvane was ended by a signal (SIGTERM)")) << note.Text;
    EXPECT_TRUE(note.Text.ends_with("\n\nNot saved:\n" + one + "\n" + two)) << note.Text;
  }
  // Said once.
  messages.Messages.clear();
  Configuration = std::make_unique<TConfiguration>(settingsFile);
  { TApplicationWindows windows; }
  EXPECT_TRUE(messages.Messages.empty());
  Configuration.reset();
}

}  // namespace
