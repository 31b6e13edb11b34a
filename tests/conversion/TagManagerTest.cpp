#include "conversion/TagManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <filesystem>

#include "support/Fixtures.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// An MP3 with no tag at all, as the encoder leaves it.
std::string Untagged(const TTempDir& dir, const std::string& name) {
  const std::string path = dir / name;
  fs::copy_file(ToneFixture("untagged.mp3", 1, {"-c:a", "libmp3lame", "-id3v2_version", "0"}),
                path);
  return path;
}

void AddID3v1(const std::string& path) {
  TagLib::MPEG::File file(path.c_str(), false);
  TagLib::ID3v1::Tag* tag = file.ID3v1Tag(true);
  tag->setTitle("Title One");
  tag->setArtist("Artist");
  tag->setAlbum("Album");
  tag->setYear(1999);
  tag->setComment("Comment");
  tag->setGenre("Jazz");
  tag->setTrack(7);
  ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripNone));
}

void AddID3v2(const std::string& path, TagLib::ID3v2::Version version) {
  TagLib::MPEG::File file(path.c_str(), false);
  TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
  tag->setTitle(TagLib::String("Title Two \u00e9", TagLib::String::UTF8));
  tag->setArtist("Artist Two");
  auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
  picture->setMimeType("image/png");
  picture->setPicture(TagLib::ByteVector("\x89PNG fake picture", 17));
  tag->addFrame(picture);
  auto* user = new TagLib::ID3v2::UserTextIdentificationFrame;
  user->setDescription("MOOD");
  user->setText("calm");
  tag->addFrame(user);
  ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, version));
}

struct TTags {
  bool HasV1 = false, HasV2 = false;
  std::string V1Title, V1Artist, V1Album, V1Comment, V1Genre;
  unsigned V1Year = 0, V1Track = 0;
  unsigned V2Version = 0;
  std::string V2Title, V2Artist, V2Mood;
  TagLib::ByteVector V2Picture;
  unsigned V2Frames = 0;
};

TTags ReadTags(const std::string& path) {
  TTags t;
  TagLib::MPEG::File file(path.c_str(), false);
  t.HasV1 = file.hasID3v1Tag();
  t.HasV2 = file.hasID3v2Tag();
  if (t.HasV1) {
    const TagLib::ID3v1::Tag* v1 = file.ID3v1Tag();
    t.V1Title = v1->title().to8Bit(true);
    t.V1Artist = v1->artist().to8Bit(true);
    t.V1Album = v1->album().to8Bit(true);
    t.V1Comment = v1->comment().to8Bit(true);
    t.V1Genre = v1->genre().to8Bit(true);
    t.V1Year = v1->year();
    t.V1Track = v1->track();
  }
  if (t.HasV2) {
    TagLib::ID3v2::Tag* v2 = file.ID3v2Tag();
    t.V2Version = v2->header()->majorVersion();
    t.V2Title = v2->title().to8Bit(true);
    t.V2Artist = v2->artist().to8Bit(true);
    t.V2Frames = v2->frameList().size();
    if (auto* mood = TagLib::ID3v2::UserTextIdentificationFrame::find(v2, "MOOD"))
      t.V2Mood = mood->fieldList().back().to8Bit(true);
    const auto pictures = v2->frameList("APIC");
    if (!pictures.isEmpty())
      t.V2Picture = static_cast<TagLib::ID3v2::AttachedPictureFrame*>(pictures.front())->picture();
  }
  return t;
}

TEST(TagManagerTest, Mp3SourceGivesBothTagsInItsVersion) {
  for (auto version : {TagLib::ID3v2::v3, TagLib::ID3v2::v4}) {
    TTempDir dir;
    // Capital extension: still an MP3 source.
    const std::string source = Untagged(dir, "In Song.MP3"), output = Untagged(dir, "out.mp3");
    AddID3v2(source, version);
    AddID3v1(source);
    CopyFileTags(source, output);
    const TTags in = ReadTags(source), out = ReadTags(output);
    ASSERT_TRUE(out.HasV1);
    ASSERT_TRUE(out.HasV2);
    EXPECT_EQ(out.V1Title, "Title One");
    EXPECT_EQ(out.V1Artist, "Artist");
    EXPECT_EQ(out.V1Album, "Album");
    EXPECT_EQ(out.V1Year, 1999u);
    EXPECT_EQ(out.V1Comment, "Comment");
    EXPECT_EQ(out.V1Genre, "Jazz");
    EXPECT_EQ(out.V1Track, 7u);
    EXPECT_EQ(out.V2Version, static_cast<unsigned>(version == TagLib::ID3v2::v3 ? 3 : 4));
    EXPECT_EQ(out.V2Title, "Title Two \u00e9");
    EXPECT_EQ(out.V2Artist, "Artist Two");
    EXPECT_EQ(out.V2Mood, "calm");
    EXPECT_EQ(out.V2Picture, TagLib::ByteVector("\x89PNG fake picture", 17));
    EXPECT_EQ(out.V2Frames, in.V2Frames);
  }
}

TEST(TagManagerTest, OnlyTheTagsTheSourceHasAreWritten) {
  TTempDir dir;
  const std::string v2only = Untagged(dir, "v2.mp3"), bare = Untagged(dir, "bare.mp3");
  const std::string out1 = Untagged(dir, "o1.mp3"), out2 = Untagged(dir, "o2.mp3");
  AddID3v2(v2only, TagLib::ID3v2::v3);
  CopyFileTags(v2only, out1);
  CopyFileTags(bare, out2);
  EXPECT_FALSE(ReadTags(out1).HasV1);
  EXPECT_EQ(ReadTags(out1).V2Version, 3u);
  EXPECT_FALSE(ReadTags(out2).HasV1);
  EXPECT_FALSE(ReadTags(out2).HasV2);
  EXPECT_EQ(ReadFile(out2), ReadFile(bare));
}

