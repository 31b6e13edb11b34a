/*
 * Decodes a file with the ffprobe and ffmpeg programs into its sample rate and first channel's
 * 16-bit samples, then measures that channel's length and pitch. OpenError reports what the
 * program's own opener throws for a source.
 */
#include "DecodedAudio.h"

#include <cstring>

#include "audio/AudioStream.h"
#include "support/Fixtures.h"

double TDecodedAudio::Frequency() const {
  // Skip 0.2 s at both ends, where the tempo processing fades in and out.
  const size_t margin = static_cast<size_t>(SampleRate / 5);
  // A margin is SampleRate / 5, so 8820 samples at 44100 Hz. With fewer than three margins there
  // is no middle part to measure.
  if (Left.size() < 3 * margin) return 0;
  size_t first = 0, last = 0;
  int crossings = 0;
  for (size_t i = margin; i + margin < Left.size(); ++i) {
    if (Left[i - 1] < 0 && Left[i] >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  // With 441 crossings spanning 44000 samples at 44100 Hz, this gives 440 × 44100 / 44000 = 441
  // Hz.
  return (crossings - 1) * double(SampleRate) / double(last - first);
}

TDecodedAudio DecodeAudio(const std::string& path) {
  TDecodedAudio audio;
  std::string rate;
  if (RunProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                  "stream=sample_rate", "-of", "csv=p=0", path},
                 &rate) != 0)
    return audio;
  audio.SampleRate = std::atoi(rate.c_str());
  std::string pcm;
  if (RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map_channel", "0.0.0", "-f",
                  "s16le", "-"},
                 &pcm) != 0)
    return audio;
  // s16le gives two bytes a sample, and an odd trailing byte is dropped.
  audio.Left.resize(pcm.size() / 2);
  std::memcpy(audio.Left.data(), pcm.data(), audio.Left.size() * 2);
  return audio;
}

std::string OpenError(const std::string& path) {
  try {
    OpenAudioStream(path, STREAM_DECODE);
  } catch (const EAudioError& e) {
    return e.what();
  }
  return {};
}
