// Saving a section of a file: the frames it takes from the source, the exact length of
// what comes out at the tempo, and a section the file does not hold.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "DecodedAudio.h"
#include "audio/AudioStream.h"
#include "audio/TempoStream.h"
#include "conversion/FileConverter.h"
#include "conversion/FindEncoder.h"
#include "conversion/SectionStream.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

constexpr int Rate = 44100;

// A stereo 16-bit WAV whose every frame tells its own number: the left channel counts up
// to 30000 and the right counts the rounds, so a frame out of place shows.
std::string NumberedWav(const std::string& path, int64_t frames) {
  std::vector<int16_t> samples;
  samples.reserve(static_cast<size_t>(frames * 2));
  for (int64_t i = 0; i < frames; ++i) {
    samples.push_back(static_cast<int16_t>(i % 30000));
    samples.push_back(static_cast<int16_t>(i / 30000));
  }
  const auto u32 = [](std::ofstream& out, uint32_t v) {
    out.write(reinterpret_cast<char*>(&v), 4);
  };
  const auto u16 = [](std::ofstream& out, uint16_t v) {
    out.write(reinterpret_cast<char*>(&v), 2);
  };
  std::ofstream out(path, std::ios::binary);
  const auto data = static_cast<uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  u32(out, 36 + data);
  out.write("WAVEfmt ", 8);
  u32(out, 16);
  u16(out, 1);
  u16(out, 2);
  u32(out, Rate);
  u32(out, Rate * 4);
  u16(out, 4);
  u16(out, 16);
  out.write("data", 4);
  u32(out, data);
  out.write(reinterpret_cast<const char*>(samples.data()), data);
  return path;
}

// Everything a stream gives, as interleaved samples.
std::vector<int16_t> ReadAll(TAudioStream& stream) {
  std::vector<int16_t> all;
  std::vector<int16_t> block(4096);
  for (int n; (n = stream.GetData(block.data(), static_cast<int>(block.size() * 2))) > 0;)
    all.insert(all.end(), block.begin(), block.begin() + n / 2);
  return all;
}

std::vector<int16_t> ReadAll(TTempoStream& stream) {
  std::vector<int16_t> all;
  std::vector<int16_t> block(4096);
  while (stream.IsActive()) {
    const int n = stream.GetData(block.data(), static_cast<int>(block.size() * 2));
    if (n <= 0) break;
    all.insert(all.end(), block.begin(), block.begin() + n / 2);
  }
  return all;
}

TOutputConfig SectionConfig(const TSectionMs& section, int tempo, int pitch) {
  TOutputConfig config;
  config.TempoPercent = tempo;
  config.PitchSemitones = pitch;
  config.CopyTags = false;
  config.Section = section;
  return config;
}

// The section's frames and no others, from a lossless source sample for sample, through
// the tempo stream as the converter reads it (no change: the frames as they are).
TEST(SectionTest, TakesExactlyTheSectionsFrames) {
  TTempDir dir;
  const std::string source = NumberedWav(dir / "numbered.wav", 4 * Rate);
  const struct {
    TSectionMs Section;
    int64_t Begin, End;  // frames
  } cases[] = {
      {{1234, 2500}, 54419, 110250},  // 54419.4 and 110250 frames
      {{0, 10}, 0, 441},
      {{3990, 4000}, 175959, 176400},  // to the very end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(SectionDisplayText(c.Section));
    TTempoStream stream(OpenSection(OpenAudioStream(source, STREAM_DECODE), c.Section));
    EXPECT_EQ(stream.GetLength(), (c.End - c.Begin) * 4);
    const std::vector<int16_t> got = ReadAll(stream);
    ASSERT_EQ(static_cast<int64_t>(got.size()), (c.End - c.Begin) * 2);
    for (int64_t i = 0; i < c.End - c.Begin; ++i) {
      const int64_t frame = c.Begin + i;
      if (got[static_cast<size_t>(i * 2)] != frame % 30000 ||
          got[static_cast<size_t>(i * 2 + 1)] != frame / 30000) {
        ADD_FAILURE() << "frame " << i << " of the section is not source frame " << frame;
        break;
      }
    }
  }
}

