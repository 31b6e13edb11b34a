// The beat found in generated click tracks of known tempo, as a file and in spans of it.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>

#include "audio/AudioStream.h"
#include "audio/BeatDetect.h"
#include "support/Fixtures.h"

namespace {

// 15 s of beats (a short low thump, as a bass drum's) at 100 per minute, then 15 s at
// 140, over a quiet high tone.
std::string TwoTempoTrack() {
  return MakeFixture(
      "beats-100-140.wav",
      {"-f", "lavfi", "-i",
       "aevalsrc=0.05*sin(2*PI*880*t)+if(lt(t\\,15)\\,0.8*sin(2*PI*70*t)*exp(-25*mod(t\\,0.6))"
       "\\,0.8*sin(2*PI*70*t)*exp(-25*mod(t-15\\,60/140))):s=44100:d=30",
       "-ac", "2"});
}

TEST(BeatDetect, FindsTheTempoOfTheSpanAsked) {
  const std::string track = TwoTempoTrack();
  struct TCase {
    double Begin, End, Bpm;
  } cases[] = {{0, 15, 100}, {15, 30, 140}, {16, 0, 140}, {1, 14, 100}};
  for (const auto& c : cases) {
    const std::optional<double> bpm = DetectBeatsPerMinute(track, c.Begin, c.End);
    ASSERT_TRUE(bpm.has_value()) << c.Begin;
    EXPECT_NEAR(*bpm, c.Bpm, 1.5) << c.Begin << ".." << c.End;
  }
}

TEST(BeatDetect, NothingForNoBeatAStoppedSearchOrAnEmptySpanAndTheOpenersErrorForNoFile) {
  const std::string track = TwoTempoTrack();
  const std::atomic<bool> stop{true};
  EXPECT_FALSE(DetectBeatsPerMinute(track, 0, 15, &stop).has_value());
  EXPECT_FALSE(DetectBeatsPerMinute(track, 40, 50).has_value());  // past the end
  // A steady tone has no beat.
  EXPECT_FALSE(DetectBeatsPerMinute(ToneFixture("tone-10s.wav", 10)).has_value());
  EXPECT_THROW(DetectBeatsPerMinute("/nonexistent/x.wav"), EAudioError);
}

}  // namespace
