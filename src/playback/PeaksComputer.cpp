#include "playback/PeaksComputer.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <vector>

#include "audio/AudioStream.h"

namespace {

// What one read decodes: about 0.37 s of 44.1 kHz stereo, short enough that a
// cancellation or a newer request is seen at once.
constexpr int ReadFrames = 16384;
constexpr auto DeliveryInterval = std::chrono::milliseconds(50);
// However long a file claims to be, no more than this is decoded (some 14 MB of peaks).
constexpr int64_t MaxSeconds = 24 * 3600;

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int8_t LowByte(int v) {
  return static_cast<int8_t>(v >> 8);  // rounds towards minus infinity
}
int8_t HighByte(int v) {
  return static_cast<int8_t>(std::min(127, (v + 255) >> 8));  // rounds up
}

// Widens the running lowest and highest sample of each channel by `frames` frames. Kept
// apart and with the channel count fixed, the compiler turns it into vector instructions:
// a tenth of the time of a frame-by-frame loop that also counts blocks.
template <int Channels>
void Scan(const int16_t* s, int frames, int16_t* lo, int16_t* hi) {
  int16_t l[Channels], h[Channels];
  for (int c = 0; c < Channels; ++c) {
    l[c] = lo[c];
    h[c] = hi[c];
  }
  for (int k = 0; k < frames; ++k)
    for (int c = 0; c < Channels; ++c) {
      l[c] = std::min(l[c], s[k * Channels + c]);
      h[c] = std::max(h[c], s[k * Channels + c]);
    }
  for (int c = 0; c < Channels; ++c) {
    lo[c] = l[c];
    hi[c] = h[c];
  }
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

struct TPeaksComputer::TJob {
  explicit TJob(std::string path) : Path(std::move(path)), Peaks(std::make_shared<TPeaks>()) {}
  const std::string Path;
  const std::shared_ptr<TPeaks> Peaks;
  std::atomic<bool> Cancelled{false};
  // The computing thread's own; a job put back for a newer request closes its stream
  // and resumes at the first block it has not delivered.
  bool Started = false;
  bool Done = false;
};

TPeaksComputer::TPeaksComputer(int niceness) : FNiceness(niceness) {}

TPeaksComputer::~TPeaksComputer() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FQuit = true;
    for (auto& [path, job] : FCache) job->Cancelled = true;
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
}

std::shared_ptr<const TPeaks> TPeaksComputer::Request(const std::string& path) {
  std::unique_lock<std::mutex> lock(FLock);
  if (!FThread.joinable()) FThread = std::thread([this] { Run(); });
  auto found = FCache.find(path);
  if (found != FCache.end()) {
    const std::shared_ptr<TJob> job = found->second;
    auto queued = std::find(FQueue.begin(), FQueue.end(), job);
    if (queued != FQueue.end() && queued != FQueue.begin()) {
      FQueue.erase(queued);
      FQueue.push_front(job);
    }
    return job->Peaks;
  }
  auto job = std::make_shared<TJob>(path);
  FCache.emplace(path, job);
  FQueue.push_front(job);
  lock.unlock();
  FWake.notify_all();
  return job->Peaks;
}

std::shared_ptr<const TPeaks> TPeaksComputer::Find(const std::string& path) const {
  std::lock_guard<std::mutex> lock(FLock);
  auto found = FCache.find(path);
  return found == FCache.end() ? nullptr : found->second->Peaks;
}

void TPeaksComputer::Drop(const std::string& path) {
  std::lock_guard<std::mutex> lock(FLock);
  auto found = FCache.find(path);
  if (found == FCache.end()) return;
  found->second->Cancelled = true;
  FQueue.erase(std::remove(FQueue.begin(), FQueue.end(), found->second), FQueue.end());
  FCache.erase(found);
}

void TPeaksComputer::Clear() {
  std::lock_guard<std::mutex> lock(FLock);
  for (auto& [path, job] : FCache) job->Cancelled = true;
  FQueue.clear();
  FCache.clear();
}

size_t TPeaksComputer::MemoryBytes() const {
  std::lock_guard<std::mutex> lock(FLock);
  size_t bytes = 0;
  for (const auto& [path, job] : FCache) bytes += job->Peaks->MemoryBytes();
  return bytes;
}

void TPeaksComputer::Run() {
  // This thread alone is made nice; the player's threads keep their priority.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), FNiceness);
  for (;;) {
    std::shared_ptr<TJob> job;
    {
      std::unique_lock<std::mutex> lock(FLock);
      FWake.wait(lock, [this] { return FQuit || !FQueue.empty(); });
      if (FQuit) return;
      job = FQueue.front();
    }
    Compute(job);
    if (job->Done) {
      {
        std::lock_guard<std::mutex> lock(FLock);
        FQueue.erase(std::remove(FQueue.begin(), FQueue.end(), job), FQueue.end());
      }
      if (!job->Cancelled && OnChanged) OnChanged(job->Path);
    }
  }
}

bool TPeaksComputer::Preempted(const std::shared_ptr<TJob>& job) {
  std::lock_guard<std::mutex> lock(FLock);
  return FQuit || FQueue.empty() || FQueue.front() != job;
}

namespace {

// Adds the processor time of a slice of work to its peaks: when the slice ends, and
// before peaks are marked complete, so whoever sees them complete sees it all.
class TCpuAccount {
 public:
  explicit TCpuAccount(TPeaks& peaks, void (TPeaks::*add)(double))
      : FPeaks(peaks), FAdd(add), FFrom(ThreadCpuSeconds()) {}
  ~TCpuAccount() { Book(); }
  TCpuAccount(const TCpuAccount&) = delete;
  TCpuAccount& operator=(const TCpuAccount&) = delete;
  void Book() {
    const double now = ThreadCpuSeconds();
    (FPeaks.*FAdd)(now - FFrom);
    FFrom = now;
  }

