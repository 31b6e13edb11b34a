// Every output format end to end, through lorvane-convert's own run: the real encoders
// (the lame program for MP3, FFmpeg's for the others), the real decoder reading the
// output back, TagLib reading its tags and cover.
#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "DecodedAudio.h"
#include "conversion/cli/ConvertCommand.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

struct TResult {
  int Code;
  std::string Out, Err;
};

// Runs the command in this process rather than as a child, so what it prints lands in the two
// string streams and its exit code comes back directly for the checks.
TResult RunCommand(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int code = RunConvertCommand(args, nullptr, out, err, false);
  return {code, out.str(), err.str()};
}

// The generator's fixed seed of 11 makes every call yield the same bytes, which is what lets the
// read-back picture be compared with a fresh Cover() instead of a stored copy.
TagLib::ByteVector Cover() {
  // A PNG's signature, then 30 KB of noise: the bytes must arrive unchanged.
  std::string data = "\x89PNG\r\n\x1A\n";
  std::mt19937 random(11);
  while (data.size() < 30 * 1024) data += static_cast<char>(random());
  return TagLib::ByteVector(data.data(), static_cast<unsigned>(data.size()));
}

// Accented Latin, Japanese and a music symbol together make each format's tag writer carry
// multi-byte UTF-8, not just ASCII.
const char* const Title = "Ünïcode 日本語 ♪ title";
const char* const AlbumArtist = "Älbum Ärtist";

// A copy of a 3-second tone (440 Hz left) in `name`, tagged with a Unicode title, an
// album artist, disc 1 of 2, track 3 of 12, 120 BPM and a front cover.
std::string TaggedTone(const TTempDir& dir, const std::string& name) {
  const std::string path = dir / name;
  // The tone is copied so the shared fixture itself is never tagged; the 3 is its length in
  // seconds, which the tempo check below relies on.
  fs::copy_file(ToneFixture("formats-tone.flac", 3), path);
  TagLib::FLAC::File file(path.c_str(), false);
  TagLib::PropertyMap map;
  map.insert("TITLE", TagLib::String(Title, TagLib::String::UTF8));
  map.insert("ALBUMARTIST", TagLib::String(AlbumArtist, TagLib::String::UTF8));
  map.insert("DISCNUMBER", TagLib::String("1"));
  map.insert("DISCTOTAL", TagLib::String("2"));
  map.insert("TRACKNUMBER", TagLib::String("3"));
  map.insert("TRACKTOTAL", TagLib::String("12"));
  map.insert("BPM", TagLib::String("120"));
  // setProperties replaces the comment's fields with exactly this map, so the source carries only
  // these tags.
  file.xiphComment(true)->setProperties(map);
  // Allocated with new because addPicture hands the picture to the file object, which then deletes
  // it.
  auto* picture = new TagLib::FLAC::Picture;
  picture->setType(TagLib::FLAC::Picture::FrontCover);
  picture->setMimeType("image/png");
  picture->setData(Cover());
  file.addPicture(picture);
  // EXPECT rather than ASSERT, since a fatal assertion cannot return from a function that returns
  // a value.
  EXPECT_TRUE(file.save());
  return path;
}

// Fields holds only the first value of each key, so a format that wrote a key twice is judged by
// its first entry.
struct TReadTags {
  std::map<std::string, std::string> Fields;  // first value of each property
  std::vector<TagLib::ByteVector> Pictures;
  std::string InfoTitle;  // WAV's LIST INFO
  int Bits = 0;           // WAV's sample depth
};

// The picture data is copied out because the pointers belong to the TagLib file, which is
// destroyed when ReadBack's branch ends.
std::vector<TagLib::ByteVector> FlacPictures(const TagLib::List<TagLib::FLAC::Picture*>& list) {
  std::vector<TagLib::ByteVector> pictures;
  for (const TagLib::FLAC::Picture* p : list) pictures.push_back(p->data());
  return pictures;
}

