#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/TempoStream.h"
#include "support/Signal.h"

namespace {

std::vector<int16_t> ReadAll(TTempoStream& stream) {
  std::vector<int16_t> out;
  std::vector<int16_t> block(5000);
  for (;;) {
    const int got = stream.GetData(block.data(), static_cast<int>(block.size() * 2));
    if (got <= 0) break;
    out.insert(out.end(), block.begin(), block.begin() + got / 2);
  }
  return out;
}

TEST(TempoStream, AmountOfAudioFollowsTheTempoAndNotThePitch) {
  struct Case {
    float tempo, pitch;
    double expectedSeconds;
  } cases[] = {{0, 0, 4.0}, {20, -2, 4.0 / 1.2}, {-50, 0, 8.0}, {50, 3, 4.0 / 1.5}};
  for (const auto& c : cases) {
    TTempoStream stream(std::make_unique<TToneStream>(440, 44100, 2, 4 * 44100));
    stream.SetTempo(c.tempo);
    stream.SetPitch(c.pitch);
    const auto out = ReadAll(stream);
    const double seconds = static_cast<double>(out.size()) / 2 / 44100;
    EXPECT_NEAR(seconds, c.expectedSeconds, 0.03) << c.tempo << " " << c.pitch;
    EXPECT_FALSE(stream.IsActive());
    // The position counts the source: at the end it is the whole source, tempo or not.
    EXPECT_EQ(stream.GetPosition(), stream.GetLength());
  }
}

TEST(TempoStream, PitchShiftsTheToneByEqualTemperedSemitones) {
  TTempoStream stream(std::make_unique<TToneStream>(440, 44100, 1, 3 * 44100));
  stream.SetTempo(20);
  stream.SetPitch(-2);
  const auto out = ReadAll(stream);
  // 440 Hz two semitones down is 391.995 Hz.
  EXPECT_NEAR(EstimateFrequency(out, 1, 44100, 22050, 88200), 392.0, 2.0);
}

TEST(TempoStream, ResamplesToTheOutputRateKeepingSpeedAndPitch) {
  TTempoStream stream(std::make_unique<TToneStream>(1000, 48000, 2, 2 * 48000), 44100);
  EXPECT_EQ(stream.SampleRate(), 44100);
  const auto out = ReadAll(stream);
  EXPECT_NEAR(static_cast<double>(out.size()) / 2 / 44100, 2.0, 0.03);
  EXPECT_NEAR(EstimateFrequency(out, 2, 44100, 22050, 66150), 1000.0, 3.0);
}

TEST(TempoStream, PositionIsInSourceBytesWhileReading) {
  TTempoStream stream(std::make_unique<TToneStream>(440, 44100, 2, 10 * 44100));
  stream.SetTempo(25);
  std::vector<int16_t> block(2 * 44100);  // one second of output
  int64_t outFrames = 0;
  for (int i = 0; i < 4; ++i)
    outFrames += stream.GetData(block.data(), static_cast<int>(block.size() * 2)) / 4;
  // Four seconds heard at +25 % cover five seconds of the source.
  EXPECT_NEAR(stream.Bytes2Seconds(stream.GetPosition()), outFrames / 44100.0 * 1.25, 0.05);
}

TEST(TempoStream, SeekingRestartsFromTheSourcePosition) {
  TTempoStream stream(std::make_unique<TToneStream>(440, 44100, 2, 10 * 44100));
  stream.SetTempo(20);
  std::vector<int16_t> block(4410 * 2);
  stream.GetData(block.data(), static_cast<int>(block.size() * 2));
  ASSERT_TRUE(stream.SetPosition(stream.Seconds2Bytes(6.0)));
  EXPECT_EQ(stream.GetPosition(), stream.Seconds2Bytes(6.0));
  const auto rest = ReadAll(stream);
  EXPECT_NEAR(static_cast<double>(rest.size()) / 2 / 44100, 4.0 / 1.2, 0.03);
  // Seeking back after the end makes the stream active again.
  ASSERT_TRUE(stream.SetPosition(0));
  EXPECT_TRUE(stream.IsActive());
}

TEST(TempoStream, EndSyncFiresOnceWhenTheSourceIsDecodedToItsEnd) {
  TTempoStream stream(std::make_unique<TToneStream>(440, 44100, 2, 44100 / 2));
  int fired = 0;
  stream.SetEndSync([&] { ++fired; });
  ReadAll(stream);
  std::vector<int16_t> block(100);
  EXPECT_EQ(stream.GetData(block.data(), 200), 0);
  EXPECT_EQ(fired, 1);
}

TEST(TempoStream, TempoChangeTakesEffectMidStream) {
  TTempoStream stream(std::make_unique<TToneStream>(440, 44100, 2, 10 * 44100));
  std::vector<int16_t> block(2 * 44100);
  stream.GetData(block.data(), static_cast<int>(block.size() * 2));
  const int64_t before = stream.GetPosition();
  stream.SetTempo(50);
  stream.GetData(block.data(), static_cast<int>(block.size() * 2));
  // One second of output now covers about a second and a half of the source.
  EXPECT_NEAR(stream.Bytes2Seconds(stream.GetPosition() - before), 1.5, 0.1);
}

}  // namespace
