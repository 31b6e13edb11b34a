/*
 * Makes WAV fixtures from lavfi generator sources. It checks that DetectBeatsPerMinute finds a
 * drum's tempo within 1.5 beats per minute and gives no tempo for silence. It also checks that it
 * throws EAudioError for a missing file.
 */
#include "audio/BeatDetect.h"

#include <gtest/gtest.h>

#include <string>

#include "audio/AudioStream.h"
#include "support/Fixtures.h"

namespace {

// Thirty seconds of a low thump on every beat, as a drum gives it, over a quiet tone.
std::string DrumTrack(int beatsPerMinute) {
  // Time modulo the beat period, so at 120 bpm it runs 0 to 0.5 s and restarts. exp(-30*beat)
  // brings each thump to about 5% within 0.1 s. The backslash escapes the comma inside the filter
  // expression.
  const std::string beat = "mod(t\\," + std::to_string(60.0 / beatsPerMinute) + ")";
  return MakeFixture("drum-" + std::to_string(beatsPerMinute) + "bpm.wav",
                     {"-f", "lavfi", "-i",
                      "aevalsrc=0.05*sin(2*PI*440*t)+0.5*sin(2*PI*200*" + beat + ")*exp(-30*" +
                          beat + "):s=44100:d=30",
                      "-ac", "2"});
}

TEST(BeatDetectionTest, FindsTheBeatOfADrum) {
  for (const int bpm : {90, 100, 120}) {
    SCOPED_TRACE(bpm);
    // value_or(0) turns a missing tempo into 0, so that case fails by distance.
    EXPECT_NEAR(DetectBeatsPerMinute(DrumTrack(bpm)).value_or(0), bpm, 1.5);
  }
}

TEST(BeatDetectionTest, NoBeatInSilenceAndNoFileIsAnError) {
  const std::string silence = MakeFixture(
      "silence-10s.wav", {"-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo", "-t", "10"});
  EXPECT_EQ(DetectBeatsPerMinute(silence).value_or(0), 0);
  EXPECT_THROW(DetectBeatsPerMinute("/no/such/file.wav").value_or(0), EAudioError);
}

}  // namespace
