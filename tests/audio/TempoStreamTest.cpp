/*
 * Tests TTempoStream, which reads a source audio stream and gives interleaved 16-bit samples
 * changed in tempo and pitch, and TPeakLimiter, which it uses. The helpers pull samples through
 * GetData, which takes and returns byte counts. The tests check these results: output bit-exact
 * with a plain decode when nothing changes, no clicks across engine switches, output length
 * following the tempo, pitch measured in cents, position counted in source bytes, seeking,
 * restarts from kept audio, and the end callback. Tempo and pitch set before the first read apply
 * from the start, and set between reads apply mid-stream.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/TempoStream.h"
#include "support/Fixtures.h"
#include "support/Signal.h"

namespace {

// Reads until GetData returns zero or less. Sizes are in bytes, two per sample, so a 5000-sample
// block asks for 10000 bytes and got / 2 samples are kept.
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

// Asks for frames times channels samples and shrinks to what came back, so near the end fewer are
// returned. For example, 22050 stereo frames ask for 88200 bytes.
std::vector<int16_t> Read(TTempoStream& stream, int frames) {
  std::vector<int16_t> out(static_cast<size_t>(frames * stream.Channels()));
  const int got = stream.GetData(out.data(), static_cast<int>(out.size() * 2));
  out.resize(static_cast<size_t>(got / 2));
  return out;
}

// Decodes the file directly with no TTempoStream in between, giving the reference that the
// no-change output must equal.
std::vector<int16_t> Decoded(const std::string& path) {
  std::vector<int16_t> out;
  auto source = OpenAudioStream(path, STREAM_DECODE);
  std::vector<int16_t> block(5000);
  for (;;) {
    const int got = source->GetData(block.data(), static_cast<int>(block.size() * 2));
    if (got <= 0) break;
    out.insert(out.end(), block.begin(), block.begin() + got / 2);
  }
  return out;
}

// Loud stereo noise and tones with peaks at full scale: any processing at all changes
// some of its samples.
std::string LoudFixture() {
  // Four seconds at 44100 Hz, with a different tone and its own noise in each channel.
  return MakeFixture(
      "loud-noise.flac",
      {"-f", "lavfi", "-i",
       "aevalsrc=0.7*sin(2*PI*440*t)+0.3*(2*random(0)-1)|0.5*sin(2*PI*660*t)+0.5*(2*random(1)-1)"
       ":s=44100:d=4",
       "-c:a", "flac"});
}

const char* QualityName(TSoundQuality quality) {
  return quality == sqHigh ? "high" : "standard";
}

TEST(TempoStream, NoChangeGivesTheSourceBitExactWithEitherEngine) {
  const std::string path = LoudFixture();
  const std::vector<int16_t> source = Decoded(path);
  // More than three seconds of stereo (264600 samples), so that a failed decode cannot make the
  // comparison below pass on empty vectors.
  ASSERT_GT(source.size(), 44100u * 2 * 3);
  for (const TSoundQuality quality : {sqStandard, sqHigh}) {
    SCOPED_TRACE(QualityName(quality));
    TTempoStream stream(OpenAudioStream(path, STREAM_DECODE), 0, quality);
    // Tempo 0 and pitch 0 mean no change, so the output must equal the decode sample for sample
    // and the position must reach the full length.
    stream.SetTempo(0);
    stream.SetPitch(0);
    EXPECT_TRUE(ReadAll(stream) == source);
    EXPECT_EQ(stream.GetPosition(), stream.GetLength());
  }
}

TEST(TempoStream, BackToNoChangeMidStreamGivesTheSourceAgainBitExact) {
  const std::string path = LoudFixture();
  const std::vector<int16_t> source = Decoded(path);
  struct Case {
    float tempo, pitch;
  } cases[] = {{20, 0}, {-30, 0}, {0, -2}, {10, 3}};
  for (const TSoundQuality quality : {sqStandard, sqHigh}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(QualityName(quality)) + " " + std::to_string(c.tempo) + " " +
                   std::to_string(c.pitch));
      TTempoStream stream(OpenAudioStream(path, STREAM_DECODE), 0, quality);
      // Half a second (22050 frames) unchanged, then half a second changed, then back to no change
      // until the end.
      std::vector<int16_t> out = Read(stream, 22050);
      stream.SetTempo(c.tempo);
      stream.SetPitch(c.pitch);
      const auto changed = Read(stream, 22050);
      out.insert(out.end(), changed.begin(), changed.end());
      stream.SetTempo(0);
      stream.SetPitch(0);
      const auto rest = ReadAll(stream);
      out.insert(out.end(), rest.begin(), rest.end());
      // After a short fade the source comes through again sample for sample, up to its
      // last frame.
      ASSERT_GT(rest.size(), 44100u * 2);
      // Only the last second (88200 samples) is compared, leaving room for the fade. The ASSERT
      // above keeps rest.end() - 88200 inside the vector.
      EXPECT_TRUE(std::equal(rest.end() - 44100 * 2, rest.end(), source.end() - 44100 * 2));
      EXPECT_EQ(stream.GetPosition(), stream.GetLength());
    }
  }
}

TEST(TempoStream, SwitchingBetweenTheSourceAndAnEngineMakesNoClick) {
  for (const TSoundQuality quality : {sqStandard, sqHigh}) {
    SCOPED_TRACE(QualityName(quality));
    // A 440 Hz tone of amplitude 16000 moves at most this much from sample to sample
    // (two semitones up: 494 Hz); a jump in the signal moves much more.
    const double slope = 16000 * 2 * 3.14159265 * 494 / 44100;
    // A mono 440 Hz tone, 20 seconds long.
    TTempoStream stream(std::make_unique<TToneStream>(440, 44100, 1, 20 * 44100), 0, quality);
    struct Step {
      float tempo, pitch;
    } steps[] = {{0, 0}, {20, 0}, {0, 0}, {0, -3}, {0, 0}, {-20, 2}, {0, 2}, {0, -2}, {0, 0}};
    std::vector<int16_t> out;
    for (const Step& step : steps) {
      stream.SetTempo(step.tempo);
      stream.SetPitch(step.pitch);
      // 8820 frames is 0.2 s per step, so each engine switch falls inside the collected output.
      const auto part = Read(stream, 8820);
      out.insert(out.end(), part.begin(), part.end());
    }
    int worst = 0;
    // The largest jump between neighbouring samples over the whole output, including every switch
    // point.
    for (size_t i = 1; i < out.size(); ++i) worst = std::max(worst, std::abs(out[i] - out[i - 1]));
    EXPECT_LT(worst, slope * 1.25);
  }
}

TEST(TempoStream, LimiterBringsOnlyClippingPeaksUnderFullScale) {
  // A stereo tone at half scale with a loud burst in the middle, fed in uneven blocks.
  const int frames = 2 * 44100;
  std::vector<float> in(static_cast<size_t>(frames * 2));
  for (int i = 0; i < frames; ++i) {
    // Frames 20000 to 20399 are tripled, so the left channel peaks near 1.5, above full scale.
    const float loud = i >= 20000 && i < 20400 ? 3.0f : 1.0f;
    in[static_cast<size_t>(2 * i)] = loud * 0.5f * std::sin(0.06f * static_cast<float>(i));
    in[static_cast<size_t>(2 * i + 1)] = loud * 0.4f * std::sin(0.05f * static_cast<float>(i));
  }
  TPeakLimiter limiter(2, 44100);
  std::vector<float> out(in.size());
  // Block sizes run 1, 4, 13, 40, 121, 364, 93, 280 and so on. This makes the limiter carry its
  // state across uneven calls.
  for (int at = 0, block = 1; at < frames; at += block, block = block * 3 % 1000 + 1) {
    // The last block is cut to the frames that remain.
    const int n = std::min(block, frames - at);
    limiter.Process(in.data() + at * 2, out.data() + at * 2, n);
  }
  // Output frame i holds input frame i - delay, so the first delay frames have no source and are
  // skipped.
  const int delay = limiter.Delay();
  float highest = 0;
  for (int i = delay; i < frames; ++i) {
    const int source = i - delay;
    for (int c = 0; c < 2; ++c) {
      const float got = out[static_cast<size_t>(2 * i + c)];
      highest = std::max(highest, std::fabs(got));
      // Untouched away from the burst: the gain bends down over the span before it and
      // comes back over the span after it, and nowhere else.
      if (source < 20000 - 2 * delay - 1 || source > 20400 + 2 * delay) {
        ASSERT_EQ(got, in[static_cast<size_t>(2 * source + c)]) << source;
      }
    }
  }
  EXPECT_LT(highest, 1.0f);
  // The peak must end up under full scale but above 0.99, so the limiter reduces the burst only as
  // far as needed.
  EXPECT_GT(highest, 0.99f);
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
    // Samples divided by two channels and then by the rate.
    const double seconds = static_cast<double>(out.size()) / 2 / 44100;
    EXPECT_NEAR(seconds, c.expectedSeconds, 0.03) << c.tempo << " " << c.pitch;
    EXPECT_FALSE(stream.IsActive());
    // The position counts the source: at the end it is the whole source, tempo or not.
    EXPECT_EQ(stream.GetPosition(), stream.GetLength());
  }
}

TEST(TempoStream, LengthIsExactToTheSampleAndTheHighEnginesPitchExact) {
  for (const TSoundQuality quality : {sqStandard, sqHigh}) {
    SCOPED_TRACE(QualityName(quality));
    TTempoStream stream(std::make_unique<TToneStream>(440, 44100, 2, 10 * 44100), 0, quality);
    stream.SetTempo(20);
    stream.SetPitch(-2);
    const auto out = ReadAll(stream);
    // Ten seconds at +20 %.
    EXPECT_EQ(out.size() / 2, 367500u);
    if (quality != sqHigh) continue;
    const double frequency = EstimateFrequency(out, 2, 44100, 44100, 367500 - 44100);
    // The deviation in cents is 1200·log2(f / target), where the target is 440·2^(-2/12), about
    // 392 Hz. Only the high engine is held to 0.1 cent.
    EXPECT_NEAR(1200 * std::log2(frequency / (440 * std::exp2(-2 / 12.0))), 0, 0.1);
  }
}

// A fine tuning makes the pitch a fraction of a semitone: both engines shift by it, and
// none mistakes a small shift for no change.
TEST(TempoStream, FractionsOfASemitoneShiftThePitchInEitherEngine) {
  struct Case {
    float tempo, pitch;
  } cases[] = {{0, -0.2f}, {0, 0.35f}, {-10, -2.4f}};
  for (const TSoundQuality quality : {sqStandard, sqHigh}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(QualityName(quality)) + " " + std::to_string(c.tempo) + " " +
                   std::to_string(c.pitch));
      TTempoStream stream(std::make_unique<TToneStream>(440, 44100, 1, 6 * 44100), 0, quality);
      stream.SetTempo(c.tempo);
      stream.SetPitch(c.pitch);
      const auto out = ReadAll(stream);
      const double frequency = EstimateFrequency(out, 1, 44100, 22050, out.size() - 22050);
      // A 0.5 cent tolerance is far below the 20 cents of a -0.2 semitone shift, so treating a
      // small shift as no change would fail.
      EXPECT_NEAR(1200 * std::log2(frequency / (440 * std::exp2(c.pitch / 12.0))), 0, 0.5);
    }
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
  // A 48000 Hz source sent out at 44100 Hz must keep its two seconds and its 1000 Hz pitch.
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
  // One tenth of a second is read first, so the seek happens with the engine already holding
  // audio.
  stream.GetData(block.data(), static_cast<int>(block.size() * 2));
  ASSERT_TRUE(stream.SetPosition(stream.Seconds2Bytes(6.0)));
  EXPECT_EQ(stream.GetPosition(), stream.Seconds2Bytes(6.0));
  const auto rest = ReadAll(stream);
  // Four source seconds remain after 6 s, and at +20 % they give 4 / 1.2 = 3.333 s.
  EXPECT_NEAR(static_cast<double>(rest.size()) / 2 / 44100, 4.0 / 1.2, 0.03);
  // Seeking back after the end makes the stream active again.
  ASSERT_TRUE(stream.SetPosition(0));
  EXPECT_TRUE(stream.IsActive());
}

// A tone that counts the seeks asked of it.
class TCountingTone : public TToneStream {
 public:
  TCountingTone() : TToneStream(440, 44100, 2, 10 * 44100) {}
  // Counts every seek the stream asks of its source, so a test can tell a restart from kept audio
  // apart from a decode again.
  bool SetPosition(int64_t bytes) override {
    ++Seeks;
    return TToneStream::SetPosition(bytes);
  }
  int Seeks = 0;
};

TEST(TempoStream, RestartingWithinWhatIsKeptGivesWhatASeekGivesWithoutDecodingAgain) {
  struct TCase {
    float Tempo, Pitch;
    TSoundQuality Quality;
  } cases[] = {{0, 0, sqStandard}, {20, -3, sqStandard}, {-30, 4, sqHigh}};
  for (const auto& c : cases) {
    auto source = std::make_unique<TCountingTone>();
    TCountingTone* tone = source.get();
    TTempoStream stream(std::move(source), 44100, c.Quality);
    // After this, a restart at frame 44100 must not seek the source, while a restart at 0 must
    // seek it once.
    stream.KeepFrom(44100);
    Read(stream, 3 * 44100);
    // The change comes with the restart, as the preview's does.
    stream.SetTempo(c.Tempo);
    stream.SetPitch(c.Pitch);
    ASSERT_TRUE(stream.RestartAt(44100)) << c.Tempo;
    EXPECT_EQ(tone->Seeks, 0) << c.Tempo << ": decoded again";
    EXPECT_EQ(stream.GetPosition(), stream.Seconds2Bytes(1.0)) << c.Tempo;
    // A fresh stream with the same settings, sought to one second, gives the reference that the
    // restarted output must match exactly.
    TTempoStream sought(std::make_unique<TToneStream>(440, 44100, 2, 10 * 44100), 44100, c.Quality);
    sought.SetTempo(c.Tempo);
    sought.SetPitch(c.Pitch);
    sought.SetPosition(sought.Seconds2Bytes(1.0));
    EXPECT_EQ(Read(stream, 44100), Read(sought, 44100)) << c.Tempo;
    // Before what is kept, the source is sought.
    ASSERT_TRUE(stream.RestartAt(0)) << c.Tempo;
    EXPECT_EQ(tone->Seeks, 1) << c.Tempo;
  }
}

TEST(TempoStream, EndSyncFiresOnceWhenTheSourceIsDecodedToItsEnd) {
  // Half a second of stereo tone.
  TTempoStream stream(std::make_unique<TToneStream>(440, 44100, 2, 44100 / 2));
  int fired = 0;
  stream.SetEndSync([&] { ++fired; });
  ReadAll(stream);
  std::vector<int16_t> block(100);
  // A read after the end returns no bytes and must not fire the callback a second time.
  EXPECT_EQ(stream.GetData(block.data(), 200), 0);
  EXPECT_EQ(fired, 1);
}

TEST(TempoStream, TempoChangeTakesEffectMidStream) {
  TTempoStream stream(std::make_unique<TToneStream>(440, 44100, 2, 10 * 44100));
  std::vector<int16_t> block(2 * 44100);
  stream.GetData(block.data(), static_cast<int>(block.size() * 2));
  const int64_t before = stream.GetPosition();
  // After one second at the normal tempo, +50 % makes the next second of output take about 1.5 s
  // of the source.
  stream.SetTempo(50);
  stream.GetData(block.data(), static_cast<int>(block.size() * 2));
  // One second of output now covers about a second and a half of the source.
  EXPECT_NEAR(stream.Bytes2Seconds(stream.GetPosition() - before), 1.5, 0.1);
}

}  // namespace
