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

void TLengthMeasurer::TJobs::Add(int64_t row, std::string_view path) {
  FRows.push_back(row);
  FNames += path;
  FEnds.push_back(FNames.size());
}

void TLengthMeasurer::TJobs::Fit() {
  FRows.shrink_to_fit();
  FEnds.shrink_to_fit();
  FNames.shrink_to_fit();
}

std::string TLengthMeasurer::TJobs::Path(size_t job) const {
  const size_t begin = job == 0 ? 0 : FEnds[job - 1];
  return FNames.substr(begin, FEnds[job] - begin);
}

TLengthMeasurer::TLengthMeasurer(TJobs jobs, TDeliver deliver, TMeasure measure)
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
  for (size_t job = 0; job < FJobs.Size(); ++job) {
    if (FStop) break;
    TResult result;
    result.Row = FJobs.Row(job);
    const std::string path = FJobs.Path(job);
    if (!PathExists(path)) {
      result.Outcome = TOutcome::moNotFound;
    } else {
      try {
        result.Length = FMeasure(path);
      } catch (const std::exception& e) {
        result.Outcome = TOutcome::moFailed;
        result.Error = e.what();
      }
    }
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
