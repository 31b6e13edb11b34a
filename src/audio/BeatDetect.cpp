/*
 * Finds the tempo of a file by decoding a span of it to 16-bit PCM and passing it, scaled to
 * floats, to SoundTouch's BPMDetect in blocks of 4096 frames; the span is clipped to the file and
 * to BeatDetectMostSeconds.
 */
#include "audio/BeatDetect.h"

#include <BPMDetect.h>

#include <algorithm>
#include <vector>

#include "audio/AudioStream.h"

std::optional<double> DetectBeatsPerMinute(const std::string& path, double beginSeconds,
                                           double endSeconds, const std::atomic<bool>* stop) {
  TAudioStreamPtr stream = OpenAudioStream(path, STREAM_DECODE);
  const int channels = stream->Channels();
  const int rate = stream->SampleRate();
  const int64_t bytesPerFrame = stream->BytesPerFrame();
  const int64_t length = stream->GetLength() / bytesPerFrame;
  const int64_t begin = std::clamp<int64_t>(
      stream->Seconds2Bytes(std::max(0.0, beginSeconds)) / bytesPerFrame, 0, length);
  int64_t end =
      endSeconds > beginSeconds ? stream->Seconds2Bytes(endSeconds) / bytesPerFrame : length;
  // At 44100 Hz from frame 0, the span ends by frame 2 646 000 at most.
  end = std::min({end, length, begin + static_cast<int64_t>(BeatDetectMostSeconds * rate)});
  if (end <= begin || !stream->SetPosition(begin * bytesPerFrame)) return std::nullopt;

  soundtouch::BPMDetect detector(channels, rate);
  constexpr int BlockFrames = 4096;
  std::vector<int16_t> block(static_cast<size_t>(BlockFrames * channels));
  std::vector<float> samples(block.size());
  for (int64_t at = begin; at < end;) {
    // Checked once per block, so at most one more block is read after stop is set.
    if (stop && stop->load()) return std::nullopt;
    const int want = static_cast<int>(std::min<int64_t>(BlockFrames, end - at));
    const int got = stream->GetData(block.data(), static_cast<int>(want * bytesPerFrame)) /
                    static_cast<int>(bytesPerFrame);
    // A stream that ends early still gives a tempo from what was read.
    if (got <= 0) break;
    for (int i = 0; i < got * channels; ++i)
      samples[static_cast<size_t>(i)] = block[static_cast<size_t>(i)] / 32768.0f;
    detector.inputSamples(samples.data(), got);
    at += got;
  }
  const float bpm = detector.getBpm();
  // The negated test also turns a NaN into no result.
  if (!(bpm > 0)) return std::nullopt;
  return static_cast<double>(bpm);
}