// A missing ID3v2 tag yields no pictures instead of a null dereference; every APIC frame is cast
// to its picture class to get its bytes.
std::vector<TagLib::ByteVector> Id3Pictures(TagLib::ID3v2::Tag* tag) {
  std::vector<TagLib::ByteVector> pictures;
  if (!tag) return pictures;
  for (const TagLib::ID3v2::Frame* frame : tag->frameList("APIC"))
    pictures.push_back(dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame)->picture());
  return pictures;
}

// What a real reader finds in the output, each format read by its own class.
TReadTags ReadBack(const std::string& path) {
  TReadTags read;
  TagLib::PropertyMap properties;
  // Dispatch is by extension, and anything not matched is read as MPEG, so an unexpected extension
  // is checked as MP3.
  if (path.ends_with(".flac")) {
    TagLib::FLAC::File file(path.c_str(), false);
    properties = file.properties();
    read.Pictures = FlacPictures(file.pictureList());
  } else if (path.ends_with(".opus")) {
    TagLib::Ogg::Opus::File file(path.c_str(), false);
    properties = file.properties();
    // Opus and Vorbis keep covers inside their Xiph comment as FLAC picture blocks, hence the same
    // helper.
    read.Pictures = FlacPictures(file.tag()->pictureList());
  } else if (path.ends_with(".ogg")) {
    TagLib::Ogg::Vorbis::File file(path.c_str(), false);
    properties = file.properties();
    read.Pictures = FlacPictures(file.tag()->pictureList());
  } else if (path.ends_with(".wav")) {
    // WAV alone is opened with audio properties read, because its bit depth is checked; its title
    // is also read from the LIST INFO chunk.
    TagLib::RIFF::WAV::File file(path.c_str(), true);
    properties = file.ID3v2Tag()->properties();
    read.Pictures = Id3Pictures(file.ID3v2Tag());
    read.InfoTitle = file.InfoTag()->title().to8Bit(true);
    read.Bits = file.audioProperties() ? file.audioProperties()->bitsPerSample() : 0;
  } else {
    TagLib::MPEG::File file(path.c_str(), false);
    // An MP3 with no ID3v2 tag gives an empty map, so every field check then fails by value rather
    // than crashing.
    properties = file.ID3v2Tag() ? file.ID3v2Tag()->properties() : TagLib::PropertyMap();
    read.Pictures = Id3Pictures(file.ID3v2Tag());
  }
  for (const auto& [key, values] : properties)
    if (!values.isEmpty()) read.Fields[key.to8Bit(true)] = values.front().to8Bit(true);
  return read;
}

TEST(OutputFormatTest, EveryFormatKeepsLengthPitchTagsAndCover) {
  const struct {
    std::string Format;
    int Rate;
    // How each format writes a number with its total.
    std::string Track, Disc;
    // Formats that store a total as its own field, where MP3 and WAV write it as "3/12" inside the
    // number.
    std::map<std::string, std::string> Totals;
  } cases[] = {
      {"mp3", 44100, "3/12", "1/2", {}},
      {"flac", 44100, "3", "1", {{"TRACKTOTAL", "12"}, {"DISCTOTAL", "2"}}},
      {"opus", 48000, "3", "1", {{"TRACKTOTAL", "12"}, {"DISCTOTAL", "2"}}},
      {"ogg", 44100, "3", "1", {{"TRACKTOTAL", "12"}, {"DISCTOTAL", "2"}}},
      {"wav", 44100, "3/12", "1/2", {}},
  };
  TTempDir dir;
  const std::string source = TaggedTone(dir, "tone.flac");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Format);
    const TResult r = RunCommand({"--format", c.Format, "--tempo", "20", "--pitch", "-2",
                                  "--output-dir", dir / "out", source});
    ASSERT_EQ(r.Code, ccOk) << r.Err;
    // A tempo of 20 puts "+20%" into the default name, as the printed path confirms.
    const std::string output = dir / "out/tone_+20%." + c.Format;
    EXPECT_EQ(r.Out, output + "\n");

    const TDecodedAudio audio = DecodeAudio(output);
    EXPECT_EQ(audio.SampleRate, c.Rate);
    // 3 s at +20 %.
    EXPECT_NEAR(audio.Seconds(), 2.5, 0.05);
    // 440 Hz two semitones down.
    EXPECT_NEAR(audio.Frequency(), 440 * std::pow(2.0, -2.0 / 12), 2.0);

    const TReadTags tags = ReadBack(output);
    EXPECT_EQ(tags.Fields.count("TITLE") ? tags.Fields.at("TITLE") : "", Title);
    EXPECT_EQ(tags.Fields.count("ALBUMARTIST") ? tags.Fields.at("ALBUMARTIST") : "", AlbumArtist);
    EXPECT_EQ(tags.Fields.count("TRACKNUMBER") ? tags.Fields.at("TRACKNUMBER") : "", c.Track);
    EXPECT_EQ(tags.Fields.count("DISCNUMBER") ? tags.Fields.at("DISCNUMBER") : "", c.Disc);
    for (const auto& [key, value] : c.Totals)
      EXPECT_EQ(tags.Fields.count(key) ? tags.Fields.at(key) : "", value) << key;
    // 120 BPM played 20 % faster.
    EXPECT_EQ(tags.Fields.count("BPM") ? tags.Fields.at("BPM") : "", "144");
    ASSERT_EQ(tags.Pictures.size(), 1u);
    // Compared byte for byte against a regenerated cover, so any re-encoding or truncation of the
    // image fails.
    EXPECT_TRUE(tags.Pictures.front() == Cover());
    if (c.Format == "wav") {
      EXPECT_EQ(tags.InfoTitle, Title);
      EXPECT_EQ(tags.Bits, 16);
    }
  }
}

