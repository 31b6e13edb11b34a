#include "filelist/LengthMeasurer.h"

#include <malloc.h>

#include <chrono>
#include <exception>
#include <utility>

#include "util/RegularFile.h"

namespace {

// A batch is handed over when it is this large or this old: few enough calls for the
// receiving thread, soon enough for the eye.
constexpr size_t BatchSize = 1024;
constexpr auto BatchAge = std::chrono::milliseconds(250);

}  // namespace

TLengthMeasurer::TLengthMeasurer(std::vector<TJob> jobs, TDeliver deliver, TMeasure measure)
    : FJobs(std::move(jobs)),
      FDeliver(std::move(deliver)),
      FMeasure(std::move(measure)),
      FThread([this] { Run(); }) {}

TLengthMeasurer::~TLengthMeasurer() {
  Stop();
  if (FThread.joinable()) FThread.join();
}

void TLengthMeasurer::Run() {
  std::vector<TResult> batch;
  auto since = std::chrono::steady_clock::now();
  for (TJob& job : FJobs) {
    if (FStop) break;
    TResult result;
    result.Row = job.Row;
    if (!PathExists(job.Path)) {
      result.Outcome = TOutcome::moNotFound;
    } else {
      try {
        result.Length = FMeasure(job.Path);
      } catch (const std::exception& e) {
        result.Outcome = TOutcome::moFailed;
        result.Error = e.what();
      }
    }
    std::string().swap(job.Path);
    batch.push_back(std::move(result));
    const auto now = std::chrono::steady_clock::now();
    if (batch.size() >= BatchSize || now - since >= BatchAge) {
      FDeliver(std::exchange(batch, {}), false);
      // Each opening leaves the decoders' scraps behind; a long list would otherwise keep
      // every page they ever took.
      malloc_trim(0);
      since = now;
    }
  }
  FJobs = {};
  malloc_trim(0);
  FDeliver(std::move(batch), true);
}
