/*
 * Checks that the message functions reach the installed recording sink, with the kind, caption and
 * text of each box, and the rule by which ErrorBoxText adds a closing full stop.
 */
#include <gtest/gtest.h>

#include "support/RecordingMessageSink.h"
#include "util/Messages.h"

namespace {

TEST(Messages, BoxesGoThroughTheSeam) {
  TRecordingMessageSink sink;
  ShowInfo("Done", "Conversion completed");
  ShowWarning("No file selected", "Please select a file from file list");
  sink.Answer = false;
  EXPECT_FALSE(AskYesNo("Q", "Create?"));
  ShowErrorBox("Can't open file.(2)");
  ASSERT_EQ(sink.Messages.size(), 4u);
  EXPECT_EQ(sink.Messages[0].Kind, TMessageKind::mkInformation);
  EXPECT_EQ(sink.Messages[0].Caption, "Done");
  EXPECT_EQ(sink.Messages[1].Kind, TMessageKind::mkWarning);
  EXPECT_EQ(sink.Messages[1].Text, "Please select a file from file list");
  EXPECT_EQ(sink.Messages[2].Kind, TMessageKind::mkQuestion);
  EXPECT_EQ(sink.Messages[3].Kind, TMessageKind::mkError);
  // The error box gets the program's name as its caption, although only the text was passed.
  EXPECT_EQ(sink.Messages[3].Caption, "Lorvane");
  EXPECT_EQ(sink.Messages[3].Text, "Can't open file.(2)");
}

// A full stop is added only when the last character compares above '.', so ')' and '!' leave the
// text as it is, and empty text stays empty.
TEST(Messages, ErrorBoxAddsAFullStopAfterCharactersThatSortAfterIt) {
  EXPECT_EQ(ErrorBoxText("Access denied"), "Access denied.");
  EXPECT_EQ(ErrorBoxText("Done."), "Done.");
  EXPECT_EQ(ErrorBoxText("Can't open file.(41)"), "Can't open file.(41)");  // ')' < '.'
  EXPECT_EQ(ErrorBoxText("Is it 5"), "Is it 5.");                           // '5' > '.'
  EXPECT_EQ(ErrorBoxText("Really!"), "Really!");                            // '!' < '.'
  EXPECT_EQ(ErrorBoxText(""), "");
}

}  // namespace
