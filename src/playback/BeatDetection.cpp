/*
 * Decodes at most BeatDetectionSeconds of the file's start as 16-bit frames, scales each sample to
 * the range -1..1 and feeds the frames to SoundTouch's BPMDetect, which gives the tempo once all
 * are in.
 */
#include "playback/BeatDetection.h"

#include <soundtouch/BPMDetect.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "audio/AudioStream.h"

double DetectBeatsPerMinute(const std::string& fileName) {
  const TAudioStreamPtr stream = OpenAudioStream(fileName, STREAM_DECODE);
  const int channels = stream->Channels();
  soundtouch::BPMDetect detector(channels, stream->SampleRate());
  const int64_t limit = stream->Seconds2Bytes(BeatDetectionSeconds);
  constexpr int BlockFrames = 4096;
  std::vector<int16_t> pcm(static_cast<size_t>(BlockFrames * channels));
  std::vector<soundtouch::SAMPLETYPE> samples(pcm.size());
  int64_t read = 0;
  while (read < limit) {
    const int want =
        static_cast<int>(std::min<int64_t>(static_cast<int64_t>(pcm.size()) * 2, limit - read));
    // Bytes, not samples: at most one full buffer (two bytes a sample) or what is left of the
    // limit, cut down to whole frames so no frame is split between reads.
    const int got = stream->GetData(pcm.data(), want - want % stream->BytesPerFrame());
    if (got <= 0) break;
    read += got;
    // Two bytes per sample give the sample count; inputSamples takes frames, hence the division by
    // channels.
    const int count = got / 2;
    std::transform(pcm.begin(), pcm.begin() + count, samples.begin(),
                   [](int16_t s) { return static_cast<soundtouch::SAMPLETYPE>(s / 32768.0f); });
    detector.inputSamples(samples.data(), count / channels);
  }
  return detector.getBpm();
}
