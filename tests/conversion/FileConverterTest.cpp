/*
 * Tests TFileConverter, and in one case TConversionQueue, on real audio with the real encoder or
 * scripted ones. Tempo, pitch and fine tuning are checked by decoding the MP3 with DecodeAudio.
 * Progress is checked through a TConversionProgress that records each file, and failures through
 * the text of EConversionError or EAudioError. TStopHalfWay and TSibling hook the same callbacks
 * to stop a queue, or to record a write failure, while a file is being encoded. Several tests
 * check that no output or hidden partial file is left after a failure.
 */
#include "conversion/FileConverter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <taglib/id3v1tag.h>
#include <taglib/mpegfile.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "DecodedAudio.h"
#include "audio/AudioStream.h"
#include "conversion/ConversionQueue.h"
#include "conversion/FileNaming.h"
#include "conversion/FindEncoder.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Keeps one entry per StartFile. AddProgress adds its bytes to the latest entry and counts one
// block there.
struct TRecordedProgress : TConversionProgress {
  struct TFile {
    std::string Name;
    int64_t Expected = 0, Done = 0;
    int Blocks = 0;
  };
  std::vector<TFile> Files;
  void StartFile(const std::string& fileName, int64_t fileBytes) override {
    Files.push_back({fileName, fileBytes});
  }
  void AddProgress(int64_t bytes) override {
    Files.back().Done += bytes;
    ++Files.back().Blocks;
  }
};

// Starts from a default TOutputConfig and sets only tempo, pitch and tag copying.
TOutputConfig Config(int tempo, int pitch, bool copyTags = false) {
  TOutputConfig config;
  config.TempoPercent = tempo;
  config.PitchSemitones = pitch;
  config.CopyTags = copyTags;
  return config;
}

void WriteScript(const std::string& path, const std::string& body) {
  WriteFile(path, "#!/bin/sh\n" + body + "\n");
  chmod(path.c_str(), 0755);
}

TEST(FileConverterTest, TempoChangesDurationAndProgressCountsIt) {
  const std::string source = ToneFixture("tone2s.wav", 2);
  for (int tempo : {0, 25, -50}) {
    TTempDir dir;
    TRecordedProgress progress;
    TFileConverter converter(Config(tempo, 0), FindEncoder(), &progress);
    converter.ConvertFile(source, dir / "out.mp3");

    const TDecodedAudio audio = DecodeAudio(dir / "out.mp3");
    // The length is 2 s / (1 + tempo / 100): 1.6 s at +25 and 4 s at −50.
    EXPECT_NEAR(audio.Seconds(), 2.0 / (1 + tempo / 100.0), 0.05) << tempo;
    ASSERT_EQ(progress.Files.size(), 1u);
    EXPECT_EQ(progress.Files[0].Name, source);
    // 2 s × 44100 frames × 4 bytes for 16-bit stereo gives 352800 bytes.
    const int64_t length = 2 * 44100 * 4;
    EXPECT_EQ(progress.Files[0].Expected, ExpectedBytes(length, tempo));
    // The bytes reported must land within 1 % of the source size of the estimate, which is 3528
    // bytes.
    EXPECT_NEAR(double(progress.Files[0].Done), double(progress.Files[0].Expected), 0.01 * length);
    // The progress calls must number at least Done / EncodeBlockBytes, so on average no call
    // reports more than one block.
    EXPECT_GE(progress.Files[0].Blocks, progress.Files[0].Done / TFileConverter::EncodeBlockBytes);
  }
}

TEST(FileConverterTest, PitchShiftsTheTone) {
  TTempDir dir;
  TFileConverter converter(Config(0, -2), FindEncoder(), nullptr);
  converter.ConvertFile(ToneFixture("tone2s.wav", 2), dir / "low.mp3");
  const TDecodedAudio audio = DecodeAudio(dir / "low.mp3");
  EXPECT_NEAR(audio.Seconds(), 2.0, 0.05);
  // At −2 semitones the tone is 440 × 2^(−2/12) ≈ 392 Hz, with the length unchanged.
  EXPECT_NEAR(audio.Frequency(), 392, 2);
}

