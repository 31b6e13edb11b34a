#include "support/LockHolder.h"

namespace {

TChildOptions HolderOptions() {
  TChildOptions options;
  // It says on its output when it holds the lock, and holds it until its input ends.
  options.Input = TChildStream::Pipe;
  options.Output = TChildStream::Pipe;
  options.Errors = TChildStream::Inherit;
  return options;
}

}  // namespace

TLockHolder::TLockHolder(const std::string& path)
    : FChild({LORVANE_LOCK_HOLDER, path}, HolderOptions()) {
  FHolding = FChild.Started() &&
             FChild.ReadOutputUntil([](const std::string& output) { return !output.empty(); },
                                    TChildProcess::NoTimeout);
}

TLockHolder::~TLockHolder() {
  FChild.CloseInput();
  FChild.Wait();
}
