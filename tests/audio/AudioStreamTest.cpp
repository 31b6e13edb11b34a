#include <gtest/gtest.h>

#include <vector>

#include "audio/AudioStream.h"
#include "support/Fixtures.h"

namespace {

int64_t ReadAll(TAudioStream& stream, std::vector<int16_t>* pcm = nullptr) {
  std::vector<char> buffer(10000);
  int64_t total = 0;
  for (int got; (got = stream.GetData(buffer.data(), static_cast<int>(buffer.size()))) > 0;) {
    total += got;
    if (pcm) {
      const auto* samples = reinterpret_cast<const int16_t*>(buffer.data());
      pcm->insert(pcm->end(), samples, samples + got / 2);
    }
  }
  return total;
}

}  // namespace

TEST(OpenAudioStream, WavAndMp3) {
  for (const std::string name : {"tone3.wav", "tone3.mp3"}) {
    SCOPED_TRACE(name);
    const std::string path = ToneFixture(name, 3);
    TAudioStreamPtr stream = OpenAudioStream(path, STREAM_DECODE);
    EXPECT_EQ(stream->SampleRate(), 44100);
    EXPECT_EQ(stream->Channels(), 2);
    EXPECT_EQ(stream->GetLength(), 132300 * 4);
    EXPECT_EQ(ReadAll(*stream), stream->GetLength());
  }
}
