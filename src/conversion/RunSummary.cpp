/*
 * Sorts a queue's outcome into a summary and turns that summary into either the end box or the
 * note left after a signal ended the program. Both texts are built from Section blocks, each
 * capped at MaxListed lines, and the end box adds a clean-up sentence when temporary files were
 * removed.
 */
#include "conversion/RunSummary.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include "util/TimeText.h"

namespace {

// A list longer than this would make a box taller than the screen; the rest is counted.
constexpr size_t MaxListed = 12;

// Returns the error's what() text, or "Unknown error" for anything not derived from
// std::exception, or empty for no error. An empty result means the failure carries no words of its
// own.
std::string OwnWords(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

// The saved length is floored so a cut-short file never claims more than it holds, while the full
// length is rounded: 65.7 s gives 65 and 66 respectively.
std::string TimeText(double seconds, bool roundDown) {
  const double whole = roundDown ? std::floor(seconds) : std::round(seconds);
  return SecondsToTimeText(static_cast<int32_t>(std::clamp(whole, 0.0, 2147483647.0)));
}

// "\n\nHeading:\nline\nline\n...and 3 more", or nothing for no lines.
template <typename T, typename F>
std::string Section(const std::string& heading, const std::vector<T>& items, F line) {
  if (items.empty()) return {};
  std::string text = "\n\n" + heading + ":";
  // With 15 items, the first 12 are shown, followed by "...and 3 more".
  for (size_t i = 0; i < items.size() && i < MaxListed; ++i) text += "\n" + line(items[i]);
  if (items.size() > MaxListed)
    text += "\n...and " + std::to_string(items.size() - MaxListed) + " more";
  return text;
}

std::string Itself(const std::string& s) {
  return s;
}

std::string CutShortLine(const TCutShortFile& file) {
  return file.Output + ": " + TimeText(file.SavedSeconds, true) + " saved of " +
         TimeText(file.FullSeconds, false);
}

// The clean-up's count as a sentence of its own after the rest; nothing when there was none.
std::string CleanupText(const TRunSummary& summary) {
  if (summary.StaleTemporariesRemoved <= 0) return {};
  std::string text = StaleTemporariesText(summary.StaleTemporariesRemoved);
  // StaleTemporariesText starts in lower case so it can follow the program's name, and here its
  // first letter is raised to begin a sentence. It is reached only with a count above 0, so the
  // text is never empty.
  text[0] = 'R';
  return "\n\n" + text + ".";
}

}  // namespace

TRunSummary SummarizeRun(const TQueueOutcome& outcome) {
  TRunSummary summary;
  summary.Stopped = outcome.Stopped;
  summary.StaleTemporariesRemoved = outcome.StaleTemporariesRemoved;
  for (const TConvertResult& result : outcome.Results) {
    // An aborted result is listed only as aborted, even when it has an output.
    if (result.Aborted) summary.Aborted.push_back(result.Source);
    // A result without an output path was not kept and joins no other list.
    if (result.Aborted || result.Output.empty()) continue;
    if (result.Stopped)
      summary.CutShort.push_back({result.Output, result.SavedSeconds, result.FullSeconds});
    else
      summary.Saved.push_back(result.Output);
  }
  for (const TQueueFailure& failure : outcome.Failures)
    summary.Failed.push_back({failure.Source, failure.Message, OwnWords(failure.Error)});
  summary.NotStarted = outcome.NotStarted;
  return summary;
}

std::string FirstKeptOutput(const TRunSummary& summary) {
  if (!summary.Saved.empty()) return summary.Saved.front();
  if (!summary.CutShort.empty()) return summary.CutShort.front().Output;
  return {};
}

TMessage RunEndMessage(const TRunSummary& summary) {
  const bool endedEarly = summary.Stopped || !summary.Failed.empty();
  // The first failure fills the box's main text, so only the rest are listed as "Also failed".
  // Saved is listed only after a stop or a failure; otherwise "Conversion completed" already says
  // it.
  const std::string lists =
      (endedEarly ? Section("Saved", summary.Saved, Itself) : std::string()) +
      Section("Cut short by Stop, kept with what was converted", summary.CutShort, CutShortLine) +
      (summary.Failed.size() > 1
           ? Section("Also failed",
                     std::vector<TFailedFile>(summary.Failed.begin() + 1, summary.Failed.end()),
                     [](const TFailedFile& file) { return file.Message; })
           : std::string()) +
      Section("Not started", summary.NotStarted, Itself) +
      Section("Not found, not saved", summary.NotFound, Itself);

  TMessage message;
  if (!summary.Failed.empty()) {
    const TFailedFile& first = summary.Failed.front();
    message.Kind = TMessageKind::mkError;
    message.Caption = ApplicationTitle;
    // The one file of the run: the user knows which, and the error says what it always said.
    if (lists.empty() && !summary.Stopped && !first.OwnWords.empty()) {
      message.Text = ErrorBoxText(first.OwnWords) + CleanupText(summary);
      return message;
    }
    // Here the message that names the source leads, because other files are listed or the run was
    // stopped.
    message.Text = ErrorBoxText(first.Message);
    if (summary.Stopped) message.Text += "\nConversion stopped.";
    message.Text += lists + CleanupText(summary);
    return message;
  }
  message.Kind = TMessageKind::mkInformation;
  if (summary.Stopped) {
    message.Caption = "Stopped";
    message.Text = "Conversion stopped." + lists;
  } else {
    message.Caption = "Done";
    message.Text = "Conversion completed" + lists;
  }
  message.Text += CleanupText(summary);
  // Only an information box gets the action, and only when an output was kept, whole or cut short.
  if (!FirstKeptOutput(summary).empty()) message.Action = "Open Folder";
  return message;
}

std::string StaleTemporariesText(int count) {
  return count == 1 ? "removed 1 temporary file left behind by a conversion cut off earlier"
                    : "removed " + std::to_string(count) +
                          " temporary files left behind by conversions cut off earlier";
}

std::string InterruptedRunText(const TRunSummary& summary, int signal) {
  // sigabbrev_np gives the name without "SIG" (15 gives "TERM"), or null for an unknown number,
  // which is then shown as digits.
  const char* name = sigabbrev_np(signal);
  return "Lorvane was ended by a signal (" +
         (name ? "SIG" + std::string(name) : std::to_string(signal)) +
         ") while it was converting. The files it was converting were not saved; nothing of "
         "them was kept." +
         Section("Not saved", summary.Aborted, Itself) +
         Section("Not started", summary.NotStarted, Itself) +
         Section("Failed", summary.Failed, [](const TFailedFile& file) { return file.Message; }) +
         Section("Not found, not saved", summary.NotFound, Itself) +
         Section("Cut short by Stop, kept with what was converted", summary.CutShort,
                 CutShortLine) +
         Section("Saved", summary.Saved, Itself);
}
