/*
 * Tests the encoder side of a conversion: the lame command line and its argument list, the byte
 * estimate at a tempo, where the encoder is looked up, the WAVE header given to it, and
 * TEncoderProcess running real and scripted encoders. Each process test writes PCM through Write,
 * then calls Stop and reads the exit code, messages and end description. Written files are decoded
 * with DecodeAudio to check their length and pitch. Small shell scripts made by WriteScript play
 * encoders that fail, hang or die by a signal.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <vector>

#include "DecodedAudio.h"
#include "conversion/EncoderProcess.h"
#include "conversion/FindEncoder.h"
#include "conversion/OutputConfig.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Writes a shell script and sets mode 0755, so that the file can be started as a program.
void WriteScript(const std::string& path, const std::string& body) {
  WriteFile(path, "#!/bin/sh\n" + body + "\n");
  chmod(path.c_str(), 0755);
}

// Interleaved 16-bit sine of amplitude 10000, with each frame repeating one sample in every
// channel. For example, 1.5 s of stereo at 44100 Hz gives 66150 frames, or 132300 samples.
std::vector<int16_t> Tone(int rate, int channels, double seconds, double hz) {
  std::vector<int16_t> pcm;
  const int frames = static_cast<int>(rate * seconds);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      pcm.push_back(static_cast<int16_t>(10000 * std::sin(2 * M_PI * hz * i / rate)));
  return pcm;
}

TEST(EncoderCommandLineTest, ReadsAsTheUserSeesIt) {
  // The program and the output are quoted, so spaces and % in the file name stay one word on the
  // shown command line.
  EXPECT_EQ(BuildEncoderCommandLine("/opt/lv/lame", 128, "/out/My Song_+20%.mp3"),
            "\"/opt/lv/lame\" --alt-preset cbr 128  - \"/out/My Song_+20%.mp3\"");
  EXPECT_EQ(BuildEncoderCommandLine("/l", 320, "/o.mp3"),
            "\"/l\" --alt-preset cbr 320  - \"/o.mp3\"");
}

TEST(EncoderCommandLineTest, ArgumentsAreTheSameWordsUnquoted) {
  EXPECT_EQ(EncoderArguments("/opt/lv/lame", 128, "/out/a \"b\" $(x).mp3"),
            (std::vector<std::string>{"/opt/lv/lame", "--alt-preset", "cbr", "128", "-",
                                      "/out/a \"b\" $(x).mp3"}));
  // An output starting with "-" gets "./" in front, so the encoder cannot read it as an option.
  EXPECT_EQ(EncoderArguments("/l", 32, "-rf.mp3").back(), "./-rf.mp3");
}

TEST(ExpectedBytesTest, FasterTempoGivesLess) {
  // The expected bytes scale by 100 / (100 + tempo): 1200000 × 100 / 120 = 1000000 at +20, and
  // 1200000 × 100 / 50 = 2400000 at −50. The last case checks a value past 32 bits.
  EXPECT_EQ(ExpectedBytes(1200000, 20), 1000000);
  EXPECT_EQ(ExpectedBytes(1200000, -50), 2400000);
  EXPECT_EQ(ExpectedBytes(1200000, 0), 1200000);
  EXPECT_EQ(ExpectedBytes(5000000, 25), 4000000);
  EXPECT_EQ(ExpectedBytes(int64_t{3} << 32, 0), int64_t{3} << 32);
}

TEST(FindEncoderTest, BesideTheProgramThenPath) {
  TTempDir dir;
  const std::string program = dir / "prog/", onPath = dir / "bin/";
  fs::create_directories(program);
  WriteScript(onPath + "lame", "exit 0");
  // At first only the PATH folder holds lame, and "/nonexistent" is passed over. Once a lame is
  // placed beside the program, it is chosen before PATH.
  EXPECT_EQ(FindEncoder(program, "/nonexistent:" + onPath), onPath + "lame");
  WriteScript(program + "lame", "exit 0");
  EXPECT_EQ(FindEncoder(program, "/nonexistent:" + onPath), program + "lame");
}

TEST(FindEncoderTest, NowhereNamesThePathBesideTheProgram) {
  TTempDir dir;
  const std::string program = dir.Path().string() + "/";
  // The lame on PATH is not executable, so it does not count. The error then names the place
  // beside the program.
  WriteFile(dir / "bin/lame", "not executable");
  try {
    FindEncoder(program, dir / "bin" + ":");
    FAIL() << "found an encoder";
  } catch (const EEncoderNotFound& e) {
    EXPECT_EQ(std::string(e.what()),
              "Mp3 encoder(lame) not found. It should be placed at:" + program + "lame");
  }
}

TEST(FindEncoderTest, ProgramFolderHoldsThisProgram) {
  // The name is appended directly, so ProgramFolder must end in a separator.
  EXPECT_TRUE(fs::is_regular_file(ProgramFolder() + "conversion_encoder_tests"));
}

TEST(WaveHeaderTest, DescribesPcmOfUnknownLength) {
  // The header is 44 bytes. Bytes 24–25 hold the low half of the sample rate, little-endian, byte
  // 22 holds the channel count, and byte 32 holds the block align, which is channels × 2 bytes.
  const std::string h = WaveHeader(48000, 1);
  ASSERT_EQ(h.size(), 44u);
  EXPECT_EQ(h.substr(0, 4), "RIFF");
  EXPECT_EQ(h.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(h.substr(36, 4), "data");
  EXPECT_EQ(static_cast<unsigned char>(h[24]) | static_cast<unsigned char>(h[25]) << 8,
            48000 & 0xFFFF);
  EXPECT_EQ(h[22], 1);
  EXPECT_EQ(h[32], 2);  // block align
}

TEST(EncoderProcessTest, RealEncoderWritesWholeAudio) {
  TTempDir dir;
  // Quotes, $( ) and a "-c" word in the name check that the path reaches lame as one argument. The
  // touch must never run, which is checked after the loop.
  const std::string out = dir / "a \"b\" $(touch x) -c.mp3";
  for (int channels : {1, 2}) {
    const std::vector<int16_t> pcm = Tone(44100, channels, 1.5, 440);
    TEncoderProcess encoder(EncoderArguments(FindEncoder(), 128, out), 44100, channels);
    // Small blocks like the pull loop's, so the encoder's input really paces the writer.
    for (size_t i = 0; i < pcm.size(); i += 5000)
      ASSERT_TRUE(encoder.Write(pcm.data() + i, std::min<size_t>(5000, pcm.size() - i) * 2));
    EXPECT_EQ(encoder.Stop(), 0) << encoder.Messages();
    const TDecodedAudio audio = DecodeAudio(out);
    EXPECT_NEAR(audio.Seconds(), 1.5, 0.03);
    EXPECT_NEAR(audio.Frequency(), 440, 2);
    fs::remove(out);
  }
  EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST(EncoderProcessTest, EncoderThatEndsEarlyFailsTheWriteAndKeepsItsWords) {
  TTempDir dir;
  const std::vector<int16_t> pcm = Tone(44100, 2, 2, 440);
  // The output folder does not exist, so lame exits with 255 before reading its input.
  TEncoderProcess encoder(EncoderArguments(FindEncoder(), 128, dir / "missing/out.mp3"), 44100, 2);
  bool accepted = true;
  // The encoder gives up before reading; everything past what its input holds must fail
  // without our process being killed by SIGPIPE.
  for (int round = 0; round < 10 && accepted; ++round)
    accepted = encoder.Write(pcm.data(), pcm.size() * 2);
  EXPECT_FALSE(accepted);
  EXPECT_EQ(encoder.Stop(), 255);
  EXPECT_NE(encoder.LastMessages().find("Can't init outfile"), std::string::npos)
      << encoder.Messages();
  // Once the encoder has ended, a write is refused even after Stop.
  EXPECT_FALSE(encoder.Write(pcm.data(), 4));
}

TEST(EncoderProcessTest, ExitCodeAndMessagesOfAFailingProgram) {
  TTempDir dir;
  // The script drains its input so the write succeeds. Its two stderr lines come back joined by
  // one space.
  WriteScript(dir / "enc", "cat >/dev/null; echo banner >&2; echo 'disk on fire' >&2; exit 3");
  TEncoderProcess encoder({dir / "enc", "-"}, 44100, 2);
  const std::vector<int16_t> pcm = Tone(44100, 2, 0.5, 440);
  EXPECT_TRUE(encoder.Write(pcm.data(), pcm.size() * 2));
  EXPECT_EQ(encoder.Stop(), 3);
  // A second Stop returns the same code and does not wait again.
  EXPECT_EQ(encoder.Stop(), 3);
  EXPECT_EQ(encoder.LastMessages(), "banner disk on fire");
}

TEST(EncoderProcessTest, AHungEncoderIsGivenUpAndKilled) {
  TTempDir dir;
  // Takes no input and never ends by itself.
  WriteScript(dir / "hangs", "exec sleep 600");
  TEncoderProcess encoder({dir / "hangs"}, 44100, 2);
  // The wait check returns true twice and false on its third call, so the blocked write is given
  // up after exactly three checks. Stop then kills the process once 200 ms pass after its input is
  // closed.
  encoder.SetStopGrace(std::chrono::milliseconds(200));
  int asked = 0;
  encoder.SetWaitCheck([&] { return ++asked < 3; });
  const std::vector<int16_t> pcm = Tone(44100, 2, 1, 440);
  bool accepted = true;
  for (int round = 0; round < 10 && accepted; ++round)
    accepted = encoder.Write(pcm.data(), pcm.size() * 2);
  EXPECT_FALSE(accepted);
  EXPECT_TRUE(encoder.Abandoned());
  EXPECT_EQ(asked, 3);
  // A process ended by a signal is reported as 128 + signal, here 128 + 9.
  EXPECT_EQ(encoder.Stop(), 128 + SIGKILL);
  EXPECT_TRUE(encoder.KilledAfterGrace());
  EXPECT_EQ(encoder.EndDescription(),
            "did not end within 0.2 s after its input was closed and was killed");
}

TEST(EncoderProcessTest, HowItEndedInWords) {
  TTempDir dir;
  // The shell kills itself after draining its input, so TermSignal is SIGKILL but KilledAfterGrace
  // stays false.
  WriteScript(dir / "dies", "cat >/dev/null; kill -9 $$");
  TEncoderProcess killed({dir / "dies"}, 44100, 2);
  EXPECT_EQ(killed.Stop(), 128 + SIGKILL);
  EXPECT_EQ(killed.TermSignal(), SIGKILL);
  EXPECT_FALSE(killed.KilledAfterGrace());
  EXPECT_EQ(killed.EndDescription(), "was killed by signal 9");
  WriteScript(dir / "fails", "cat >/dev/null; exit 4");
  TEncoderProcess fails({dir / "fails"}, 44100, 2);
  EXPECT_EQ(fails.Stop(), 4);
  EXPECT_EQ(fails.EndDescription(), "ended with code 4");
}

TEST(EncoderProcessTest, WritesAnInheritedFileWholeAndCompleteness) {
  // At 32 kbps the encoder resamples 48 kHz to 16 kHz, whose frames are too small for its
  // info frame.
  for (const auto& [kbps, whole] :
       {std::pair{128, TOutputCheck::ocComplete}, {32, TOutputCheck::ocWholeFrames}}) {
    TTempDir dir;
    // The descriptor is passed to TEncoderProcess as its last argument. lame writes through
    // /proc/self/fd/<n>, which in the child names that same descriptor.
    const int file = open((dir / ".out.part").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    EXPECT_EQ(CheckEncoderOutput(file), TOutputCheck::ocIncomplete);  // empty
    const std::vector<int16_t> pcm = Tone(48000, 2, 1, 440);
    TEncoderProcess encoder(
        EncoderArguments(FindEncoder(), kbps, "/proc/self/fd/" + std::to_string(file)), 48000, 2,
        file);
    ASSERT_TRUE(encoder.Write(pcm.data(), pcm.size() * 2));
    EXPECT_EQ(encoder.Stop(), 0) << encoder.Messages();
    EXPECT_EQ(CheckEncoderOutput(file), whole) << kbps;
    // Without the info frame the encoder's delay and padding stay in.
    EXPECT_NEAR(DecodeAudio(dir / ".out.part").Seconds(), 1, 0.1) << kbps;
    // Cut short, as a full disk would leave it.
    ASSERT_EQ(ftruncate(file, 4001), 0);
    EXPECT_EQ(CheckEncoderOutput(file), TOutputCheck::ocIncomplete) << kbps;
    close(file);
  }
}

TEST(EncoderProcessTest, MissingProgramCannotStart) {
  TTempDir dir;
  // A path with nothing there and a file that is not a program both make construction throw
  // EEncoderError.
  EXPECT_THROW(TEncoderProcess({dir / "nothing"}, 44100, 2), EEncoderError);
  WriteFile(dir / "plain", "not a program");
  EXPECT_THROW(TEncoderProcess({dir / "plain"}, 44100, 2), EEncoderError);
}

}  // namespace