TEST(TagManagerTest, Id3v22IsWrittenAs23) {
  TTempDir dir;
  const std::string source = dir / "old.mp3", output = Untagged(dir, "out.mp3");
  // A 2.2 tag by hand: TagLib can read but not write this version.
  const std::string text = std::string(1, '\0') + "Old Title";
  std::string frame = "TT2" + std::string{'\0', '\0', static_cast<char>(text.size())} + text;
  std::string tag = std::string("ID3\x02\x00\x00", 6) +
                    std::string{'\0', '\0', '\0', static_cast<char>(frame.size() + 10)} + frame +
                    std::string(10, '\0');
  WriteFile(source, tag + ReadFile(Untagged(dir, "audio.mp3")));
  ASSERT_EQ(ReadTags(source).V2Version, 2u);
  ASSERT_EQ(ReadTags(source).V2Title, "Old Title");
  EXPECT_TRUE(TTagManager::CopyID3v2(source, output));
  EXPECT_EQ(ReadTags(output).V2Version, 3u);
  EXPECT_EQ(ReadTags(output).V2Title, "Old Title");
}

TEST(TagManagerTest, OtherSourcesGiveAnId3v1FromTheirOwnTags) {
  TTempDir dir;
  const std::string flac =
      ToneFixture("tagged.flac", 1,
                  {"-metadata", "title=Flac Title", "-metadata", "artist=Flac Artist", "-metadata",
                   "album=Flac Album", "-metadata", "date=2010-05-01", "-metadata", "comment=Nice",
                   "-metadata", "track=3/12", "-metadata", "genre=Rock/Pop"});
  const std::string output = Untagged(dir, "out.mp3");
  CopyFileTags(flac, output);
  const TTags out = ReadTags(output);
  ASSERT_TRUE(out.HasV1);
  EXPECT_FALSE(out.HasV2);
  EXPECT_EQ(out.V1Title, "Flac Title");
  EXPECT_EQ(out.V1Artist, "Flac Artist");
  EXPECT_EQ(out.V1Album, "Flac Album");
  EXPECT_EQ(out.V1Year, 2010u);
  EXPECT_EQ(out.V1Comment, "Nice");
  EXPECT_EQ(out.V1Track, 3u);
  EXPECT_EQ(out.V1Genre, "Rock");
}

TEST(TagManagerTest, WavTagsComeFromRiffInfo) {
  TTempDir dir;
  const std::string tagged = ToneFixture("tagged.wav", 0.5, {"-metadata", "title=Wav Title"});
  const std::string plain = ToneFixture("plain.wav", 0.5);
  const std::string out1 = Untagged(dir, "o1.mp3"), out2 = Untagged(dir, "o2.mp3");
  CopyFileTags(tagged, out1);
  CopyFileTags(plain, out2);
  EXPECT_EQ(ReadTags(out1).V1Title, "Wav Title");
  // No tags: still an ID3v1 tag, with empty texts.
  EXPECT_TRUE(ReadTags(out2).HasV1);
  EXPECT_EQ(ReadTags(out2).V1Title, "");
  EXPECT_EQ(ReadTags(out2).V1Track, 0u);
}

TEST(TagManagerTest, NameEndingInMp3WithoutDotIsAnMp3Source) {
  TTempDir dir;
  const std::string source = dir / "Trackmp3";
  fs::copy_file(ToneFixture("tagged.wav", 0.5, {"-metadata", "title=Wav Title"}), source);
  const std::string output = Untagged(dir, "out.mp3");
  CopyFileTags(source, output);
  EXPECT_FALSE(ReadTags(output).HasV1);
}

TEST(TagManagerTest, FailuresAreSwallowed) {
  TTempDir dir;
  const std::string source = Untagged(dir, "src.mp3");
  AddID3v1(source);
  AddID3v2(source, TagLib::ID3v2::v3);
  const std::string readOnly = Untagged(dir, "ro.mp3");
  chmod(readOnly.c_str(), 0444);
  if (access(readOnly.c_str(), W_OK) != 0) {  // root writes anyway
    EXPECT_FALSE(TTagManager::CopyID3v1(source, readOnly));
    EXPECT_FALSE(TTagManager::CopyID3v2(source, readOnly));
  }
  EXPECT_FALSE(TTagManager::CopyID3v1(source, dir / "missing.mp3"));
  EXPECT_FALSE(TTagManager::CopyID3v2(source, dir / "missing.mp3"));
  EXPECT_FALSE(TTagManager::WriteTagsFromStream(source, dir / "missing.mp3"));
  CopyFileTags(dir / "missing.flac", dir / "missing.mp3");
  EXPECT_FALSE(fs::exists(dir / "missing.mp3"));
}

TEST(TagManagerTest, TrackNumbersAndGenres) {
  const std::pair<const char*, int> tracks[] = {{"3/12", 3}, {"3", 3},     {"300", 0}, {"A1", 0},
                                                {"-1", 0},   {"255", 255}, {"", 0},    {"/5", 0},
                                                {" 7", 7},   {"7 ", 0}};
  for (const auto& [text, number] : tracks)
    EXPECT_EQ(TTagManager::ParseTrackNumber(text), number) << text;
  EXPECT_EQ(TTagManager::CutAtSlash("Rock/Pop"), "Rock");
  EXPECT_EQ(TTagManager::CutAtSlash("Rock"), "Rock");
  EXPECT_EQ(TTagManager::CutAtSlash("/x"), "");
}

}  // namespace
