// A file's waveform at a glance: the lowest and highest sample of every channel over short
// blocks of the whole file, growing while it is computed.
//
// Threads: the readers (Seconds, GetColumns, ...) from any thread, typically the UI thread
// painting a view, while TPeaksComputer appends on its own thread. Every reader sees a
// consistent prefix of the file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>

// One channel over one block: the upper byte of the lowest and highest 16-bit sample,
// rounded outward so quiet sound still shows.
struct TPeak {
  int8_t Min = 0;
  int8_t Max = 0;
};

// What one column of a view draws: for each channel the lowest and highest over the
// column's span of time. Known is false where no peaks are there yet (or ever).
struct TPeakColumn {
  TPeak Channel[2];
  bool Known = false;
};

class TPeaks {
 public:
  // About 25 ms per block: an hour of stereo takes some 576 KB, and a view zoomed to one
  // second across still shows forty steps.
  static constexpr int BlocksPerSecond = 40;

  int SampleRate() const { return FSampleRate.load(); }
  int Channels() const { return FChannels.load(); }  // 0 until the file is open, then 1 or 2
  // Frames per block, from the sample rate.
  int BlockFrames() const { return FBlockFrames.load(); }
  // The file's length as its stream claimed it; once decoded to its end, what really was.
  double Seconds() const;
  // The length the stream claimed, also once decoded.
  double ClaimedSeconds() const;
  // Decoding met the end of the data clearly before the claimed length (a cut or damaged
  // file): Seconds() is what really decodes.
  bool EndedEarly() const { return FEndedEarly.load(); }
  // How far from the start peaks are there.
  double SecondsReady() const;
  int64_t Blocks() const;

  // Computing has ended: the whole file, a cancellation, or a file that could not be decoded.
  bool IsComplete() const { return FComplete.load(); }
  // False when the file could not be opened or decoded at all: the peaks stay empty.
  bool IsDecodable() const { return FDecodable.load(); }
  // Bytes held for the peaks.
  size_t MemoryBytes() const;
  // Processor time the computing thread spent on these peaks, in seconds.
  double CpuSeconds() const { return FCpuSeconds.load(); }

  // Fills `columns` with the peaks of the spans [from + i * secondsPerColumn, + secondsPerColumn).
  // A span shorter than a block shows the block it lies in.
  void GetColumns(double from, double secondsPerColumn, std::span<TPeakColumn> columns) const;

 private:
  friend class TPeaksComputer;
  // The computer's side, on its own thread.
  void Start(int sampleRate, int channels, int64_t frames);
  void Append(std::span<const TPeak> peaks);  // whole blocks: Channels() values per block
  void Truncate(int64_t blocks);              // keeps the first `blocks`
  // The end of computing; `frames` is the length really decoded, or -1 to keep the claim.
  // `endedEarly`: the stream found its data ending clearly before its claim.
  void Finish(bool decodable, int64_t frames, bool endedEarly = false);
  void AddCpuSeconds(double seconds) { FCpuSeconds.store(FCpuSeconds.load() + seconds); }

  std::atomic<int> FSampleRate{0};
  std::atomic<int> FChannels{0};
  std::atomic<int> FBlockFrames{1};
  std::atomic<int64_t> FClaimedFrames{0};
  std::atomic<int64_t> FDecodedFrames{-1};
  std::atomic<bool> FEndedEarly{false};
  std::atomic<bool> FComplete{false};
  std::atomic<bool> FDecodable{true};
  std::atomic<double> FCpuSeconds{0};

  mutable std::mutex FLock;
  // Block after block, each with Channels() values. A deque grows without copying what
  // is there and never holds much more than it uses, whatever length the file claimed.
  std::deque<TPeak> FData;
};
