#include "audio/ModuleStream.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <istream>
#include <libopenmpt/libopenmpt.hpp>
#include <ostream>
#include <vector>

namespace {

// libopenmpt reports loader warnings to a stream; nobody reads them here.
class TNullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
};

// The open file as a seekable input stream for libopenmpt, read at its own position.
class TFileBuffer : public std::streambuf {
 public:
  explicit TFileBuffer(const TRegularFile& file) : FFile(file), FBuffer(64 * 1024) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const int64_t read = FFile.ReadAt(FBuffer.data(), static_cast<int64_t>(FBuffer.size()), FNext);
    if (read <= 0) return traits_type::eof();
    FStart = FNext;
    FNext += read;
    setg(FBuffer.data(), FBuffer.data(), FBuffer.data() + read);
    return traits_type::to_int_type(*gptr());
  }
  pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    const int64_t current = FStart + (gptr() - eback());
    int64_t target = offset;
    if (dir == std::ios_base::cur) target += current;
    if (dir == std::ios_base::end) target += FFile.Size();
    return seekpos(pos_type(off_type(target)), std::ios_base::in);
  }
  pos_type seekpos(pos_type position, std::ios_base::openmode) override {
    const auto target = static_cast<int64_t>(off_type(position));
    if (target < 0) return pos_type(off_type(-1));
    setg(nullptr, nullptr, nullptr);
    FStart = FNext = target;
    return position;
  }

 private:
  const TRegularFile& FFile;
  std::vector<char> FBuffer;
  int64_t FStart = 0;  // file offset of eback()
  int64_t FNext = 0;   // file offset after egptr()
};

}  // namespace

TModuleStream::TModuleStream(const TRegularFile& file) {
  if (!file.IsOpen()) throw EAudioError(AUDIO_ERROR_FILEOPEN);
  // A quick look at the header first, so a large file of another kind is never read whole.
  std::vector<std::byte> head(openmpt::probe_file_header_get_recommended_size());
  const int64_t headSize = file.ReadAt(head.data(), static_cast<int64_t>(head.size()), 0);
  if (headSize < 0) throw EAudioError(AUDIO_ERROR_FILEOPEN);
  if (openmpt::probe_file_header(
          openmpt::probe_file_header_flags_default2, head.data(), static_cast<size_t>(headSize),
          static_cast<uint64_t>(file.Size())) == openmpt::probe_file_header_result_failure)
    throw EAudioError(AUDIO_ERROR_FILEFORM);
  TFileBuffer buffer(file);
  std::istream in(&buffer);
  TNullBuffer nullBuffer;
  std::ostream quiet(&nullBuffer);
  try {
    FModule = std::make_unique<openmpt::module>(in, quiet);
  } catch (const std::exception&) {
    throw EAudioError(AUDIO_ERROR_FILEFORM);
  }
  // A module can loop or crawl for days; checked before it becomes a count of frames.
  const double seconds = FModule->get_duration_seconds();
  if (!(seconds >= 0 && seconds <= static_cast<double>(MaxSeconds)))
    throw EAudioError(AUDIO_ERROR_FILEFORM, "the module plays longer than 24 hours");
  FLength = std::llround(seconds * Rate);
}

TModuleStream::~TModuleStream() = default;

int TModuleStream::GetData(void* buffer, int bytes) {
  const int64_t wanted = std::min<int64_t>(bytes / BytesPerFrame(), FLength - FPosition);
  auto* out = static_cast<int16_t*>(buffer);
  int64_t done = 0;
  while (done < wanted) {
    const size_t rendered =
        FModule->read_interleaved_stereo(Rate, static_cast<size_t>(wanted - done), out + done * 2);
    if (rendered == 0) break;
    done += static_cast<int64_t>(rendered);
  }
  // The song may end a few frames before its computed duration: fill with silence so the
  // stream delivers exactly its length.
  if (done < wanted) {
    std::fill(out + done * 2, out + wanted * 2, int16_t{0});
    done = wanted;
  }
  FPosition += done;
  return static_cast<int>(done * BytesPerFrame());
}

bool TModuleStream::SetPosition(int64_t bytes) {
  const int64_t frame = bytes / BytesPerFrame();
  if (frame < 0 || frame > FLength) return false;
  // libopenmpt seeks to the start of a row, which may lie after the time asked for: aim
  // earlier until it lands before the frame, then render up to it.
  const double target = static_cast<double>(frame) / Rate;
  int64_t at = 0;
  for (double back : {0.0, 0.5, 2.0, 10.0, target}) {
    const double reached = FModule->set_position_seconds(std::max(target - back, 0.0));
    at = static_cast<int64_t>(std::floor(reached * Rate));
    if (at <= frame) break;
  }
  if (at > frame) {
    FModule->set_position_seconds(0);
    at = 0;
  }
  std::vector<int16_t> scratch(4096 * 2);
  while (at < frame) {
    const size_t step = static_cast<size_t>(std::min<int64_t>(frame - at, 4096));
    const size_t rendered = FModule->read_interleaved_stereo(Rate, step, scratch.data());
    if (rendered == 0) break;
    at += static_cast<int64_t>(rendered);
  }
  FPosition = frame;
  return true;
}
