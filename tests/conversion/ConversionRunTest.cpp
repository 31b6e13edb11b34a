#include "conversion/ConversionRun.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "DecodedAudio.h"
#include "audio/AudioStream.h"
#include "conversion/FindEncoder.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Outputs(const std::vector<TConvertResult>& results) {
  std::vector<std::string> outputs;
  for (const TConvertResult& result : results) outputs.push_back(result.Output);
  return outputs;
}

TOutputConfig Config(const std::string& outputFolder = "") {
  TOutputConfig config;
  config.OutputAsSource = outputFolder.empty();
  config.OutputFolder = outputFolder;
  config.NamePattern = "%f_%t";
  config.CopyTags = false;
  return config;
}

std::string Source(const TTempDir& dir, const std::string& name) {
  fs::create_directories(fs::path(dir / name).parent_path());
  fs::copy_file(ToneFixture("tone1s.wav", 1), dir / name);
  return dir / name;
}

TEST(ConversionRunTest, OutputsGoBesideSourcesOrIntoTheChosenFolder) {
  TTempDir dir;
  const std::string a = Source(dir, "in/a.wav");
  TFileConverter beside(Config(), FindEncoder(), nullptr, {});
  // The same path twice gives two outputs.
  EXPECT_EQ(Outputs(ConvertFileList(beside, {a, a})),
            (std::vector<std::string>{dir / "in/a_+0%.mp3", dir / "in/a_+0%(1).mp3"}));
  TFileConverter chosen(Config(dir / "out"), FindEncoder(), nullptr, {});
  fs::create_directory(dir / "out");
  EXPECT_EQ(Outputs(ConvertFileList(chosen, {a})), std::vector<std::string>{dir / "out/a_+0%.mp3"});
  EXPECT_NEAR(DecodeAudio(dir / "out/a_+0%.mp3").Seconds(), 1, 0.05);
}

TEST(ConversionRunTest, AFileThatCannotBeOpenedEndsTheRun) {
  TTempDir dir;
  const std::string a = Source(dir, "a.wav"), c = Source(dir, "c.wav");
  TFileConverter converter(Config(), FindEncoder(), nullptr, {});
  EXPECT_THROW(ConvertFileList(converter, {a, dir / "b.wav", c}), EAudioError);
  EXPECT_TRUE(fs::exists(dir / "a_+0%.mp3"));
  EXPECT_FALSE(fs::exists(dir / "b_+0%.mp3"));
  EXPECT_FALSE(fs::exists(dir / "c_+0%.mp3"));
}

TEST(ConversionRunTest, StopEndsTheCurrentFileAndStartsNoOther) {
  TTempDir dir;
  const std::string a = Source(dir, "a.wav"), b = Source(dir, "b.wav"), c = Source(dir, "c.wav");
  int blocks = 0;
  TFileConverter* self = nullptr;
  // 1 s of stereo 44.1 kHz is about 18 blocks: stop in the middle of the second file.
  TFileConverter converter(Config(), FindEncoder(), nullptr, [&] {
    if (++blocks == 27) self->RequestStop();
  });
  self = &converter;
  const auto outputs = Outputs(ConvertFileList(converter, {a, b, c}));
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_NEAR(DecodeAudio(outputs[0]).Seconds(), 1, 0.05);
  EXPECT_NEAR(DecodeAudio(outputs[1]).Seconds(), 0.5, 0.1);
  EXPECT_FALSE(fs::exists(dir / "c_+0%.mp3"));

  // The next run starts only when the flag is cleared.
  EXPECT_TRUE(ConvertFileList(converter, {c}).empty());
  converter.ClearStopRequest();
  EXPECT_EQ(ConvertFileList(converter, {c}).size(), 1u);
}

TEST(ConversionRunTest, StoredLengthsAndFolders) {
  EXPECT_EQ(StoredLengthBytes("5000000"), 5000000);
  EXPECT_EQ(StoredLengthBytes("3000000000"), 3000000000);
  EXPECT_EQ(StoredLengthBytes("abc"), 0);
  EXPECT_EQ(StoredLengthBytes(""), 0);
  EXPECT_EQ(OutputFolderFor(Config(), "/in/a b/x.wav"), "/in/a b/");
  EXPECT_EQ(OutputFolderFor(Config(), "x.wav"), "./");
  EXPECT_EQ(OutputFolderFor(Config("/out"), "/in/x.wav"), "/out");
}

}  // namespace
