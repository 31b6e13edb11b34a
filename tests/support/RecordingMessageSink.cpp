#include "support/RecordingMessageSink.h"

TRecordingMessageSink::TRecordingMessageSink() : FPrevious(SetMessageSink(this)) {}

TRecordingMessageSink::~TRecordingMessageSink() {
  SetMessageSink(FPrevious);
}

bool TRecordingMessageSink::Show(const TMessage& message) {
  Messages.push_back(message);
  return message.Kind == TMessageKind::mkQuestion ? Answer : true;
}
