/*
 * Keeps the peaks as one deque of blocks, each holding one value per channel in turn, guarded by
 * FLock, while rate, channels, lengths and completion sit in atomics read without the lock.
 * TPeaksComputer calls Start once, then Append (and Truncate) as blocks come in, then Finish.
 * Readers turn block counts into seconds through BlockFrames and the sample rate, and GetColumns
 * reduces each column's blocks to one lowest and highest per channel.
 */
#include "playback/Peaks.h"

#include <algorithm>
#include <cmath>

double TPeaks::Seconds() const {
  const int rate = FSampleRate.load();
  if (rate <= 0) return 0;
  const int64_t decoded = FDecodedFrames.load();
  // FDecodedFrames stays -1 until Finish records a decoded length; until then the claimed length
  // stands.
  return static_cast<double>(decoded >= 0 ? decoded : FClaimedFrames.load()) / rate;
}

double TPeaks::ClaimedSeconds() const {
  const int rate = FSampleRate.load();
  return rate <= 0 ? 0 : static_cast<double>(FClaimedFrames.load()) / rate;
}

double TPeaks::SecondsReady() const {
  const int rate = FSampleRate.load();
  return rate <= 0 ? 0 : static_cast<double>(Blocks()) * FBlockFrames.load() / rate;
}

int64_t TPeaks::Blocks() const {
  const int channels = FChannels.load();
  if (channels <= 0) return 0;
  std::lock_guard<std::mutex> lock(FLock);
  return static_cast<int64_t>(FData.size()) / channels;
}

size_t TPeaks::MemoryBytes() const {
  std::lock_guard<std::mutex> lock(FLock);
  // libstdc++ keeps a deque in 512-byte nodes, found through a map of pointers.
  constexpr size_t node = 512;
  // The peaks' bytes rounded up to whole nodes, each also costing one pointer in the map. E.g.
  // 1000 stereo blocks are 2000 peaks of 2 bytes, 4000 bytes, 8 nodes: 8 × (512 + 8) = 4160 on a
  // 64-bit build, plus the object.
  const size_t nodes = (FData.size() * sizeof(TPeak) + node - 1) / node;
  return sizeof(*this) + nodes * (node + sizeof(void*));
}

void TPeaks::GetColumns(double from, double secondsPerColumn,
                        std::span<TPeakColumn> columns) const {
  const int rate = FSampleRate.load();
  const int channels = FChannels.load();
  const double blocksPerSecond = rate > 0 ? static_cast<double>(rate) / FBlockFrames.load() : 0;
  std::lock_guard<std::mutex> lock(FLock);
  const int64_t blocks = channels > 0 ? static_cast<int64_t>(FData.size()) / channels : 0;
  for (size_t i = 0; i < columns.size(); ++i) {
    TPeakColumn& column = columns[i];
    column = TPeakColumn{};
    if (blocks == 0) continue;
    const double t0 = from + static_cast<double>(i) * secondsPerColumn;
    const double t1 = t0 + secondsPerColumn;
    // A column wholly before the start stays unknown.
    if (t1 <= 0) continue;
    const int64_t first =
        std::max<int64_t>(0, static_cast<int64_t>(std::floor(t0 * blocksPerSecond)));
    // At least one block per column, so a narrow column repeats the block it lies in, and no
    // further than the blocks there are, so a column past the ready part stays unknown. E.g. at 40
    // blocks a second, 1.01 s to 1.02 s gives first = floor(40.4) = 40 and floor(40.8) = 40, so
    // last = 41: block 40 alone.
    const int64_t last = std::min(
        blocks, std::max(first + 1, static_cast<int64_t>(std::floor(t1 * blocksPerSecond))));
    if (first >= last) continue;
    column.Known = true;
    for (int c = 0; c < 2; ++c) {
      const int source = std::min(c, channels - 1);  // mono shows the same in both
      // Starts inverted so the first block sets both bounds.
      TPeak peak{INT8_MAX, INT8_MIN};
      for (int64_t b = first; b < last; ++b) {
        const TPeak& p = FData[static_cast<size_t>(b * channels + source)];
        peak.Min = std::min(peak.Min, p.Min);
        peak.Max = std::max(peak.Max, p.Max);
      }
      column.Channel[c] = peak;
    }
  }
}

void TPeaks::Start(int sampleRate, int channels, int64_t frames) {
  std::lock_guard<std::mutex> lock(FLock);
  FData.clear();
  // E.g. 44100 Hz / 40 gives 1102 frames a block; a rate below 40 still gets one frame. The rate
  // is stored last: readers test it first, so once it is above zero the block size, claimed length
  // and channels are already set.
  FBlockFrames.store(std::max(1, sampleRate / BlocksPerSecond));
  FClaimedFrames.store(std::max<int64_t>(0, frames));
  FChannels.store(channels);
  FSampleRate.store(sampleRate);
}

void TPeaks::Append(std::span<const TPeak> peaks) {
  std::lock_guard<std::mutex> lock(FLock);
  FData.insert(FData.end(), peaks.begin(), peaks.end());
}

void TPeaks::Truncate(int64_t blocks) {
  std::lock_guard<std::mutex> lock(FLock);
  // A negative count keeps nothing; a count past the data leaves it as it is.
  const size_t keep = static_cast<size_t>(std::max<int64_t>(0, blocks) * FChannels.load());
  if (keep < FData.size()) FData.resize(keep);
}

void TPeaks::Finish(bool decodable, int64_t frames, bool endedEarly) {
  // Length, early end and decodability are stored before FComplete, so a reader who sees the peaks
  // complete also sees all of these.
  if (frames >= 0) FDecodedFrames.store(frames);
  FEndedEarly.store(endedEarly);
  if (!decodable) {
    std::lock_guard<std::mutex> lock(FLock);
    FData.clear();
    // A file that cannot be decoded keeps no memory for peaks.
    FData.shrink_to_fit();
  }
  FDecodable.store(decodable);
  FComplete.store(true);
}
