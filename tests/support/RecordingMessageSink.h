// Records every message box instead of showing it; installed for the life of the object.
#pragma once

#include <vector>

#include "util/Messages.h"

class TRecordingMessageSink : public TMessageSink {
 public:
  TRecordingMessageSink();
  ~TRecordingMessageSink() override;
  bool Show(const TMessage& message) override;

  std::vector<TMessage> Messages;
  bool Answer = true;         // the answer to questions
  bool ChooseAction = false;  // whether a box's further button is chosen

 private:
  TMessageSink* FPrevious;
};
