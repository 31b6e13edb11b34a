/*
 * Routes every box through one replaceable sink. Each Show function wraps its arguments in a
 * TMessage and hands it to Deliver. Deliver passes it to the installed sink, or, when there is
 * none, prints it to standard error and answers as a box nobody clicked.
 */
#include "util/Messages.h"

#include <cstdio>

namespace {

// The one seam; set by main() to the window toolkit's boxes and by tests to a recorder.
TMessageSink* CurrentSink = nullptr;

bool Deliver(const TMessage& message) {
  if (CurrentSink) return CurrentSink->Show(message);
  std::fprintf(stderr, "%s: %s\n", message.Caption.c_str(), message.Text.c_str());
  // Nobody to answer: no question's Yes and no further button.
  return message.Kind != TMessageKind::mkQuestion && message.Action.empty();
}

}  // namespace

TMessageSink* SetMessageSink(TMessageSink* sink) {
  // Returning the previous sink lets a test install its recorder and put the earlier sink back
  // afterwards.
  TMessageSink* previous = CurrentSink;
  CurrentSink = sink;
  return previous;
}

void ShowInfo(const std::string& caption, const std::string& text) {
  Deliver({TMessageKind::mkInformation, caption, text, {}});
}

bool ShowInfoWithAction(const std::string& caption, const std::string& text,
                        const std::string& action) {
  return Deliver({TMessageKind::mkInformation, caption, text, action});
}

void ShowWarning(const std::string& caption, const std::string& text) {
  Deliver({TMessageKind::mkWarning, caption, text, {}});
}

bool AskYesNo(const std::string& caption, const std::string& text) {
  return Deliver({TMessageKind::mkQuestion, caption, text, {}});
}

bool ShowMessage(const TMessage& message) {
  return Deliver(message);
}

std::string ErrorBoxText(const std::string& message) {
  // Compares the last byte: "Disk full" becomes "Disk full.", while a text ending in ".", "!" or
  // ")" is kept, as those sort before "."; an empty message stays empty.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

void ShowErrorBox(const std::string& message) {
  Deliver({TMessageKind::mkError, ApplicationTitle, ErrorBoxText(message), {}});
}