// A recording a fifth of a semitone sharp is brought down to standard pitch.
TEST(FileConverterTest, FineTuneAddsCentsToThePitch) {
  TTempDir dir;
  TOutputConfig config = Config(0, 0);
  config.FineTuneCents = -20;
  TFileConverter converter(config, FindEncoder(), nullptr);
  converter.ConvertFile(ToneFixture("tone2s.wav", 2), dir / "tuned.mp3");
  const TDecodedAudio audio = DecodeAudio(dir / "tuned.mp3");
  EXPECT_NEAR(audio.Seconds(), 2.0, 0.05);
  // At −20 cents the tone is 440 × 2^(−20/1200) ≈ 434.9 Hz.
  EXPECT_NEAR(audio.Frequency(), 434.9, 0.5);
}

TEST(FileConverterTest, SurroundSourceComesOutStereo) {
  TTempDir dir;
  const std::string source = MakeFixture(
      "surround.flac", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1",
                        "-af", "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0"});
  TFileConverter converter(Config(0, 0), FindEncoder(), nullptr);
  converter.ConvertFile(source, dir / "out.mp3");
  const TDecodedAudio audio = DecodeAudio(dir / "out.mp3");
  EXPECT_EQ(audio.SampleRate, 48000);
  EXPECT_NEAR(audio.Seconds(), 1.0, 0.05);
  EXPECT_NEAR(audio.Frequency(), 440, 2);
}

// The Stop click reaches the run while a file converts, as the program's queue passes it
// on: half way through the second of three files.
class TStopHalfWay : public TConversionQueueEvents {
 public:
  // Set after the queue is built, because the queue is given this object.
  TConversionQueue* Queue = nullptr;
  std::vector<size_t> Started;
  void FileStarted(int, size_t index, const std::string&, int64_t expectedBytes) override {
    Started.push_back(index);
    FExpected = expectedBytes;
    FDone = 0;
  }
  void FileProgress(int, size_t index, int64_t bytes) override {
    // Only the second file's bytes are counted. Once more than half its expected bytes are done,
    // RequestStop is called, and it is called again on every later progress call for that file.
    if (index == 1 && (FDone += bytes) > FExpected / 2) Queue->RequestStop();
  }

 private:
  int64_t FExpected = 0, FDone = 0;
};

TEST(FileConverterTest, StopInTheSecondOfThreeFilesLeavesItShortened) {
  TTempDir dir;
  const std::string source = ToneFixture("tone2s.wav", 2);
  TOutputConfig config = Config(0, 0, true);
  config.OutputAsSource = false;
  config.OutputFolder = dir.Path().string();
  config.NamePattern = "%f";
  TStopHalfWay stop;
  TConversionQueue queue(config, FindEncoder(), {1, true}, &stop);
  stop.Queue = &queue;
  queue.Plan({source, source, source});
  queue.Start();
  const TQueueOutcome outcome = queue.Wait();
  // The third file never starts, so there are two results. The second file is cut at roughly half
  // of its 2 s.
  ASSERT_EQ(outcome.Results.size(), 2u);
  EXPECT_EQ(stop.Started, (std::vector<size_t>{0, 1}));
  EXPECT_NEAR(DecodeAudio(outcome.Results[0].Output).Seconds(), 2.0, 0.05);
  const double shortened = DecodeAudio(outcome.Results[1].Output).Seconds();
  EXPECT_GT(shortened, 0.9);
  EXPECT_LT(shortened, 1.3);
  // The shortened output still gets its tags.
  TagLib::MPEG::File file(outcome.Results[1].Output.c_str(), false);
  EXPECT_TRUE(file.hasID3v1Tag());
  // Only the two outputs are in the folder, with no partial or hidden file left.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
}