// WAV keeps a source's depth when it has more than 16 bits; lossy sources have none to
// keep.
TEST(OutputFormatTest, WavIs24BitForSourcesOfMoreBits) {
  const struct {
    std::string Fixture;
    std::vector<std::string> Args;
    // The depth the output must have; a float source is expected to come out as 24 bits.
    int Bits;
  } cases[] = {
      {"depth-16.wav", {}, 16},
      {"depth-24.wav", {"-c:a", "pcm_s24le"}, 24},
      {"depth-24.flac", {"-sample_fmt", "s32", "-bits_per_raw_sample", "24"}, 24},
      {"depth-float.wav", {"-c:a", "pcm_f32le"}, 24},
      {"depth-lossy.ogg", {"-c:a", "libvorbis"}, 16},
  };
  TTempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Fixture);
    const TResult r = RunCommand({"--format", "wav", "--no-tags", "--output-dir", dir / c.Fixture,
                                  ToneFixture(c.Fixture, 1, c.Args)});
    ASSERT_EQ(r.Code, ccOk) << r.Err;
    // The command prints the output path followed by one newline, which is cut off here.
    const std::string output = r.Out.substr(0, r.Out.size() - 1);
    TagLib::RIFF::WAV::File file(output.c_str(), true);
    ASSERT_TRUE(file.audioProperties());
    EXPECT_EQ(file.audioProperties()->bitsPerSample(), c.Bits);
    // Each fixture is one second long, so this checks the audio survived within 10 ms.
    EXPECT_NEAR(DecodeAudio(output).Seconds(), 1, 0.01);
  }
}

// Only MP3 needs the encoder program: the others run where it is missing.
TEST(OutputFormatTest, OtherFormatsNeedNoEncoderProgram) {
  TTempDir dir;
  const std::string source = dir / "a.flac";
  fs::copy_file(ToneFixture("formats-tone.flac", 3), source);
  // Kept so it can be restored; the test assumes PATH is set.
  const std::string path = std::getenv("PATH");
  // The folder dir/bin is never created, so no program can be found on this PATH.
  setenv("PATH", (dir / "bin").c_str(), 1);
  const TResult flac = RunCommand({"--format", "flac", source});
  const TResult mp3 = RunCommand({"--format", "mp3", source});
  // Restored before any check so later tests run with the normal PATH.
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(flac.Code, ccOk) << flac.Err;
  // Without --output-dir the output lands beside its source.
  EXPECT_EQ(flac.Out, dir / "a_+0%.flac\n");
  // A missing encoder program is reported with the usage code.
  EXPECT_EQ(mp3.Code, ccUsage);
  EXPECT_NE(mp3.Err.find("Mp3 encoder(lame) not found"), std::string::npos) << mp3.Err;
}

}  // namespace