 private:
  TPeaks& FPeaks;
  void (TPeaks::*FAdd)(double);
  double FFrom;
};

}  // namespace

void TPeaksComputer::Compute(const std::shared_ptr<TJob>& job) {
  TPeaks& peaks = *job->Peaks;
  TCpuAccount cpu(peaks, &TPeaks::AddCpuSeconds);
  auto finish = [&](bool decodable, int64_t frames, bool endedEarly = false) {
    cpu.Book();
    peaks.Finish(decodable, frames, endedEarly);
    job->Done = true;
  };
  const bool resuming = job->Started;
  job->Started = true;
  TAudioStreamPtr stream;
  try {
    // A FIFO or a device would block this thread for ever, or never end.
    if (!IsRegularFile(job->Path)) throw EAudioError(AUDIO_ERROR_FILEOPEN);
    stream = OpenAudioStream(job->Path, STREAM_DECODE);
    if (stream->SampleRate() <= 0 || stream->Channels() < 1 || stream->Channels() > 2)
      throw EAudioError(AUDIO_ERROR_FILEFORM);
  } catch (...) {
    // Not audio, or not there: empty peaks. Resuming, the file changed or vanished since
    // its peaks began: what was shown stays.
    finish(resuming && peaks.Blocks() > 0, resuming ? peaks.Blocks() * peaks.BlockFrames() : 0);
    return;
  }
  const int channels = stream->Channels();
  const int bytesPerFrame = stream->BytesPerFrame();
  if (!resuming) peaks.Start(stream->SampleRate(), channels, stream->GetLength() / bytesPerFrame);
  const int blockFrames = peaks.BlockFrames();
  const int64_t maxFrames = MaxSeconds * stream->SampleRate();

  // Resuming: from the first block not delivered, read forward where seeking fails.
  int64_t frame = peaks.Blocks() * blockFrames;
  std::vector<int16_t> buffer(static_cast<size_t>(ReadFrames) * channels);
  try {
    if (frame > 0 && !stream->SetPosition(frame * bytesPerFrame)) {
      for (int64_t skipped = 0; skipped < frame;) {
        const int want = static_cast<int>(std::min<int64_t>(ReadFrames, frame - skipped));
        const int got = stream->GetData(buffer.data(), want * bytesPerFrame) / bytesPerFrame;
        if (got <= 0) break;
        skipped += got;
        if (job->Cancelled) return;
      }
    }
  } catch (...) {
    finish(true, frame);
    return;
  }

  std::vector<TPeak> pending;
  pending.reserve(static_cast<size_t>(ReadFrames / blockFrames + 2) * channels);
  int16_t lo[2] = {INT16_MAX, INT16_MAX};
  int16_t hi[2] = {INT16_MIN, INT16_MIN};
  int inBlock = 0;
  auto closeBlock = [&] {
    for (int c = 0; c < channels; ++c) {
      pending.push_back(TPeak{LowByte(lo[c]), HighByte(hi[c])});
      lo[c] = INT16_MAX;
      hi[c] = INT16_MIN;
    }
    inBlock = 0;
  };
  auto lastDelivery = std::chrono::steady_clock::time_point{};
  bool delivered = false;
  auto deliver = [&](bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (pending.empty() || (!force && delivered && now - lastDelivery < DeliveryInterval)) return;
    peaks.Append(pending);
    pending.clear();
    delivered = true;
    lastDelivery = now;
    if (OnChanged && !job->Cancelled) OnChanged(job->Path);
  };

  for (;;) {
    if (job->Cancelled) return;
    if (Preempted(job)) {
      // Only whole blocks are kept; the next slice decodes the partial one again.
      deliver(true);
      return;
    }
    int got = 0;
    try {
      got = stream->GetData(buffer.data(), ReadFrames * bytesPerFrame) / bytesPerFrame;
    } catch (...) {
      got = 0;  // a damaged file shows what could be decoded
    }
    if (got <= 0 || frame >= maxFrames) break;
    const int16_t* s = buffer.data();
    for (int i = 0; i < got;) {
      const int n = std::min(blockFrames - inBlock, got - i);
      if (channels == 2)
        Scan<2>(s, n, lo, hi);
      else
        Scan<1>(s, n, lo, hi);
      s += n * channels;
      i += n;
      inBlock += n;
      if (inBlock == blockFrames) closeBlock();
    }
    frame += got;
    deliver(false);
  }
  if (inBlock > 0) closeBlock();
  deliver(true);
  finish(true, frame, stream->EndedEarly());
}
