/*
 * Tests that audio files of each supported kind open into streams of 16-bit interleaved PCM whose
 * reported length, position, seeks and errors agree with what a continuous read delivers. Fixtures
 * come from `Tone` and `MakeFixture`, which build files from encoder arguments, or from
 * `TestDataFile`, while the MIDI files are assembled byte by byte in memory. `ReadAll`, `Read` and
 * `Rms` turn a stream into samples and a level, and every check compares those against frame
 * counts worked out from the rate. The MIDI tests set a process-wide default SoundFont through
 * `TDefaultFont`, whose destructor clears it again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "audio/AudioLibrary.h"
#include "audio/AudioStream.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

namespace {

// Reads the stream to its end; the PCM is kept when asked for.
int64_t ReadAll(TAudioStream& stream, std::vector<int16_t>* pcm = nullptr) {
  // GetData counts bytes, so the 10000-byte buffer holds up to 5000 samples per call.
  std::vector<char> buffer(10000);
  int64_t total = 0;
  // Stops at the first call that returns zero or less; a negative result is never added to the
  // total.
  for (int got; (got = stream.GetData(buffer.data(), static_cast<int>(buffer.size()))) > 0;) {
    total += got;
    if (pcm) {
      // The `got` bytes hold `got / 2` samples, left and right interleaved for stereo.
      const auto* samples = reinterpret_cast<const int16_t*>(buffer.data());
      pcm->insert(pcm->end(), samples, samples + got / 2);
    }
  }
  return total;
}

// One GetData call for `frames` frames: 3000 stereo frames ask for 6000 samples, i.e. 12000 bytes.
// A shorter answer shrinks the vector, and a negative one leaves it empty.
std::vector<int16_t> Read(TAudioStream& stream, int frames) {
  std::vector<int16_t> pcm(static_cast<size_t>(frames * stream.Channels()));
  const int got = stream.GetData(pcm.data(), static_cast<int>(pcm.size() * 2));
  pcm.resize(static_cast<size_t>(std::max(got, 0) / 2));
  return pcm;
}

// Root mean square of `pcm[first + offset]` onward in steps of `step`, below `first + count` and
// the vector's end; step 2 with offset 0 or 1 takes only the left or the right channel. With no
// samples in range it returns 0.
double Rms(const std::vector<int16_t>& pcm, size_t first, size_t count, size_t step = 1,
           size_t offset = 0) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = first + offset; i < first + count && i < pcm.size(); i += step, ++n)
    sum += static_cast<double>(pcm[i]) * pcm[i];
  return n ? std::sqrt(sum / static_cast<double>(n)) : 0;
}

// One file kind: how to build it and what its stream must report.
struct TFormatCase {
  std::string Name;
  std::function<std::string()> Make;
  int Rate;
  int Channels;
  int64_t Frames;     // the source's length in frames, -1 when the format adds some
  int64_t Tolerance;  // allowed difference between GetLength and the decoded frames
};

// The expected lengths below take each `Tone` fixture as 2 s at 44.1 kHz, i.e. 88200 frames.
std::string Tone(const std::string& name, std::vector<std::string> args = {}) {
  return ToneFixture(name, 2, args);
}

std::vector<TFormatCase> FormatCases() {
  // A Frames of -1 leaves the reported length unchecked, and a Tolerance of 0 means the decoded
  // frames must equal GetLength exactly.
  return {
      {"wav", [] { return Tone("tone2.wav"); }, 44100, 2, 88200, 0},
      {"mp3 with LAME header",
       [] {
         return Tone("tone2.mp3", {"-b:a", "128k"});
       },
       44100, 2, 88200, 0},
      {"mp3 behind an ID3v2 tag with cover art",
       [] {
         // A one-frame 300x300 image is attached as cover art in an ID3v2.3 tag with the audio
         // copied unchanged, so the decoder has to step over the tag to find the first MPEG frame.
         const std::string cover = MakeFixture(
             "cover.png", {"-f", "lavfi", "-i", "color=c=red:s=300x300:d=0.04", "-frames:v", "1"});
         return MakeFixture("tone2-cover.mp3",
                            {"-i", Tone("tone2.mp3", {"-b:a", "128k"}), "-i", cover, "-map", "0:a",
                             "-map", "1:v", "-c", "copy", "-disposition:v", "attached_pic",
                             "-id3v2_version", "3", "-metadata", "title=A title"});
       },
       44100, 2, 88200, 0},
      {"VBR mp3 without frame count",
       [] {
         // Without the Xing header there is no stored frame count, so the length is not compared
         // with a fixed number.
         return Tone("tone2-vbr.mp3", {"-q:a", "4", "-write_xing", "0"});
       },
       44100, 2, -1, 0},
      {"mp2",
       [] {
         return Tone("tone2.mp2", {"-c:a", "mp2"});
       },
       44100, 2, -1, 0},
      {"mp1", [] { return TestDataFile("sig.mp1"); }, 44100, 2, -1, 0},
      {"wma",
       [] {
         return Tone("tone2.wma", {"-c:a", "wmav2"});
       },
       44100, 2, -1, 0},
      {"ogg",
       [] {
         return Tone("tone2.ogg", {"-c:a", "libvorbis"});
       },
       44100, 2, 88200, 0},
      {"ape", [] { return TestDataFile("sig.ape"); }, 44100, 2, 132300, 0},
      {"flac", [] { return Tone("tone2.flac"); }, 44100, 2, 88200, 0},
      {"aac (ADTS)",
       [] {
         return Tone("tone2.aac", {"-c:a", "aac", "-aac_pns", "0"});
       },
       44100, 2, -1, 0},
      {"m4a AAC",
       [] {
         return Tone("tone2-aac.m4a", {"-c:a", "aac", "-aac_pns", "0"});
       },
       44100, 2, 88200, 0},
      {"m4a Apple Lossless",
       [] {
         return Tone("tone2-alac.m4a", {"-c:a", "alac"});
       },
       44100, 2, 88200, 0},
      {"wv", [] { return Tone("tone2.wv"); }, 44100, 2, 88200, 0},
      {"aiff", [] { return Tone("tone2.aiff"); }, 44100, 2, 88200, 0},
      {"aif", [] { return Tone("tone2.aif"); }, 44100, 2, 88200, 0},
      {"mono 22 kHz flac",
       [] {
         // One second at 22050 Hz mono: 22050 frames of 2 bytes each.
         return MakeFixture("mono22.flac", {"-f", "lavfi", "-i",
                                            "sine=frequency=300:sample_rate=22050:duration=1"});
       },
       22050, 1, 22050, 0},
      {"module", [] { return TestDataFile("high-score.mod"); }, 44100, 2, -1, 0},
  };
}

}  // namespace

// Every listed type opens, and its length is what reading delivers.
TEST(OpenAudioStream, EveryTypeOpensAndMeasures) {
  for (const TFormatCase& c : FormatCases()) {
    SCOPED_TRACE(c.Name);
    // STREAM_DECODE asks for a stream that is only decoded, which IsDecodeOnly must then confirm.
    TAudioStreamPtr stream = OpenAudioStream(c.Make(), STREAM_DECODE);
    EXPECT_TRUE(stream->IsDecodeOnly());
    EXPECT_EQ(stream->SampleRate(), c.Rate);
    EXPECT_EQ(stream->Channels(), c.Channels);
    // Two bytes per sample and channel: a stereo length of 352800 bytes is 88200 frames.
    const int64_t bytesPerFrame = c.Channels * 2;
    const int64_t length = stream->GetLength() / bytesPerFrame;
    if (c.Frames >= 0) {
      EXPECT_EQ(length, c.Frames);
    }
    std::vector<int16_t> pcm;
    const int64_t decoded = ReadAll(*stream, &pcm) / bytesPerFrame;
    // Above 100 the decoded tone is not silence.
    EXPECT_GT(Rms(pcm, 0, pcm.size()), 100);
    EXPECT_NEAR(static_cast<double>(decoded), static_cast<double>(length),
                static_cast<double>(c.Tolerance));
    // Once the end is read, the position counts exactly the bytes handed out.
    EXPECT_EQ(stream->GetPosition(), decoded * bytesPerFrame);
  }
}

// A file cut short plays up to the cut and ends there, with nothing made up after it.
TEST(OpenAudioStream, TruncatedFileEndsAtTheCut) {
  TTempDir dir;
  const std::string flac = ReadFile(Tone("tone2.flac"));
  // Only the first half of the FLAC bytes is kept, so the header still describes the full 2 s.
  WriteFile(dir / "cut.flac", flac.substr(0, flac.size() / 2));
  TAudioStreamPtr stream = OpenAudioStream(dir / "cut.flac", STREAM_DECODE);
  // The length comes from the header (88200 frames × 4 bytes), not from what is left of the data.
  EXPECT_EQ(stream->GetLength(), 88200 * 4);
  std::vector<int16_t> pcm;
  const int64_t decoded = ReadAll(*stream, &pcm) / 4;
  // Roughly half of the frames decode: more than a quarter, fewer than three quarters.
  EXPECT_GT(decoded, 88200 / 4);
  EXPECT_LT(decoded, 88200 * 3 / 4);
  // The last 2000 samples (1000 frames) still carry the tone, so no silence is padded after the
  // cut.
  EXPECT_GT(Rms(pcm, pcm.size() - 2000, 2000), 1000);
}

// Past the end of the data of a cut file there is nothing to reach: the seek is refused
// and reading goes on where it stood, whether the end was met before or by that seek.
TEST(OpenAudioStream, APositionPastTheDataOfACutFileIsRefused) {
  TTempDir dir;
  const std::string flac = ReadFile(Tone("tone2.flac"));
  WriteFile(dir / "cut.flac", flac.substr(0, flac.size() / 2));
  std::vector<int16_t> whole;
  const int64_t decoded = ReadAll(*OpenAudioStream(dir / "cut.flac", STREAM_DECODE), &whole) / 4;
  // 88200 × 9 / 10 = 79380 frames, inside the header's length but past the decoded data.
  const int64_t past = 88200 * 9 / 10;  // within the length the header gives
  ASSERT_LT(decoded, past);
  // Run twice: once with the end of the data still unknown, once after a read has already met it.
  for (const bool endKnown : {false, true}) {
    SCOPED_TRACE(endKnown);
    TAudioStreamPtr stream = OpenAudioStream(dir / "cut.flac", STREAM_DECODE);
    if (endKnown) {
      // Reading from 100 frames before the end runs into the cut, which makes the decoded length
      // known before the refused seek.
      ASSERT_TRUE(stream->SetPosition((decoded - 100) * 4));
      ReadAll(*stream);
      ASSERT_TRUE(stream->SetPosition(0));
    }
    // DecodedLength stays -1 until the end of the data has been met.
    EXPECT_EQ(stream->DecodedLength(), endKnown ? decoded * 4 : -1);
    const std::vector<int16_t> first = Read(*stream, 3000);
    // A refused seek still tries to reach the target and so finds the end, which is why EndedEarly
    // and DecodedLength hold afterwards even on the first pass.
    EXPECT_FALSE(stream->SetPosition(past * 4));
    EXPECT_TRUE(stream->EndedEarly());
    EXPECT_EQ(stream->DecodedLength(), decoded * 4);
    // Still at 3000 frames × 4 = 12000 bytes: the refused seek left the position where it was.
    EXPECT_EQ(stream->GetPosition(), 3000 * 4);
    std::vector<int16_t> rest;
    ReadAll(*stream, &rest);
    std::vector<int16_t> read = first;
    read.insert(read.end(), rest.begin(), rest.end());
    // The read resumes from that same point, so the two pieces add up to the continuous read.
    EXPECT_TRUE(read == whole);
    // Up to the end of the data, seeking is as it was.
    ASSERT_TRUE(stream->SetPosition(decoded / 2 * 4));
    // Frame f of a stereo vector starts at sample f × 2.
    EXPECT_EQ(Read(*stream, 10), std::vector<int16_t>(whole.begin() + decoded / 2 * 2,
                                                      whole.begin() + (decoded / 2 + 10) * 2));
    // A seek to exactly the end of the data is accepted, and reading there yields 0 bytes.
    EXPECT_TRUE(stream->SetPosition(decoded * 4));
    EXPECT_EQ(stream->GetData(rest.data(), 400), 0);
  }
}

// More than two channels are mixed down, not cut: a tone only in the centre of a 5.1 file
// is heard on both sides.
TEST(OpenAudioStream, SurroundIsMixedDownToStereo) {
  // The pan filter places the sine only in the front centre channel of a 5.1 layout.
  const std::string path = MakeFixture(
      "centre51.flac", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1",
                        "-af", "pan=5.1|FC=c0"});
  TAudioStreamPtr stream = OpenAudioStream(path, 0);
  EXPECT_EQ(stream->Channels(), 2);
  // One second, 44100 frames, at 4 bytes per stereo frame.
  EXPECT_EQ(stream->GetLength(), 44100 * 4);
  std::vector<int16_t> pcm;
  EXPECT_EQ(ReadAll(*stream, &pcm), 44100 * 4);
  // Step 2 with offset 0 then 1 measures the left and the right channel on their own.
  EXPECT_GT(Rms(pcm, 0, pcm.size(), 2, 0), 500);
  EXPECT_GT(Rms(pcm, 0, pcm.size(), 2, 1), 500);
}

// A seek lands on exactly the samples a continuous read gives there, forwards and back.
TEST(OpenAudioStream, SeekingMatchesContinuousRead) {
  // Lossy decoders are exact too once they have settled; only ADTS AAC, which has no
  // priming to decode first, may differ slightly in its very first frame.
  struct TSeekCase {
    std::string Name;
    std::function<std::string()> Make;
    // Largest absolute sample difference allowed between a seek and the continuous read.
    int Tolerance;
  };
  const std::vector<TSeekCase> cases = {
      {"mp3",
       [] {
         return Tone("tone2.mp3", {"-b:a", "128k"});
       },
       0},
      {"VBR mp3",
       [] {
         return Tone("tone2-vbr.mp3", {"-q:a", "4", "-write_xing", "0"});
       },
       0},
      {"mp2",
       [] {
         return Tone("tone2.mp2", {"-c:a", "mp2"});
       },
       0},
      {"mp1", [] { return TestDataFile("sig.mp1"); }, 0},
      {"ogg",
       [] {
         return Tone("tone2.ogg", {"-c:a", "libvorbis"});
       },
       0},
      {"ape", [] { return TestDataFile("sig.ape"); }, 0},
      {"flac", [] { return Tone("tone2.flac"); }, 0},
      {"m4a AAC",
       [] {
         return Tone("tone2-aac.m4a", {"-c:a", "aac", "-aac_pns", "0"});
       },
       0},
      {"aac (ADTS)",
       [] {
         return Tone("tone2.aac", {"-c:a", "aac", "-aac_pns", "0"});
       },
       32},
      {"wv", [] { return Tone("tone2.wv"); }, 0},
      {"wma",
       [] {
         return Tone("tone2.wma", {"-c:a", "wmav2"});
       },
       0},
  };
  for (const TSeekCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = c.Make();
    std::vector<int16_t> whole;
    // The reference comes from a separate stream read straight through from the start.
    ReadAll(*OpenAudioStream(path, STREAM_DECODE), &whole);
    TAudioStreamPtr stream = OpenAudioStream(path, STREAM_DECODE);
    const int bytesPerFrame = stream->BytesPerFrame();
    const int64_t frames = static_cast<int64_t>(whole.size()) / stream->Channels();
    // For 88200 frames the targets are 52937, 4410, 0, 44099 and 87900: forward, back to the
    // start, and then forward again to near the end.
    for (int64_t target :
         {frames * 3 / 5 + 17, int64_t{4410}, int64_t{0}, frames / 2 - 1, frames - 300}) {
      SCOPED_TRACE(target);
      ASSERT_TRUE(stream->SetPosition(target * bytesPerFrame));
      EXPECT_EQ(stream->GetPosition(), target * bytesPerFrame);
      // At the last target only 300 frames remain, so `got` is shorter than 2000 frames.
      const std::vector<int16_t> got = Read(*stream, 2000);
      const auto from = whole.begin() + target * stream->Channels();
      const std::vector<int16_t> expected(
          from, from + std::min<int64_t>(static_cast<int64_t>(got.size()),
                                         static_cast<int64_t>(whole.end() - from)));
      // The expected run is cut to whichever is shorter, so equal sizes also prove the read did
      // not run past the end of the file.
      ASSERT_EQ(got.size(), expected.size());
      int maxDifference = 0;
      for (size_t i = 0; i < got.size(); ++i)
        maxDifference = std::max(maxDifference, std::abs(got[i] - expected[i]));
      EXPECT_LE(maxDifference, c.Tolerance);
    }
    // One frame beyond the reported length is refused.
    EXPECT_FALSE(stream->SetPosition(stream->GetLength() + bytesPerFrame));
  }
}

// Failures carry the text and code the user reads.
TEST(OpenAudioStream, FailuresCarryTextAndCode) {
  TTempDir dir;
  WriteFile(dir / "empty.mp3", "");
  WriteFile(dir / "text.mp3", "This is not audio, only some words in a text file.\n");
  // MP3 data under an upper-case .WMA name is sent down the Windows Media path and fails there as
  // an unsupported format.
  std::filesystem::copy_file(Tone("tone2.mp3", {"-b:a", "128k"}), dir / "mpeg.WMA");
  // A Windows Media file with a content encryption object added to its header.
  std::string asf = ReadFile(Tone("tone2.wma", {"-c:a", "wmav2"}));
  std::string encryption("\xFB\xB3\x11\x22\x23\xBD\xD2\x11\xB4\xB7\x00\xC0\x4F\xB5\xA1\xE3", 16);
  // The pieces add up to 16 + 8 + 4 + 8 + 8 = 44 bytes, inserted as one more header object.
  encryption += std::string("\x2C\0\0\0\0\0\0\0", 8) + std::string(4, '\0') +
                std::string("\x04\0\0\0DRM\0", 8) + std::string(8, '\0');
  // Reads `bytes` bytes at `at` as a little-endian number, adds `add`, and writes the sum back at
  // the same width; a carry past that width is lost.
  auto addLittleEndian = [&asf](size_t at, int bytes, uint64_t add) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
      value = (value << 8) | static_cast<unsigned char>(asf[at + static_cast<size_t>(i)]);
    value += add;
    for (int i = 0; i < bytes; ++i)
      asf[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
  };
  // In the ASF header object the 64-bit size sits at byte 16 and the 32-bit object count at byte
  // 24; its sub-objects begin at byte 30, where the new object goes in.
  addLittleEndian(16, 8, encryption.size());
  addLittleEndian(24, 4, 1);
  asf.insert(30, encryption);
  WriteFile(dir / "protected.wma", asf);
  const std::string unsupported = "Can't open file. Unsupported format.(41)";
  // Each case is a path, the expected code and the exact message; a missing file and a directory
  // share code 2 but not their text.
  const std::vector<std::tuple<std::string, int, std::string>> cases = {
      {dir / "missing.mp3", 2, "Can't open file.(2)"},
      {dir / "missing.wma", 2, "Can't open file.(2)"},
      {dir.Path().string(), 2, "Can't open file: not a regular file.(2)"},
      {dir / "empty.mp3", 41, unsupported},
      {dir / "text.mp3", 41, unsupported},
      {dir / "mpeg.WMA", 41, unsupported},
      {dir / "protected.wma", 1000, "Can't open wma file. This file is DRM protected.(1000)"},
  };
  for (const auto& [path, code, message] : cases) {
    SCOPED_TRACE(path);
    try {
      // Any open that succeeds is itself a failure of the case.
      OpenAudioStream(path, 0);
      ADD_FAILURE() << "opened";
    } catch (const EAudioError& error) {
      EXPECT_EQ(error.Code(), code);
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
  // An error built from a code alone takes its text from that code and ends with the code in
  // parentheses, and code 44 falls back to the plain open text.
  EXPECT_STREQ(EAudioError(8).what(),
               "Initialization failed. Please check whether the sound card works normally.(8)");
  EXPECT_STREQ(EAudioError(1000).what(), "Can't open wma file. This file is DRM protected.(1000)");
  EXPECT_STREQ(EAudioError(1001).what(),
               "Can't open wma file. Please check whether Windows Media Player's version is not "
               "less than 9.0 (1001)");
  EXPECT_STREQ(EAudioError(44).what(), "Can't open file.(44)");
}

// The extension picks only the Windows Media path; any other name goes through the chain.
TEST(OpenAudioStream, NameWithoutKnownExtensionGoesThroughTheChain) {
  TTempDir dir;
  std::filesystem::copy_file(Tone("tone2.flac"), dir / "no extension");
  // The directory carries the Windows Media extension, but the file inside is named .txt and holds
  // module data, so it is the file's own name that decides the path.
  std::filesystem::create_directory(dir / "folder.wma");
  std::filesystem::copy_file(TestDataFile("high-score.mod"), dir / "folder.wma/song.txt");
  // The mixed-case extension still picks the Windows Media path.
  std::filesystem::copy_file(Tone("tone2.wma", {"-c:a", "wmav2"}), dir / "windows.media.WmA");
  EXPECT_EQ(OpenAudioStream(dir / "no extension", 0)->GetLength(), 88200 * 4);
  EXPECT_EQ(OpenAudioStream(dir / "folder.wma/song.txt", 0)->SampleRate(), 44100);
  EXPECT_EQ(OpenAudioStream(dir / "windows.media.WmA", 0)->Channels(), 2);
}

TEST(TAudioStream, SecondsAndBytesCountWholeFrames) {
  TAudioStreamPtr stream = OpenAudioStream(Tone("tone2.wav"), 0);
  EXPECT_EQ(stream->Seconds2Bytes(1.0), 44100 * 4);
  // 0.00003 s × 44100 = 1.323 frames, rounded down to one whole frame, i.e. 4 bytes.
  EXPECT_EQ(stream->Seconds2Bytes(0.00003), 4);  // 1.3 frames
  // The 3 bytes past frame 44100 make no whole frame, so the result is exactly 1.0 s.
  EXPECT_DOUBLE_EQ(stream->Bytes2Seconds(44100 * 4 + 3), 1.0);
  EXPECT_DOUBLE_EQ(stream->Bytes2Seconds(22050 * 4), 0.5);
}

namespace {

// Variable-length quantity: 7 bits per byte, most significant first, 0x80 set on every byte but
// the last; 1440 = 11 × 128 + 32 gives 0x8B 0x20.
std::string VarLen(uint32_t value) {
  std::string bytes(1, static_cast<char>(value & 0x7F));
  while (value >>= 7) bytes.insert(bytes.begin(), static_cast<char>(0x80 | (value & 0x7F)));
  return bytes;
}

// The lowest `count` bytes of `value`, most significant first: 480 in 2 bytes is 0x01 0xE0.
std::string BigEndianBytes(uint32_t value, int count) {
  std::string bytes;
  for (int i = count - 1; i >= 0; --i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

// A track from (delta ticks, event bytes) pairs.
std::string Track(const std::vector<std::pair<uint32_t, std::string>>& events) {
  std::string body;
  for (const auto& [delta, bytes] : events) body += VarLen(delta) + bytes;
  // A track chunk: its tag, the body length as 4 big-endian bytes, then the body.
  return "MTrk" + BigEndianBytes(static_cast<uint32_t>(body.size()), 4) + body;
}

// 480 ticks per quarter; 120 bpm, from tick 960 on 240 bpm. A piano note at 0 s, another at
// tick 1920 = 1.5 s; the last event at tick 2400 = 1.75 s.
std::string TwoNotesMidi() {
  using namespace std::string_literals;
  // The tempo events at tick 0 and at tick 960 give the two tempos from the comment above, and
  // each track ends with an end-of-track meta event.
  const std::string tempoTrack = Track(
      {{0, "\xFF\x51\x03\x07\xA1\x20"s}, {960, "\xFF\x51\x03\x03\xD0\x90"s}, {0, "\xFF\x2F\x00"s}});
  // Deltas accumulate to ticks 0, 480, 1920 and 2400: 960 ticks at 120 bpm take 1 s, the next 960
  // at 240 bpm take 0.5 s, and the last 480 take 0.25 s.
  const std::string noteTrack = Track({{0, "\xC0\x00"s},
                                       {0, "\x90\x3C\x7F"s},
                                       {480, "\x80\x3C\x40"s},
                                       {1440, "\x90\x3C\x7F"s},
                                       {480, "\x3C\x00"s},  // running status: note on, velocity 0
                                       {0, "\xFF\x2F\x00"s}});
  // Header chunk: 6 bytes of data, format 1, two tracks, 480 ticks per quarter.
  return "MThd"s + BigEndianBytes(6, 4) + BigEndianBytes(1, 2) + BigEndianBytes(2, 2) +
         BigEndianBytes(480, 2) + tempoTrack + noteTrack;
}

// 1.75 s × 44100 = 77175 frames.
constexpr int64_t kMidiFrames = 77175;       // 1.75 s
// 1.5 s × 44100 = 66150 frames.
constexpr int64_t kSecondNoteFrame = 66150;  // 1.5 s

// The first frame from `from` on whose left sample rises above half the peak that follows.
int64_t Onset(const std::vector<int16_t>& pcm, int64_t from, int64_t window) {
  // The peak is taken only within `window` frames, but the search for the onset may run on to the
  // end of the vector; it returns -1 when no sample exceeds half the peak.
  int peak = 0;
  for (int64_t f = from; f < from + window && f * 2 < static_cast<int64_t>(pcm.size()); ++f)
    peak = std::max(peak, std::abs(static_cast<int>(pcm[static_cast<size_t>(f * 2)])));
  for (int64_t f = from; f * 2 < static_cast<int64_t>(pcm.size()); ++f)
    if (std::abs(static_cast<int>(pcm[static_cast<size_t>(f * 2)])) * 2 > peak) return f;
  return -1;
}

// Sets the default font for MIDI streams for as long as it lives and clears it in its destructor,
// so nothing carries over even when a check fails or GTEST_SKIP leaves the test early.
class TDefaultFont {
 public:
  explicit TDefaultFont(const std::string& path) { MidiStreamSetFonts({path, -1, 0}); }
  ~TDefaultFont() { MidiStreamSetFonts({}); }
};

}  // namespace

TEST(MidiFont, OnlySoundFontsAreAccepted) {
  TTempDir dir;
  // A RIFF file of form WAVE is not a SoundFont and has to be refused.
  WriteFile(dir / "not.sf2", "RIFF\x04\x00\x00\x00WAVE");
  EXPECT_FALSE(MidiFontInit(dir / "not.sf2"));
  EXPECT_FALSE(MidiFontInit(dir / "missing.sf2"));
  if (std::filesystem::exists(SystemMidiFontPath)) {
    EXPECT_TRUE(MidiFontInit(SystemMidiFontPath));
  }
  // Setting and reading back the default path checks only the stored value, so the path need not
  // exist.
  MidiStreamSetFonts({"/some/font.sf2", -1, 0});
  EXPECT_EQ(MidiGetDefaultFont().Path, "/some/font.sf2");
  MidiStreamSetFonts({});
  EXPECT_EQ(MidiGetDefaultFont().Path, "");
}

// The length follows the tempo map; with a SoundFont the notes sound where the map puts
// them, also after a seek; without one the file opens and plays silent.
TEST(MidiStream, LengthFollowsTheTempoMap) {
  TTempDir dir;
  WriteFile(dir / "two notes.mid", TwoNotesMidi());
  const std::string smf = TwoNotesMidi();
  // RMID wrapper: form type, a data chunk id and the SMF size as 4 little-endian bytes, of which
  // only the low two are written.
  std::string rmid = "RMIDdata" + std::string(1, static_cast<char>(smf.size() & 0xFF)) +
                     std::string(1, static_cast<char>(smf.size() >> 8)) + std::string(2, '\0') +
                     smf;
  // RIFF chunks are padded to an even length.
  if (smf.size() & 1) rmid += '\0';
  const uint32_t riffSize = static_cast<uint32_t>(rmid.size());
  std::string riff = "RIFF";
  // The RIFF size counts everything after the size field, little-endian.
  for (int i = 0; i < 4; ++i) riff += static_cast<char>((riffSize >> (8 * i)) & 0xFF);
  WriteFile(dir / "wrapped.midi", riff + rmid);

  // Both the bare SMF and the RIFF-wrapped one measure 77175 frames from the tempo map alone.
  for (const std::string name : {"two notes.mid", "wrapped.midi"}) {
    SCOPED_TRACE(name);
    TAudioStreamPtr measured = OpenAudioStream(dir / name, 0);
    EXPECT_EQ(measured->SampleRate(), 44100);
    EXPECT_EQ(measured->Channels(), 2);
    EXPECT_EQ(measured->GetLength(), kMidiFrames * 4);
  }

  {
    TDefaultFont noFont("");
    std::vector<int16_t> pcm;
    // The test expects the full length while every sample stays zero (an RMS of exactly 0).
    EXPECT_EQ(ReadAll(*OpenAudioStream(dir / "two notes.mid", STREAM_DECODE), &pcm),
              kMidiFrames * 4);
    EXPECT_EQ(Rms(pcm, 0, pcm.size()), 0);
  }

  if (!std::filesystem::exists(SystemMidiFontPath)) GTEST_SKIP() << "no General MIDI SoundFont";
  TDefaultFont font(SystemMidiFontPath);
  std::vector<int16_t> pcm;
  TAudioStreamPtr stream = OpenAudioStream(dir / "two notes.mid", STREAM_DECODE);
  EXPECT_EQ(ReadAll(*stream, &pcm), kMidiFrames * 4);
  // The first note sounds within the first half second: 22050 frames, i.e. 44100 samples.
  EXPECT_GT(Rms(pcm, 0, 22050 * 2), 100);
  // The same note twice: its attack is alike, so the onsets lie the notes' distance apart
  // (FluidSynth places events on blocks of 64 frames, and one more at a tempo change).
  const int64_t onset = Onset(pcm, kSecondNoteFrame - 4410, 8820);
  EXPECT_NEAR(static_cast<double>(onset - Onset(pcm, 0, 8820)), kSecondNoteFrame, 128);

  // The seek lands 0.1 s before the second note, at frame 61740.
  const int64_t seekFrame = kSecondNoteFrame - 4410;
  ASSERT_TRUE(stream->SetPosition(seekFrame * 4));
  EXPECT_EQ(stream->GetPosition(), seekFrame * 4);
  std::vector<int16_t> after;
  ReadAll(*stream, &after);
  // What remains is 77175 − 61740 = 15435 frames.
  EXPECT_EQ(static_cast<int64_t>(after.size()) / 2, kMidiFrames - seekFrame);
  const int64_t seekOnset = Onset(after, 0, 8820);
  // Measured from the seek point, the second note's onset matches the continuous read's within the
  // same 128 frames.
  EXPECT_NEAR(static_cast<double>(seekFrame + seekOnset), static_cast<double>(onset), 128);
  // Nothing of what sounded before the seek rings on.
  EXPECT_LT(Rms(after, 0, 4000 * 2), 5);
}

// Module music comes from its own renderer at 44.1 kHz, not from FFmpeg's.
TEST(ModuleStream, SeeksToTheFrame) {
  TAudioStreamPtr stream = OpenAudioStream(TestDataFile("high-score.mod"), STREAM_DECODE);
  EXPECT_EQ(stream->SampleRate(), 44100);
  // 69.12 s × 44100 is truncated to 3048192 frames before being turned into bytes.
  EXPECT_EQ(stream->GetLength(), static_cast<int64_t>(69.12 * 44100) * 4);
  // Ten seconds plus 123 frames, off any round block boundary.
  const int64_t target = 441000 + 123;
  ASSERT_TRUE(stream->SetPosition(target * 4));
  EXPECT_EQ(stream->GetPosition(), target * 4);
  std::vector<int16_t> sought = Read(*stream, 4410);
  // At 10 s there is room for all 4410 frames, i.e. 8820 samples.
  EXPECT_EQ(sought.size(), 4410u * 2);
  EXPECT_GT(Rms(sought, 0, sought.size()), 100);
  EXPECT_FALSE(stream->SetPosition(stream->GetLength() + 4));
}
