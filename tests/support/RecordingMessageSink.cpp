/*
 * Records every message and answers it from the public fields; the previous sink returns on
 * destruction.
 */
#include "support/RecordingMessageSink.h"

TRecordingMessageSink::TRecordingMessageSink() : FPrevious(SetMessageSink(this)) {}

TRecordingMessageSink::~TRecordingMessageSink() {
  SetMessageSink(FPrevious);
}

bool TRecordingMessageSink::Show(const TMessage& message) {
  Messages.push_back(message);
  if (!message.Action.empty()) return ChooseAction;
  return message.Kind == TMessageKind::mkQuestion ? Answer : true;
}
