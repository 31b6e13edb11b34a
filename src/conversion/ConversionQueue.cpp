#include "conversion/ConversionQueue.h"

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "conversion/OutputFile.h"

// One worker: its converter, reused for every file it takes, and the file it converts.
struct TConversionQueue::TWorker : public TConversionProgress {
  TWorker(TConversionQueue& queue, int id)
      : Queue(queue), Id(id), Converter(queue.FConfig, queue.FEncoderPath, this) {
    Converter.SetWriteFailures(&queue.FWriteFailures);
  }

  // The converter's progress, on the worker's thread.
  void StartFile(const std::string& /*fileName*/, int64_t fileBytes) override {
    Expected = fileBytes;
    if (Queue.FEvents) Queue.FEvents->FileStarted(Id, Index, Source, fileBytes);
  }
  void AddProgress(int64_t bytes) override {
    Done += bytes;
    Queue.FDoneBytes += bytes;
    if (Queue.FEvents) Queue.FEvents->FileProgress(Id, Index, bytes);
  }

  TConversionQueue& Queue;
  const int Id;
  TFileConverter Converter;
  std::thread Thread;
  // The current file: written by the worker under the queue's lock, read by others
  // under it.
  bool Busy = false;
  size_t Index = 0;
  std::string Source;
  std::atomic<int64_t> Done = 0;
  std::atomic<int64_t> Expected = 0;
};

namespace {

std::string FailureMessage(const std::string& source, const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const EConversionError& e) {
    // Its words already name the source.
    return e.what();
  } catch (const std::exception& e) {
    return "Cannot convert \"" + source + "\": " + e.what();
  } catch (...) {
    return "Cannot convert \"" + source + "\"";
  }
}

}  // namespace

int WorkersWithinFileLimit(int wanted) {
  wanted = std::max(1, wanted);
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return wanted;
  // Those open now (the listing's own included) stay open through the run, and the
  // libraries open a few of their own now and then.
  constexpr int64_t Reserve = 16;
  int64_t open = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error))
    ++open;
  const int64_t spare = static_cast<int64_t>(limit.rlim_cur) - open - Reserve;
  return static_cast<int>(std::clamp<int64_t>(spare / DescriptorsPerFile, 1, wanted));
}

std::vector<size_t> StartOrder(const std::vector<int64_t>& byteLengths, size_t files, int workers) {
  std::vector<size_t> order(files);
  for (size_t i = 0; i < files; ++i) order[i] = i;
  if (workers < 2) return order;
  const auto length = [&byteLengths](size_t i) {
    return i < byteLengths.size() ? std::max<int64_t>(byteLengths[i], 0) : 0;
  };
  std::stable_sort(order.begin(), order.end(),
                   [&length](size_t a, size_t b) { return length(a) > length(b); });
  return order;
}

TConversionQueue::TConversionQueue(const TOutputConfig& config, std::string encoderPath,
                                   TOptions options, TConversionQueueEvents* events)
    : FConfig(config), FEncoderPath(std::move(encoderPath)), FOptions(options), FEvents(events) {
  FOptions.Workers = WorkersWithinFileLimit(FOptions.Workers);
}

TConversionQueue::~TConversionQueue() {
  RequestAbort();
  for (const auto& worker : FWorkers)
    if (worker->Thread.joinable()) worker->Thread.join();
}

const std::vector<TPlannedOutput>& TConversionQueue::Plan(const std::vector<std::string>& sources,
                                                          const std::vector<int64_t>& byteLengths) {
  FPlan = PlanOutputs(FConfig, sources, FNames);
  FStartOrder = StartOrder(byteLengths, FPlan.size(), FOptions.Workers);
  return FPlan;
}

void TConversionQueue::Start() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FResults.resize(FPlan.size());
    FTaken.assign(FPlan.size(), false);
    FToConvert = static_cast<size_t>(std::count_if(
        FPlan.begin(), FPlan.end(), [](const TPlannedOutput& p) { return p.Refusal.empty(); }));
    // One worker even for nothing to do, so that the run's end is told as always.
    const int workers =
        static_cast<int>(std::clamp<size_t>(FToConvert, 1, static_cast<size_t>(FOptions.Workers)));
    // All of them exist before any thread starts: a stop walks over them from any thread.
    for (int i = 0; i < workers; ++i) FWorkers.push_back(std::make_unique<TWorker>(*this, i));
    FRunningWorkers = workers;
    FStarted = true;
  }
  // A stop that came before the start still counts.
  if (FAborting || FStopping) StopAll(FAborting);
  for (const auto& worker : FWorkers)
    worker->Thread = std::thread([this, w = worker.get()] { WorkerLoop(*w); });
}