TEST(FileConverterTest, SourceThatCannotBeOpenedMakesNothing) {
  TTempDir dir;
  WriteFile(dir / "text.mp3", "not audio at all");
  TFileConverter converter(Config(0, 0, true), FindEncoder(), nullptr);
  // A missing file and a file that is not audio both throw EAudioError, and no output is created.
  EXPECT_THROW(converter.ConvertFile(dir / "missing.wav", dir / "a.mp3"), EAudioError);
  EXPECT_THROW(converter.ConvertFile(dir / "text.mp3", dir / "b.mp3"), EAudioError);
  EXPECT_FALSE(fs::exists(dir / "a.mp3"));
  EXPECT_FALSE(fs::exists(dir / "b.mp3"));
}

TEST(FileConverterTest, EncoderFailuresFailTheFileWithWhatTheEncoderSaid) {
  TTempDir dir;
  const std::string source = ToneFixture("tone2s.wav", 2);
  // Returns the error text, or "converted" when nothing was thrown. An empty from uses the 2 s
  // tone.
  const auto message = [&](const std::string& encoder, const std::string& output,
                           const std::string& from = {}) {
    TFileConverter converter(Config(0, 0), encoder, nullptr);
    try {
      converter.ConvertFile(from.empty() ? source : from, output);
    } catch (const EConversionError& e) {
      return std::string(e.what());
    }
    return std::string("converted");
  };

  // The encoder path has nothing there, and the message must name both it and the source.
  const std::string missing = message(dir / "no-lame", dir / "a.mp3");
  EXPECT_NE(missing.find(source), std::string::npos) << missing;
  EXPECT_NE(missing.find(dir / "no-lame"), std::string::npos) << missing;

  WriteScript(dir / "fails", "cat >/dev/null; echo 'Unsupported input' >&2; exit 1");
  const std::string fails = message(dir / "fails", dir / "b.mp3");
  EXPECT_NE(fails.find(source), std::string::npos) << fails;
  EXPECT_NE(fails.find("code 1: Unsupported input"), std::string::npos) << fails;

  // More input than the encoder's input holds (1 MB at the most), so the
  // writes meet the encoder's end rather than all fitting in before it.
  WriteScript(dir / "quits", "exit 0");
  // The longer tone gives more input than the encoder can take in before it ends without reading.
  const std::string quits = message(dir / "quits", dir / "c.mp3", ToneFixture("tone10s.wav", 10));
  EXPECT_NE(quits.find("ended early"), std::string::npos) << quits;

  WriteScript(dir / "silent", "cat >/dev/null");
  const std::string silent = message(dir / "silent", dir / "d.mp3");
  EXPECT_NE(silent.find("the encoder wrote nothing"), std::string::npos) << silent;

  // Output that is not the encoder's whole work is never published.
  WriteScript(dir / "partial", "cat >/dev/null; printf 'ID3 half a file' > \"$5\"");
  const std::string partial = message(dir / "partial", dir / "e.mp3");
  EXPECT_NE(partial.find("the encoder left an incomplete output"), std::string::npos) << partial;

  // The script dies before reading any input.
  WriteScript(dir / "killed", "kill -9 $$");
  const std::string killed = message(dir / "killed", dir / "f.mp3");
  EXPECT_NE(killed.find("the encoder was killed by signal 9"), std::string::npos) << killed;

  // With the real encoder and a missing folder, the message quotes the folder with its trailing
  // slash and gives the system's reason.
  const std::string folder = message(FindEncoder(), dir / "missing/g.mp3");
  EXPECT_NE(folder.find("cannot save into the folder \"" + dir / "missing/" +
                        "\": the folder does not exist (No such file or directory)"),
            std::string::npos)
      << folder;
  // Nothing of any failed file is left, under its name or hidden.
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    EXPECT_FALSE(entry.path().extension() == ".mp3" || entry.path().filename().string()[0] == '.')
        << entry.path();
}

