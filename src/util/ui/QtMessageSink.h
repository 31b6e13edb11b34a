// The real message boxes. UI thread only.
#pragma once

#include "util/Messages.h"

class TQtMessageSink : public TMessageSink {
 public:
  bool Show(const TMessage& message) override;
};