// A lossy or compressed source is sought to the begin, not read from its start, and gives
// the same samples as reading through to there.
TEST(SectionTest, SeekingGivesWhatReadingThroughGives) {
  const TSectionMs section{2345, 3456};
  for (const std::string name : {"section-seek.mp3", "section-seek.flac"}) {
    SCOPED_TRACE(name);
    const std::string source = ToneFixture(name, 5);
    const TAudioStreamPtr whole = OpenAudioStream(source, STREAM_DECODE);
    const std::vector<int16_t> all = ReadAll(*whole);
    const TAudioStreamPtr part = OpenSection(OpenAudioStream(source, STREAM_DECODE), section);
    const std::vector<int16_t> got = ReadAll(*part);
    const auto begin = static_cast<size_t>(SectionFrame(section.BeginMs, Rate) * 2);
    const auto end = static_cast<size_t>(SectionFrame(section.EndMs, Rate) * 2);
    ASSERT_LE(end, all.size());
    EXPECT_TRUE(got == std::vector<int16_t>(all.begin() + begin, all.begin() + end));
  }
}

// What the encoder is given is exactly the section's length at the tempo, whatever the
// engine's rounding; the MP3 keeps it through its gapless header, which the decoder reads.
TEST(SectionTest, OutputHasTheSectionsLengthAtTheTempo) {
  const std::string source = ToneFixture("tone2s.wav", 2);
  const TSectionMs section{250, 1733};
  const int64_t frames = SectionFrame(section.EndMs, Rate) - SectionFrame(section.BeginMs, Rate);
  const struct {
    int Tempo, Pitch;
  } cases[] = {{0, 0}, {0, -2}, {20, 0}, {-50, 3}, {50, 0}, {-33, -2}, {7, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Tempo) + "% " + std::to_string(c.Pitch) + " st");
    TTempDir dir;
    TFileConverter converter(SectionConfig(section, c.Tempo, c.Pitch), FindEncoder(), nullptr);
    const TConvertResult result = converter.ConvertFile(source, dir / "part.mp3");
    EXPECT_FALSE(result.Damaged);
    const TDecodedAudio audio = DecodeAudio(dir / "part.mp3");
    EXPECT_EQ(static_cast<int64_t>(audio.Left.size()), SectionOutputFrames(frames, c.Tempo));
    EXPECT_NEAR(result.SavedSeconds, static_cast<double>(audio.Left.size()) / Rate, 1e-3);
  }
  // The pitch of the part is changed as the whole file's would be.
  TTempDir dir;
  TFileConverter converter(SectionConfig({200, 1800}, 0, -2), FindEncoder(), nullptr);
  converter.ConvertFile(source, dir / "low.mp3");
  EXPECT_NEAR(DecodeAudio(dir / "low.mp3").Frequency(), 392, 2);
}

TEST(SectionTest, ASectionTheFileDoesNotHoldMakesNothing) {
  const std::string source = ToneFixture("tone2s.wav", 2);
  const struct {
    TSectionMs Section;
    const char* Said;
  } cases[] = {
      {{1500, 2500}, "the section 0:01.500-0:02.500 ends after the end of the file (0:02.000)"},
      {{3000, 4000}, "the section 0:03.000-0:04.000 ends after the end of the file (0:02.000)"},
  };
  for (const auto& c : cases) {
    TTempDir dir;
    TFileConverter converter(SectionConfig(c.Section, 0, 0), FindEncoder(), nullptr);
    try {
      converter.ConvertFile(source, dir / "part.mp3");
      ADD_FAILURE() << "converted " << SectionDisplayText(c.Section);
    } catch (const EConversionError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot convert \"" + source + "\": " + c.Said);
    }
    EXPECT_TRUE(fs::is_empty(dir.Path()));
  }
}

}  // namespace