bool TConversionQueue::TakeNext(TWorker& worker, size_t& index) {
  std::lock_guard<std::mutex> lock(FLock);
  worker.Busy = false;
  if (FStopping || FAborting || FFailureEnds) return false;
  while (FNext < FStartOrder.size() && !FPlan[FStartOrder[FNext]].Refusal.empty()) ++FNext;
  if (FNext >= FStartOrder.size()) return false;
  index = FStartOrder[FNext++];
  FTaken[index] = true;
  worker.Busy = true;
  worker.Index = index;
  worker.Source = FPlan[index].Source;
  worker.Done = 0;
  worker.Expected = 0;
  return true;
}

void TConversionQueue::WorkerLoop(TWorker& worker) {
  size_t index = 0;
  while (TakeNext(worker, index)) {
    const TPlannedOutput& planned = FPlan[index];
    RemoveStaleTemporariesOnce(planned.Output);
    try {
      const TConvertResult result = worker.Converter.ConvertFile(
          planned.Source, planned.Output,
          [this](const std::string& taken) { return FNames.NextFree(taken); });
      {
        std::lock_guard<std::mutex> lock(FLock);
        FResults[index] = std::make_unique<TConvertResult>(result);
        ++FEnded;
        worker.Busy = false;
      }
      FChanged.notify_all();
      if (FEvents) FEvents->FileEnded(worker.Id, index, result);
    } catch (...) {
      TQueueFailure failure;
      failure.Index = index;
      failure.Source = planned.Source;
      failure.Error = std::current_exception();
      failure.Message = FailureMessage(planned.Source, failure.Error);
      {
        std::lock_guard<std::mutex> lock(FLock);
        FFailures.push_back(failure);
        ++FEnded;
        worker.Busy = false;
        // The files already converting go on to their end: a failure of another file is
        // no reason to cut them short.
        if (FOptions.EndOnFailure) FFailureEnds = true;
      }
      FChanged.notify_all();
      if (FEvents) FEvents->FileFailed(worker.Id, index, failure);
    }
  }
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(FLock);
    last = --FRunningWorkers == 0;
  }
  FChanged.notify_all();
  if (last && FEvents) FEvents->RunEnded();
}

void TConversionQueue::RemoveStaleTemporariesOnce(const std::string& output) {
  const std::string folder = std::filesystem::path(output).parent_path().string();
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (!FCleanedFolders.insert(folder).second) return;
  }
  // Outside the lock: the files of this run there are locked already, or not made yet.
  FStaleRemoved += RemoveStaleTemporaries(folder.empty() ? "." : folder);
}

void TConversionQueue::StopAll(bool abort) {
  std::lock_guard<std::mutex> lock(FLock);
  // Under the lock, so no worker takes a file between the flag and its converter's stop.
  (abort ? FAborting : FStopping) = true;
  for (const auto& worker : FWorkers) {
    if (abort)
      worker->Converter.RequestAbort();
    else
      worker->Converter.RequestStop();
  }
}

void TConversionQueue::RequestStop() {
  StopAll(false);
}

void TConversionQueue::RequestAbort() {
  StopAll(true);
}

bool TConversionQueue::Finished() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FStarted && FRunningWorkers == 0;
}

bool TConversionQueue::WaitFor(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(FLock);
  if (FStarted && FRunningWorkers == 0) return true;
  FChanged.wait_for(lock, limit);
  return FStarted && FRunningWorkers == 0;
}

TQueueOutcome TConversionQueue::Wait() {
  for (const auto& worker : FWorkers)
    if (worker->Thread.joinable()) worker->Thread.join();
  std::lock_guard<std::mutex> lock(FLock);
  TQueueOutcome outcome;
  for (const auto& result : FResults)
    if (result) outcome.Results.push_back(*result);
  outcome.Failures = FFailures;
  for (size_t i = 0; i < FPlan.size(); ++i)
    if (FPlan[i].Refusal.empty() && (i >= FTaken.size() || !FTaken[i]))
      outcome.NotStarted.push_back(FPlan[i].Source);
  outcome.Stopped = FStopping;
  outcome.Aborted = FAborting;
  outcome.StaleTemporariesRemoved = FStaleRemoved;
  return outcome;
}

TQueueSnapshot TConversionQueue::Snapshot() const {
  std::lock_guard<std::mutex> lock(FLock);
  TQueueSnapshot snapshot;
  for (const auto& worker : FWorkers) {
    if (!worker->Busy) continue;
    snapshot.Running.push_back(
        {worker->Id, worker->Index, worker->Source, worker->Done, worker->Expected});
  }
  snapshot.DoneBytes = FDoneBytes;
  snapshot.FilesEnded = FEnded;
  snapshot.FilesToConvert = FToConvert;
  return snapshot;
}