// The encoder says only that its write failed; the check after it can find room again
// when another file of the run has freed its partial output meanwhile. The reason another
// file of the run found on the same file system while this one was encoded is then the
// reason; one from before, or an encoder that failed for other reasons, is not taken.
TEST(FileConverterTest, AWriteFailureTheEncoderReportsKeepsTheReasonFoundForTheRun) {
  TTempDir dir;
  const std::string source = ToneFixture("tone1s.wav", 1);
  WriteScript(dir / "write-fails", "cat >/dev/null; echo 'Error writing mp3 output' >&2; exit 1");
  WriteScript(dir / "other-fails", "cat >/dev/null; echo 'Unsupported input' >&2; exit 1");
  // Failures are recorded against this folder's device number, which is the file system the output
  // is written to.
  struct stat folder {};
  ASSERT_EQ(stat(dir.Path().c_str(), &folder), 0);

  // Records the other file's reason once this file has started, as a sibling worker would.
  struct TSibling : TConversionProgress {
    TWriteFailures* Failures = nullptr;
    dev_t Device = 0;
    int Reason = 0;
    void StartFile(const std::string&, int64_t) override {
      // StartFile runs once this file has started, so the reason lands while it is being encoded.
      if (Reason != 0) Failures->Record(Device, Reason);
    }
    void AddProgress(int64_t) override {}
  };
  const struct {
    std::string What, Encoder;
    int During, Before;  // reasons recorded while the file is encoded, before it starts
    std::string Said;
  } cases[] = {
      {"no room found by a sibling", "write-fails", ENOSPC, 0, "failed: No space left on device"},
      {"quota", "write-fails", EDQUOT, 0, "failed: Disk quota exceeded"},
      {"nothing recorded", "write-fails", 0, 0, "ended with code 1: Error writing mp3 output"},
      {"recorded before the file", "write-fails", 0, ENOSPC,
       "ended with code 1: Error writing mp3 output"},
      {"other failure", "other-fails", ENOSPC, 0, "ended with code 1: Unsupported input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TWriteFailures failures;
    // A reason recorded before the conversion starts must not be taken as the cause.
    if (c.Before != 0) failures.Record(folder.st_dev, c.Before);
    TSibling sibling;
    sibling.Failures = &failures;
    sibling.Device = folder.st_dev;
    sibling.Reason = c.During;
    TFileConverter converter(Config(0, 0), dir / c.Encoder, &sibling);
    // The converter looks in this shared record once the encoder has reported a failed write.
    converter.SetWriteFailures(&failures);
    try {
      converter.ConvertFile(source, dir / "out.mp3");
      ADD_FAILURE() << "converted";
    } catch (const EConversionError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Said), std::string::npos) << e.what();
    }
  }
}

TEST(FileConverterTest, ShellCharactersInNamesAreJustCharacters) {
  TTempDir dir;
  const std::string source = dir / "-x \"q\" $(touch pwned) 'a' `touch pwned2`.wav";
  fs::copy_file(ToneFixture("tone1s.wav", 1), source);
  // Tempo 10 expands %t to "_+10%" after the name.
  const std::string output = MakeOutputFileName(source, dir.Path().string(), "%f_%t", 10, "mp3");
  TFileConverter converter(Config(10, 0, true), FindEncoder(), nullptr);
  converter.ConvertFile(source, output);
  EXPECT_EQ(fs::path(output).filename().string(),
            "-x \"q\" $(touch pwned) 'a' `touch pwned2`_+10%.mp3");
  // 1 s at +10 % lasts 1 / 1.1 ≈ 0.91 s.
  EXPECT_NEAR(DecodeAudio(output).Seconds(), 1 / 1.1, 0.05);
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  EXPECT_FALSE(fs::exists(dir / "pwned2"));
  // The touch must not have run in the current directory either.
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST(FileConverterTest, TagsFollowTheOption) {
  TTempDir dir;
  const std::string source =
      ToneFixture("tagged-track.flac", 1, {"-metadata", "title=T", "-metadata", "track=3/12"});
  for (bool copy : {false, true}) {
    const std::string output = dir / (copy ? "with.mp3" : "without.mp3");
    TFileConverter(Config(0, 0, copy), FindEncoder(), nullptr).ConvertFile(source, output);
    TagLib::MPEG::File file(output.c_str(), false);
    // An ID3v1 tag is written only when CopyTags is set.
    EXPECT_EQ(file.hasID3v1Tag(), copy);
    if (copy) {
      EXPECT_EQ(file.ID3v1Tag()->track(), 3u);
    }
  }
}

}  // namespace
