/*
 * Checks how a finished queue's outcome becomes a run summary, and how that summary becomes the
 * end-of-run message box and the note left when a signal ends a run. SummarizeRun sorts a
 * TQueueOutcome into the lists of a TRunSummary. RunEndMessage and InterruptedRunText then turn
 * that summary into text. Every list, caption and string is compared exactly, so any change to
 * wording, order or how long lists are cut off shows up here.
 */
#include "conversion/RunSummary.h"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

namespace {

// Builds one result whose source is the output's name under /in/. An empty name leaves Output
// empty, which models a file that wrote nothing. stopped, saved and full describe a file cut short
// by Stop: the seconds kept and the full length.
TConvertResult Result(const std::string& output, bool stopped = false, double saved = 0,
                      double full = 0) {
  TConvertResult result;
  result.Source = "/in/" + output;
  result.Output = output.empty() ? std::string() : "/out/" + output;
  result.Stopped = stopped;
  result.SavedSeconds = saved;
  result.FullSeconds = full;
  return result;
}

// The queue's outcome sorted into what the end box speaks of: aborted files only among the
// aborted, a failure keeps both its named message and the error's own words.
TEST(RunSummaryTest, SortsTheQueueOutcome) {
  TQueueOutcome outcome;
  // One file saved, one cut short at 12.5 of 60 seconds, and one with no output that is marked
  // aborted just below. The aborted one's source is "/in/" because its name is empty, and that is
  // exactly what the Aborted list must hold.
  outcome.Results = {Result("a.mp3"), Result("b.mp3", true, 12.5, 60), Result("")};
  outcome.Results[2].Aborted = true;
  TQueueFailure failure;
  failure.Source = "/in/c.wav";
  failure.Message = "Cannot convert \"/in/c.wav\": Can't open file.(2)";
  failure.Error = std::make_exception_ptr(std::runtime_error("Can't open file.(2)"));
  outcome.Failures = {failure};
  outcome.NotStarted = {"/in/d.wav"};
  outcome.Stopped = true;
  outcome.StaleTemporariesRemoved = 2;

  const TRunSummary summary = SummarizeRun(outcome);
  EXPECT_TRUE(summary.Stopped);
  // The cut-short file is kept apart from Saved, and the aborted one appears in neither list.
  EXPECT_EQ(summary.Saved, std::vector<std::string>{"/out/a.mp3"});
  ASSERT_EQ(summary.CutShort.size(), 1u);
  EXPECT_EQ(summary.CutShort[0].Output, "/out/b.mp3");
  EXPECT_EQ(summary.CutShort[0].SavedSeconds, 12.5);
  EXPECT_EQ(summary.CutShort[0].FullSeconds, 60);
  ASSERT_EQ(summary.Failed.size(), 1u);
  EXPECT_EQ(summary.Failed[0].Message, failure.Message);
  // OwnWords is taken from the stored exception, not cut out of Message, so the box can show
  // either one.
  EXPECT_EQ(summary.Failed[0].OwnWords, "Can't open file.(2)");
  EXPECT_EQ(summary.NotStarted, std::vector<std::string>{"/in/d.wav"});
  EXPECT_TRUE(summary.NotFound.empty());
  EXPECT_EQ(summary.Aborted, std::vector<std::string>{"/in/"});
  EXPECT_EQ(summary.StaleTemporariesRemoved, 2);
  EXPECT_EQ(FirstKeptOutput(summary), "/out/a.mp3");
}

TEST(RunSummaryTest, EndMessages) {
  const TFailedFile opening{"/in/c.wav", "Cannot convert \"/in/c.wav\": Can't open file.(2)",
                            "Can't open file.(2)"};
  const TFailedFile encoding{"/in/e.wav", "Cannot convert \"/in/e.wav\": the encoder crashed",
                             "the encoder crashed"};
  // Worked lengths: 172.6 s shows as 02:52 and 4500 s as 01:15:00. 38.9 s shows as 00:38, so
  // seconds are dropped rather than rounded, and 169.4 s shows as 02:49 with no hours field.
  const TCutShortFile long1{"/out/b.mp3", 172.6, 4500};
  const TCutShortFile long2{"/out/c.mp3", 38.9, 169.4};
  std::vector<std::string> many;
  // Fifteen entries, three more than the twelve the message lists one by one before "...and 3
  // more".
  for (int i = 1; i <= 15; ++i) many.push_back("/in/" + std::to_string(i) + ".wav");
  std::string firstTwelve;
  for (int i = 1; i <= 12; ++i) firstTwelve += "\n/in/" + std::to_string(i) + ".wav";

  // Each Summary is braced in member order: Stopped, Saved, CutShort, Failed, NotStarted,
  // NotFound, one more list, then the count of stale temporaries removed.
  const struct {
    const char* What;
    TRunSummary Summary;
    TMessageKind Kind;
    std::string Caption, Text, Action;
  } cases[] = {
      {"all saved: what the box always said",
       {false, {"/out/a.mp3", "/out/b.mp3"}, {}, {}, {}, {}, {}, 0},
       TMessageKind::mkInformation,
       "Done",
       "Conversion completed",
       "Open Folder"},
      {"nothing to open", {}, TMessageKind::mkInformation, "Done", "Conversion completed", ""},
      {"stopped: cut short with the length saved and the full length, not started",
       {true, {"/out/a.mp3"}, {long1, long2}, {}, {"/in/d.wav", "/in/e.wav"}, {}, {}, 0},
       TMessageKind::mkInformation,
       "Stopped",
       "Conversion stopped.\n\nSaved:\n/out/a.mp3\n\n"
       "Cut short by Stop, kept with what was converted:\n"
       "/out/b.mp3: 02:52 saved of 01:15:00\n/out/c.mp3: 00:38 saved of 02:49\n\n"
       "Not started:\n/in/d.wav\n/in/e.wav",
       "Open Folder"},
      {"stopped before anything was kept",
       {true, {}, {}, {}, {"/in/a.wav"}, {}, {}, 0},
       TMessageKind::mkInformation,
       "Stopped",
       "Conversion stopped.\n\nNot started:\n/in/a.wav",
       ""},
      {"the run's one file failed: the error's own words",
       {false, {}, {}, {opening}, {}, {}, {}, 0},
       TMessageKind::mkError,
       "Lorvane",
       "Can't open file.(2)",
       ""},
      {"a failure among others: named, with what was saved and not started",
       {false, {"/out/a.mp3", "/out/b.mp3"}, {}, {opening, encoding}, {"/in/f.wav"}, {}, {}, 0},
       TMessageKind::mkError,
       "Lorvane",
       "Cannot convert \"/in/c.wav\": Can't open file.(2)\n\nSaved:\n/out/a.mp3\n/out/b.mp3"
       "\n\nAlso failed:\nCannot convert \"/in/e.wav\": the encoder crashed"
       "\n\nNot started:\n/in/f.wav",
       ""},
      {"a failure, then a stop; the failure's sentence ends as in any error box",
       {true, {}, {long2}, {encoding}, {}, {}, {}, 0},
       TMessageKind::mkError,
       "Lorvane",
       "Cannot convert \"/in/e.wav\": the encoder crashed.\nConversion stopped.\n\n"
       "Cut short by Stop, kept with what was converted:\n/out/c.mp3: 00:38 saved of 02:49",
       ""},
      {"a long list is counted past its first entries",
       {true, {}, {}, {}, many, {}, {}, 0},
       TMessageKind::mkInformation,
       "Stopped",
       "Conversion stopped.\n\nNot started:" + firstTwelve + "\n...and 3 more",
       ""},
      {"sources not found before the run",
       {false, {"/out/a.mp3"}, {}, {}, {}, {"/in/x.wav"}, {}, 0},
       TMessageKind::mkInformation,
       "Done",
       "Conversion completed\n\nNot found, not saved:\n/in/x.wav",
       "Open Folder"},
      {"temporary files an earlier conversion left, counted last",
       {false, {"/out/a.mp3"}, {}, {}, {}, {"/in/x.wav"}, {}, 2},
       TMessageKind::mkInformation,
       "Done",
       "Conversion completed\n\nNot found, not saved:\n/in/x.wav\n\n"
       "Removed 2 temporary files left behind by conversions cut off earlier.",
       "Open Folder"},
      {"one temporary file, after the error's own words",
       {false, {}, {}, {opening}, {}, {}, {}, 1},
       TMessageKind::mkError,
       "Lorvane",
       "Can't open file.(2)\n\n"
       "Removed 1 temporary file left behind by a conversion cut off earlier.",
       ""},
  };
  // Each message field is checked on its own, and the case's description is attached to any
  // failure.
  for (const auto& c : cases) {
    const TMessage message = RunEndMessage(c.Summary);
    EXPECT_EQ(message.Kind, c.Kind) << c.What;
    EXPECT_EQ(message.Caption, c.Caption) << c.What;
    EXPECT_EQ(message.Text, c.Text) << c.What;
    EXPECT_EQ(message.Action, c.Action) << c.What;
  }
}

// The note a run aborted by a termination signal leaves: which signal, then what was not
// saved first, and what was.
TEST(RunSummaryTest, InterruptedRunText) {
  TRunSummary summary;
  summary.Aborted = {"/in/a.wav", "/in/b.wav"};
  summary.NotStarted = {"/in/c.wav"};
  summary.Saved = {"/out/z.mp3"};
  // The signal is named by its constant. The aborted files come first, as "Not saved", then the
  // files not started, then the saved outputs.
  EXPECT_EQ(InterruptedRunText(summary, SIGTERM),
            "Lorvane was ended by a signal (SIGTERM) while it was converting. The files it was "
            "converting were not saved; nothing of them was kept.\n\n"
            "Not saved:\n/in/a.wav\n/in/b.wav\n\nNot started:\n/in/c.wav\n\nSaved:\n/out/z.mp3");
}

}  // namespace
