/*
 * Tests how tags move from a source file onto the MP3 a conversion writes. Most tests tag a source
 * through TagLib, copy its tags onto a bare MP3 from Untagged with CopyFileTags, TTagManager's own
 * steps or a whole TFileConverter run, then read the result back through ReadTags or the ID3v2
 * property map. Covered: MP3 sources, whose ID3 tags keep their version; other formats, whose tags
 * become an ID3v2.3 tag plus an ID3v1 tag built from them; BPM scaled by the tempo; failures that
 * return false instead of throwing; texts that cannot be decoded; a bound on the number of fields
 * copied; and tagging from many threads at once, checked in fresh child processes.
 */
#include "conversion/TagManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "ChildProcess.h"
#include "conversion/FileConverter.h"
#include "conversion/FindEncoder.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// An MP3 with no tag at all, as the encoder leaves it.
std::string Untagged(const TTempDir& dir, const std::string& name) {
  // Each call copies the cached fixture to a new file, so no two outputs ever share one file.
  const std::string path = dir / name;
  fs::copy_file(ToneFixture("untagged.mp3", 1, {"-c:a", "libmp3lame", "-id3v2_version", "0"}),
                path);
  return path;
}

void AddID3v1(const std::string& path) {
  // The second argument set to false skips reading audio properties; only the tags are touched.
  TagLib::MPEG::File file(path.c_str(), false);
  TagLib::ID3v1::Tag* tag = file.ID3v1Tag(true);
  tag->setTitle("Title One");
  tag->setArtist("Artist");
  tag->setAlbum("Album");
  tag->setYear(1999);
  tag->setComment("Comment");
  tag->setGenre("Jazz");
  tag->setTrack(7);
  // StripNone keeps the ID3v2 tag already in the file, so calling AddID3v2 and then AddID3v1
  // leaves both tags.
  ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripNone));
}

void AddID3v2(const std::string& path, TagLib::ID3v2::Version version) {
  TagLib::MPEG::File file(path.c_str(), false);
  TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
  tag->setTitle(TagLib::String("Title Two \u00e9", TagLib::String::UTF8));
  tag->setArtist("Artist Two");
  // The tag takes ownership of every frame passed to addFrame, which is why the frames are made
  // with new and never deleted here.
  auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
  picture->setMimeType("image/png");
  picture->setPicture(TagLib::ByteVector("\x89PNG fake picture", 17));
  tag->addFrame(picture);
  auto* user = new TagLib::ID3v2::UserTextIdentificationFrame;
  user->setDescription("MOOD");
  user->setText("calm");
  tag->addFrame(user);
  auto* bpm = new TagLib::ID3v2::TextIdentificationFrame("TBPM");
  bpm->setText("120");
  tag->addFrame(bpm);
  ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, version));
}

// A flat snapshot of both ID3 tags of an MP3, so that outputs can be compared field by field. A
// missing tag leaves its fields at the defaults below.
struct TTags {
  bool HasV1 = false, HasV2 = false;
  std::string V1Title, V1Artist, V1Album, V1Comment, V1Genre;
  unsigned V1Year = 0, V1Track = 0;
  unsigned V2Version = 0;
  std::string V2Title, V2Artist, V2Mood, V2Bpm;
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
    // The frame count lets a test check that copying neither drops nor adds frames.
    t.V2Frames = v2->frameList().size();
    if (!v2->frameList("TBPM").isEmpty())
      t.V2Bpm = v2->frameList("TBPM").front()->toString().to8Bit(true);
    // Takes the last field because a TXXX frame's field list begins with its description.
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
    // The third argument is the tempo change in percent: a BPM of 120 becomes 144, that is 120 ×
    // 1.2.
    CopyFileTags(source, output, 20);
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
    // It describes the audio written, made at +20 %.
    EXPECT_EQ(out.V2Bpm, "144");
    EXPECT_EQ(out.V2Picture, TagLib::ByteVector("\x89PNG fake picture", 17));
    // Same number of frames as the source: only the BPM's value changed.
    EXPECT_EQ(out.V2Frames, in.V2Frames);
  }
}

TEST(TagManagerTest, OnlyTheTagsTheSourceHasAreWritten) {
  TTempDir dir;
  const std::string v2only = Untagged(dir, "v2.mp3"), bare = Untagged(dir, "bare.mp3");
  const std::string out1 = Untagged(dir, "o1.mp3"), out2 = Untagged(dir, "o2.mp3");
  AddID3v2(v2only, TagLib::ID3v2::v3);
  // A tempo of 0 leaves any BPM unscaled.
  CopyFileTags(v2only, out1, 0);
  CopyFileTags(bare, out2, 0);
  EXPECT_FALSE(ReadTags(out1).HasV1);
  EXPECT_EQ(ReadTags(out1).V2Version, 3u);
  EXPECT_FALSE(ReadTags(out2).HasV1);
  EXPECT_FALSE(ReadTags(out2).HasV2);
  // A source with no tags leaves the output's bytes exactly as they were.
  EXPECT_EQ(ReadFile(out2), ReadFile(bare));
}

TEST(TagManagerTest, Id3v22IsWrittenAs23) {
  TTempDir dir;
  const std::string source = dir / "old.mp3", output = Untagged(dir, "out.mp3");
  // A 2.2 tag by hand: TagLib can read but not write this version.
  const std::string text = std::string(1, '\0') + "Old Title";
  // An ID3v2.2 frame is a three-character id and a three-byte size. Its text begins with encoding
  // byte 0, Latin-1, and is short enough for its size to fit in the last byte.
  std::string frame = "TT2" + std::string{'\0', '\0', static_cast<char>(text.size())} + text;
  // The tag header is "ID3", major version 2, revision 0, no flags, then a four-byte size whose
  // last byte covers the frame plus the ten zero bytes of padding that follow it.
  std::string tag = std::string("ID3\x02\x00\x00", 6) +
                    std::string{'\0', '\0', '\0', static_cast<char>(frame.size() + 10)} + frame +
                    std::string(10, '\0');
  WriteFile(source, tag + ReadFile(Untagged(dir, "audio.mp3")));
  ASSERT_EQ(ReadTags(source).V2Version, 2u);
  ASSERT_EQ(ReadTags(source).V2Title, "Old Title");
  // Returns true once the tag is written. The title survives, but the version comes out as 2.3.
  EXPECT_TRUE(TTagManager::CopyID3v2(source, output, 0));
  EXPECT_EQ(ReadTags(output).V2Version, 3u);
  EXPECT_EQ(ReadTags(output).V2Title, "Old Title");
}

TEST(TagManagerTest, OtherSourcesGiveAnId3v1FromTheirOwnTagsBesideTheId3v2) {
  TTempDir dir;
  const std::string flac =
      ToneFixture("tagged.flac", 1,
                  {"-metadata", "title=Flac Title", "-metadata", "artist=Flac Artist", "-metadata",
                   "album=Flac Album", "-metadata", "date=2010-05-01", "-metadata", "comment=Nice",
                   "-metadata", "track=3/12", "-metadata", "genre=Rock/Pop"});
  const std::string output = Untagged(dir, "out.mp3");
  CopyFileTags(flac, output, 0);
  const TTags out = ReadTags(output);
  ASSERT_TRUE(out.HasV1);
  EXPECT_EQ(out.V2Version, 3u);
  EXPECT_EQ(out.V2Title, "Flac Title");
  EXPECT_EQ(out.V1Title, "Flac Title");
  EXPECT_EQ(out.V1Artist, "Flac Artist");
  EXPECT_EQ(out.V1Album, "Flac Album");
  // Worked conversions: the date "2010-05-01" gives year 2010, "3/12" gives track 3, and
  // "Rock/Pop" is cut at the slash to "Rock".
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
  CopyFileTags(tagged, out1, 0);
  CopyFileTags(plain, out2, 0);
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
  CopyFileTags(source, output, 0);
  // The name ends in "mp3", so the file is handled as an MP3 source even though it holds WAV data.
  // No ID3v1 is built from its RIFF title, as a real WAV source would get.
  EXPECT_FALSE(ReadTags(output).HasV1);
}

TEST(TagManagerTest, FailuresAreSwallowed) {
  TTempDir dir;
  const std::string source = Untagged(dir, "src.mp3");
  AddID3v1(source);
  AddID3v2(source, TagLib::ID3v2::v3);
  const std::string readOnly = Untagged(dir, "ro.mp3");
  // The read-only checks run only when write access is really denied.
  chmod(readOnly.c_str(), 0444);
  if (access(readOnly.c_str(), W_OK) != 0) {  // root writes anyway
    EXPECT_FALSE(TTagManager::CopyID3v1(source, readOnly));
    EXPECT_FALSE(TTagManager::CopyID3v2(source, readOnly, 0));
  }
  EXPECT_FALSE(TTagManager::CopyID3v1(source, dir / "missing.mp3"));
  EXPECT_FALSE(TTagManager::CopyID3v2(source, dir / "missing.mp3", 0));
  EXPECT_FALSE(TTagManager::WriteTagsFromStream(source, dir / "missing.mp3"));
  // CopyFileTags reports nothing back. A missing source must neither throw nor create the output.
  CopyFileTags(dir / "missing.flac", dir / "missing.mp3", 0);
  EXPECT_FALSE(fs::exists(dir / "missing.mp3"));
}

// A library's worth of tags, as a tagger leaves them in each format.
using TFields = std::map<std::string, std::string>;

// Built once, so every caller compares against the same map. The 60-character album is longer than
// any ID3v1 field.
const TFields& RichTags() {
  static const TFields fields = {
      {"TITLE", "\u591c\u306b\u99c6\u3051\u308b \u03a9\u03b4\u03ae"},  // Japanese and Greek
      {"ARTIST", "Zo\u00eb Keating"},                                  // Latin-1, not ASCII
      {"ALBUM", "Sixty Characters Of Album Title To Outgrow Any ID3v1 Field!!"},
      {"ALBUMARTIST", "Various Artists"},
      {"COMPOSER", "J. S. Bach"},
      {"DATE", "2010"},
      {"GENRE", "Ambient"},
      {"BPM", "120"},
      {"ISRC", "USRC17607839"},
      {"LYRICS", "La la la\nDo re mi"},
      {"MUSICBRAINZ_ALBUMID", "9e8b5ba8-3f3b-4b5b-9c3c-4f3a0b0c1d2e"},
      {"CATALOGNUMBER", "LRV-001"}};
  return fields;
}

TagLib::ByteVector Cover() {
  // A JPEG's signature, then 100 KB of noise: the bytes must arrive unchanged.
  std::string data = "\xFF\xD8\xFF\xE0";
  // The fixed seed gives the same 100 KB on every call, so each call to Cover() can be compared
  // with any other.
  std::mt19937 random(7);
  while (data.size() < 100 * 1024) data += static_cast<char>(random());
  return TagLib::ByteVector(data.data(), static_cast<unsigned>(data.size()));
}

TagLib::FLAC::Picture* FlacCover() {
  // Returned as a raw pointer because FLAC::File and XiphComment take ownership of pictures they
  // are given.
  auto* picture = new TagLib::FLAC::Picture;
  picture->setType(TagLib::FLAC::Picture::FrontCover);
  picture->setMimeType("image/jpeg");
  picture->setData(Cover());
  return picture;
}

enum class TTotals { Joined, Apart };

// Tags `path` with RichTags, disc 1 of 2, track 3 of 12 (as "3/12" or with the totals
// in fields of their own) and the front cover, each format its own way.
void TagSource(const std::string& path, TTotals totals) {
  TagLib::FileRef ref(path.c_str(), false);
  ASSERT_FALSE(ref.isNull()) << path;
  TagLib::PropertyMap map;
  for (const auto& [key, value] : RichTags())
    map.insert(key, TagLib::String(value, TagLib::String::UTF8));
  // A field no format has a name for, except as a field of its own.
  if (!path.ends_with(".m4a")) map.insert("LORVANE_NOTE", TagLib::String("kept"));
  if (totals == TTotals::Joined) {
    map.insert("TRACKNUMBER", TagLib::String("3/12"));
    map.insert("DISCNUMBER", TagLib::String("1/2"));
  } else {
    // As Picard writes them.
    map.insert("TRACKNUMBER", TagLib::String("3"));
    map.insert("TRACKTOTAL", TagLib::String("12"));
    map.insert("TOTALTRACKS", TagLib::String("12"));
    map.insert("DISCNUMBER", TagLib::String("1"));
    map.insert("DISCTOTAL", TagLib::String("2"));
  }
  // setProperties hands back whatever the format refused. Any refusal fails the test, so every
  // field really reached the source.
  const TagLib::PropertyMap refused = ref.file()->setProperties(map);
  ASSERT_TRUE(refused.isEmpty()) << path << ": " << refused.toString().to8Bit(true);

  TagLib::File* file = ref.file();
  // FLAC keeps pictures in metadata blocks of its own, Ogg and Opus in the Xiph comment, and MP4
  // in a covr item. WavPack and APE keep them in an APE item whose value is a file name, its
  // terminating zero byte, then the image.
  if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
    flac->addPicture(FlacCover());
  } else if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag())) {
    xiph->addPicture(FlacCover());
  } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
    TagLib::MP4::CoverArtList covers;
    covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::JPEG, Cover()));
    mp4->tag()->setItem("covr", covers);
    // A field of its own in a freeform item, and the AAC encoder's gapless data.
    mp4->tag()->setItem("----:com.apple.iTunes:LORVANE_NOTE", TagLib::StringList("kept"));
    // A gapless item that ExpectRichTags requires to be absent from the output.
    mp4->tag()->setItem("----:com.apple.iTunes:iTunSMPB", TagLib::StringList(" 00000000"));
  } else {
    TagLib::APE::Tag* ape = nullptr;
    if (auto* wavPack = dynamic_cast<TagLib::WavPack::File*>(file)) ape = wavPack->APETag(true);
    if (auto* monkey = dynamic_cast<TagLib::APE::File*>(file)) ape = monkey->APETag(true);
    ASSERT_NE(ape, nullptr) << path;
    ape->setData("Cover Art (Front)", TagLib::ByteVector("cover.jpg", 10) + Cover());
  }
  ASSERT_TRUE(ref.save()) << path;
}

// The output of a source tagged by TagSource, made at +20 %.
void ExpectRichTags(const std::string& output, const std::string& source) {
  SCOPED_TRACE(source);
  TagLib::MPEG::File file(output.c_str(), false);
  ASSERT_TRUE(file.hasID3v2Tag());
  TagLib::ID3v2::Tag* v2 = file.ID3v2Tag();
  EXPECT_EQ(v2->header()->majorVersion(), 3u);

  const TagLib::PropertyMap got = v2->properties();
  TFields expected = RichTags();
  // Expected after +20 %: 120 BPM becomes 144. Totals stored in fields of their own come back
  // joined, as "3/12" and "1/2".
  expected["BPM"] = "144";
  expected["TRACKNUMBER"] = "3/12";
  expected["DISCNUMBER"] = "1/2";
  expected["LORVANE_NOTE"] = "kept";  // a TXXX frame
  for (const auto& [key, value] : expected) {
    ASSERT_TRUE(got.contains(key)) << key;
    EXPECT_EQ(got[key].toString().to8Bit(true), value) << key;
  }
  // Nothing of the source's own encoding, and no total left apart.
  for (const char* key : {"ENCODER", "ITUNSMPB", "TRACKTOTAL", "TOTALTRACKS", "DISCTOTAL"})
    EXPECT_FALSE(got.contains(key)) << key;

  // UTF-16 exactly where a text is not plain ASCII.
  const auto encoding = [&](const char* id) {
    return dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(v2->frameList(id).front())
        ->textEncoding();
  };
  // The title (Japanese and Greek) and the artist (ë) must be UTF-16, while the album, plain
  // ASCII, stays Latin-1.
  EXPECT_EQ(encoding("TIT2"), TagLib::String::UTF16);
  EXPECT_EQ(encoding("TPE1"), TagLib::String::UTF16);
  EXPECT_EQ(encoding("TALB"), TagLib::String::Latin1);

  const TagLib::ID3v2::FrameList pictures = v2->frameList("APIC");
  ASSERT_EQ(pictures.size(), 1u);
  const auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(pictures.front());
  EXPECT_EQ(picture->type(), TagLib::ID3v2::AttachedPictureFrame::FrontCover);
  EXPECT_EQ(picture->mimeType(), "image/jpeg");
  // Compares the whole 100 KB, so a picture that was cut short or re-encoded fails.
  EXPECT_TRUE(picture->picture() == Cover());

  // The ID3v1 tag as before: Latin-1, cut to 30 characters (a title outside Latin-1
  // has no ID3v1 form).
  const TTags v1 = ReadTags(output);
  ASSERT_TRUE(v1.HasV1);
  EXPECT_EQ(v1.V1Artist, "Zo\u00eb Keating");
  // The ID3v1 album is the first 30 of the 60 characters.
  EXPECT_EQ(v1.V1Album, RichTags().at("ALBUM").substr(0, 30));
  EXPECT_EQ(v1.V1Year, 2010u);
  EXPECT_EQ(v1.V1Track, 3u);
  EXPECT_EQ(v1.V1Genre, "Ambient");
}

TEST(TagManagerTest, EverySourceFormatGivesAFullId3v2WithItsCover) {
  // Guards the premise that the album is longer than an ID3v1 field can hold.
  ASSERT_EQ(RichTags().at("ALBUM").size(), 60u);
  const std::pair<std::string, TTotals> sources[] = {
      {"flac", TTotals::Apart}, {"ogg", TTotals::Joined}, {"opus", TTotals::Apart},
      {"m4a", TTotals::Joined}, {"wv", TTotals::Joined},  {"ape", TTotals::Joined}};
  for (const auto& [ext, totals] : sources) {
    TTempDir dir;
    const std::string source = dir / ("source." + ext), output = Untagged(dir, "out.mp3");
    // An APE source is copied from stored test data; every other format comes from the tone
    // fixture.
    fs::copy_file(ext == "ape" ? TestDataFile("sig.ape") : ToneFixture("plain." + ext, 1), source);
    TagSource(source, totals);
    CopyFileTags(source, output, 20);
    ExpectRichTags(output, source);
  }
}

TEST(TagManagerTest, ConversionCarriesTheTagsOnlyWhenAsked) {
  TTempDir dir;
  const std::string source = dir / "source.flac";
  fs::copy_file(ToneFixture("plain.flac", 1), source);
  TagSource(source, TTotals::Apart);
  TOutputConfig config;
  config.TempoPercent = 20;
  for (bool copy : {true, false}) {
    config.CopyTags = copy;
    const std::string output = dir / (copy ? "with.mp3" : "without.mp3");
    // The same tagged source is converted twice at +20 %. With CopyTags set it must carry the full
    // tags; without it, no ID3 tag of either kind.
    TFileConverter(config, FindEncoder(), nullptr).ConvertFile(source, output);
    if (copy) {
      ExpectRichTags(output, source);
    } else {
      const TTags tags = ReadTags(output);
      EXPECT_FALSE(tags.HasV1);
      EXPECT_FALSE(tags.HasV2);
    }
  }
}

// The child's side of TagAtOnceInFreshProcess: run only there (a disabled test), with
// the source and the outputs (one a line) from its environment.
TEST(TagManagerTest, DISABLED_TagAtOnceInThisProcess) {
  const char* source = std::getenv("LORVANE_TAG_SOURCE");
  const char* outputList = std::getenv("LORVANE_TAG_OUTPUTS");
  // Without both variables the test is being run by hand, not by the parent test, so it skips.
  if (!source || !outputList) GTEST_SKIP() << "run by FilesTaggedAtOnceEachGetTheirWholeTag";
  std::vector<std::string> outputs;
  std::istringstream lines(outputList);
  for (std::string line; std::getline(lines, line);) outputs.push_back(line);
  // The exit code: 4 when a copy threw or a thread could not be made, 2 when an output lacks its
  // title or artist, 3 when a leak was found, 0 otherwise.
  std::atomic_int code = 0;
  {
    // One arrival per output: no thread starts copying until every thread exists, so the copies
    // begin together.
    std::latch start(static_cast<std::ptrdiff_t>(outputs.size()));
    std::vector<std::jthread> threads;
    for (const std::string& output : outputs) {
      try {
        // Captures by reference: output names an element of outputs, which outlives the threads
        // because the jthreads join at the end of the enclosing block.
        threads.emplace_back([&] {
          start.arrive_and_wait();
          try {
            CopyFileTags(source, output, 0);
          } catch (...) {
            code = 4;
          }
        });
      } catch (...) {
        // Now, not after joining the threads already started: they wait at the latch.
        _exit(4);
      }
    }
  }
  // By here every jthread has joined, so each output is complete when it is read.
  for (const std::string& output : outputs)
    if (const TTags tags = ReadTags(output); tags.V2Title != "T" || tags.V1Artist != "A") code = 2;
#if defined(__SANITIZE_ADDRESS__)
  if (__lsan_do_recoverable_leak_check() != 0) code = 3;
#endif
  // _exit ends the process without gtest's own exit path, so this code is the whole result the
  // parent sees.
  _exit(code);
}

// Tags each of `outputs` from `source`, all threads started together, in a child process
// of its own (this test program again, running only the test above): TagLib fills some
// of its tables when first used, so each child meets them empty. The child's exit code:
// 0 when every output has its tag and nothing leaked.
int TagAtOnceInFreshProcess(const std::string& source, const std::vector<std::string>& outputs) {
  std::string outputList;
  for (const std::string& output : outputs) outputList += output + "\n";
  TChildOptions options;
  options.Set = {"LORVANE_TAG_SOURCE=" + source, "LORVANE_TAG_OUTPUTS=" + outputList};
  // Its report, if one is asked for, would overwrite the parent's.
  options.Unset = {"GTEST_OUTPUT"};
  options.Errors = TChildStream::Inherit;
  // Runs this same executable again, filtered down to the disabled child test.
  TChildProcess child({fs::read_symlink("/proc/self/exe").string(),
                       "--gtest_filter=TagManagerTest.DISABLED_TagAtOnceInThisProcess",
                       "--gtest_also_run_disabled_tests"},
                      options);
  if (!child.Started()) return -1;
  const TChildExit end = child.Wait().value_or(TChildExit{});
  // An ended process gives its exit code. A process killed by a signal gives 128 plus the signal's
  // number, which can never be 0.
  return end.Exited() ? end.Code : 128 + end.Signal;
}

TEST(TagManagerTest, FilesTaggedAtOnceEachGetTheirWholeTag) {
  // Workers finish files together. Small tags, so that threads started together meet
  // inside TagLib; the meeting is a matter of chance, hence many rounds.
  TTempDir dir;
  const std::string source =
      ToneFixture("titled.flac", 0.2, {"-metadata", "title=T", "-metadata", "artist=A"});
  const std::string untagged = Untagged(dir, "untagged.mp3");
  // 30 rounds of 8 outputs, each round in a new process with its own first use of TagLib.
  for (int round = 0; round < 30; ++round) {
    std::vector<std::string> outputs;
    for (int i = 0; i < 8; ++i) {
      outputs.push_back(dir / (std::to_string(round) + "-" + std::to_string(i) + ".mp3"));
      fs::copy_file(untagged, outputs.back());
    }
    ASSERT_EQ(TagAtOnceInFreshProcess(source, outputs), 0) << "round " << round;
  }
}

TagLib::ID3v2::AttachedPictureFrame* Id3v2Cover() {
  auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
  // BackCover, unlike the front cover used elsewhere, shows that the picture type is carried over
  // and not reset.
  frame->setType(TagLib::ID3v2::AttachedPictureFrame::BackCover);
  frame->setMimeType("image/jpeg");
  frame->setPicture(Cover());
  return frame;
}

TEST(TagManagerTest, PicturesOfTheOtherTagKindsArriveToo) {
  // WMA's attributes, the ID3v2 chunks of AIFF and WAV, and an MP3 whose only rich tag
  // is an APE tag (which foobar2000 writes).
  for (const std::string ext : {"wma", "aiff", "wav", "mp3"}) {
    SCOPED_TRACE(ext);
    TTempDir dir;
    const std::string source = dir / ("source." + ext), output = Untagged(dir, "out.mp3");
    if (ext == "mp3") {
      fs::copy_file(Untagged(dir, "plain.mp3"), source);
      TagLib::MPEG::File file(source.c_str(), false);
      // A Greek title has no Latin-1 form, so it can only reach the output through the APE tag,
      // which is saved alone here.
      file.APETag(true)->setTitle(TagLib::String("\u03a9\u03b4\u03ae", TagLib::String::UTF8));
      file.APETag()->setData("Cover Art (Back)", TagLib::ByteVector("b.jpg", 6) + Cover());
      ASSERT_TRUE(file.save(TagLib::MPEG::File::APE, TagLib::File::StripNone));
    } else {
      fs::copy_file(ToneFixture("plain." + ext, 0.5), source);
      TagLib::FileRef ref(source.c_str(), false);
      ref.tag()->setTitle(TagLib::String("\u03a9\u03b4\u03ae", TagLib::String::UTF8));
      // WMA keeps its picture as an attribute, AIFF in its ID3v2 tag, and WAV in its ID3v2 chunk.
      if (auto* wma = dynamic_cast<TagLib::ASF::File*>(ref.file())) {
        TagLib::ASF::Picture picture;
        picture.setType(TagLib::ASF::Picture::BackCover);
        picture.setMimeType("image/jpeg");
        picture.setPicture(Cover());
        wma->tag()->setAttribute("WM/Picture", picture);
      } else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(ref.file())) {
        aiff->tag()->addFrame(Id3v2Cover());
      } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(ref.file())) {
        wav->ID3v2Tag()->addFrame(Id3v2Cover());
      }
      ASSERT_TRUE(ref.save());
    }
    CopyFileTags(source, output, 0);
    TagLib::MPEG::File file(output.c_str(), false);
    ASSERT_TRUE(file.hasID3v2Tag());
    EXPECT_EQ(file.ID3v2Tag()->header()->majorVersion(), 3u);
    EXPECT_EQ(file.ID3v2Tag()->title().to8Bit(true), "\u03a9\u03b4\u03ae");
    const TagLib::ID3v2::FrameList pictures = file.ID3v2Tag()->frameList("APIC");
    ASSERT_EQ(pictures.size(), 1u);
    const auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(pictures.front());
    EXPECT_EQ(picture->type(), TagLib::ID3v2::AttachedPictureFrame::BackCover);
    EXPECT_EQ(picture->mimeType(), "image/jpeg");
    EXPECT_TRUE(picture->picture() == Cover());
  }
}

TEST(TagManagerTest, BpmFollowsTheTempo) {
  // Worked cases: 97 at +10 % is 106.7, rounded to 107. " 128 " is trimmed and scaled to 160. A
  // value that is not a positive finite number ("fast", empty, "-5", "1e400") is left as written,
  // and tempo 0 keeps "120.5".
  const std::tuple<const char*, int, const char*> cases[] = {
      {"120", 20, "144"},    {"120", -50, "60"},   {"97", 10, "107"},
      {"120.5", 0, "120.5"}, {" 128 ", 25, "160"}, {"fast", 20, "fast"},
      {"", 20, ""},          {"-5", 20, "-5"},     {"1e400", 20, "1e400"}};
  for (const auto& [text, tempo, scaled] : cases)
    EXPECT_EQ(TTagManager::ScaleBpm(text, tempo), scaled) << text << " " << tempo;
}

TEST(TagManagerTest, TrackNumbersAndGenres) {
  // Only 0 to 255 is a track, with leading spaces allowed. "300" is out of range, and text after
  // the number is allowed only after a slash, so "7 " gives 0 while "3/12" gives 3.
  const std::pair<const char*, int> tracks[] = {{"3/12", 3}, {"3", 3},     {"300", 0}, {"A1", 0},
                                                {"-1", 0},   {"255", 255}, {"", 0},    {"/5", 0},
                                                {" 7", 7},   {"7 ", 0}};
  for (const auto& [text, number] : tracks)
    EXPECT_EQ(TTagManager::ParseTrackNumber(text), number) << text;
  EXPECT_EQ(TTagManager::CutAtSlash("Rock/Pop"), "Rock");
  EXPECT_EQ(TTagManager::CutAtSlash("Rock"), "Rock");
  EXPECT_EQ(TTagManager::CutAtSlash("/x"), "");
}

// Puts `to` in place of the one occurrence of `from` (as long) in the file: texts TagLib
// refuses to write are made by writing a stand-in and changing its bytes. The Ogg page
// holding them gets its checksum anew, or the decoder would skip it.
void ChangeBytes(const std::string& path, const std::string& from, const std::string& to) {
  // Equal lengths keep every offset in the file valid, and a single occurrence makes sure the
  // intended text is the one changed.
  ASSERT_EQ(from.size(), to.size());
  std::string data = ReadFile(path);
  const size_t at = data.find(from);
  ASSERT_NE(at, std::string::npos) << path;
  ASSERT_EQ(data.find(from, at + 1), std::string::npos) << path;
  data.replace(at, from.size(), to);
  if (data.starts_with("OggS")) {
    // In an Ogg page, byte 26 holds the segment count and the lacing table follows at byte 27. The
    // page ends after the header, the table and the sum of the lacing values.
    const size_t page = data.rfind("OggS", at);
    const size_t segments = static_cast<unsigned char>(data[page + 26]);
    size_t end = page + 27 + segments;
    for (size_t i = 0; i < segments; ++i) end += static_cast<unsigned char>(data[page + 27 + i]);
    ASSERT_GE(end, at + to.size()) << "the text lies across two pages";
    // The checksum is a CRC-32 taken over the whole page with its own field at bytes 22 to 25
    // zeroed, starting from 0, highest bit first. It is stored low byte first.
    std::fill_n(data.begin() + static_cast<std::ptrdiff_t>(page) + 22, 4, '\0');
    uint32_t crc = 0;
    for (size_t i = page; i < end; ++i) {
      crc ^= static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << 24;
      for (int bit = 0; bit < 8; ++bit)
        crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    for (size_t i = 0; i < 4; ++i) data[page + 22 + i] = static_cast<char>(crc >> (8 * i));
  }
  WriteFile(path, data);
}

// A title, a field of its own and a BPM in UTF-16 frames, each with a snowman standing
// in for the lone surrogate that TagLib would not write.
void AddUtf16Frames(TagLib::ID3v2::Tag& tag) {
  // U+2603 in UTF-16LE gives two bytes that ChangeBytes can find and rewrite after TagLib has
  // saved the frames.
  const TagLib::String snowman(L"\u2603");
  for (const auto& [id, text] :
       {std::pair{"TIT2", "Caf" + snowman + "e"}, std::pair{"TBPM", "120" + snowman}}) {
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF16);
    frame->setText(text);
    tag.addFrame(frame);
  }
  auto* note = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF16);
  note->setDescription("LORVANE_NOTE");
  note->setText("na" + snowman + "ve");
  tag.addFrame(note);
}

// A source whose title, one field of its own and BPM hold text TagLib cannot decode:
// Vorbis comments with Latin-1 bytes where UTF-8 belongs, ID3v2 frames in UTF-16 with
// surrogates that have no partner.
std::string BrokenTextSource(const TTempDir& dir, const std::string& ext) {
  const std::string path = dir / ("source." + ext);
  if (ext == "mp3")
    fs::copy_file(Untagged(dir, "plain.mp3"), path);
  else
    fs::copy_file(ToneFixture("plain." + ext, 1), path);
  // MP3 and AIFF carry ID3v2 frames; the other formats carry Vorbis comments, handled in the else
  // branch.
  if (ext == "mp3" || ext == "aiff") {
    if (ext == "mp3") {
      TagLib::MPEG::File mp3(path.c_str(), false);
      AddUtf16Frames(*mp3.ID3v2Tag(true));
      EXPECT_TRUE(mp3.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4));
    } else {
      TagLib::RIFF::AIFF::File aiff(path.c_str(), false);
      AddUtf16Frames(*aiff.tag());
      EXPECT_TRUE(aiff.save());
    }
    // UTF-16LE: the snowman's bytes become a lone high, then a lone low surrogate.
    using namespace std::string_literals;
    // Each pattern begins with the character before the snowman: "f" in the title, "a" in the
    // note, "0" in the BPM. That makes each one match a single frame.
    ChangeBytes(path, "f\0\x03\x26"s, "f\0\x00\xD8"s);
    ChangeBytes(path, "a\0\x03\x26"s, "a\0\x00\xDC"s);
    ChangeBytes(path, "0\0\x03\x26"s, "0\0\x00\xDC"s);
  } else {
    TagLib::FileRef ref(path.c_str(), false);
    TagLib::PropertyMap map;
    map.insert("TITLE", TagLib::String("Caf#"));
    map.insert("LORVANE_NOTE", TagLib::String("na#ve"));
    map.insert("BPM", TagLib::String("#120#"));
    EXPECT_TRUE(ref.file()->setProperties(map).isEmpty());
    EXPECT_TRUE(ref.save());
    // Each "#" becomes exactly one byte, so every comment's stored length stays right.
    ChangeBytes(path, "TITLE=Caf#", "TITLE=Caf\xE9");
    ChangeBytes(path, "LORVANE_NOTE=na#ve", "LORVANE_NOTE=na\xEFve");
    ChangeBytes(path, "BPM=#120#", std::string("BPM=\xAB") + "120\xBB");
  }
  return path;
}

TEST(TagManagerTest, TextsTagLibCannotDecodeAreKept) {
  // Vorbis comments are read as Latin-1 where they are no UTF-8 (older taggers wrote
  // them so); a lone surrogate becomes U+FFFD. A BPM that is no number is not scaled.
  const std::string latin1[] = {"Caf\u00e9", "na\u00efve",
                                "\u00ab"
                                "120\u00bb"};
  const std::string replaced[] = {"Caf\ufffde", "na\ufffdve", "120\ufffd"};
  const std::pair<std::string, const std::string*> cases[] = {
      {"flac", latin1}, {"ogg", latin1}, {"opus", latin1}, {"mp3", replaced}, {"aiff", replaced}};
  for (const auto& [ext, texts] : cases) {
    SCOPED_TRACE(ext);
    TTempDir dir;
    const std::string source = BrokenTextSource(dir, ext);
    // ChangeBytes reports failures with ASSERT, which only leaves the helper, so the test stops
    // here itself before converting a file that was not built.
    if (HasFatalFailure()) return;
    TOutputConfig config;
    config.CopyTags = true;
    config.TempoPercent = 20;
    const std::string output = dir / "out.mp3";
    const TConvertResult result =
        TFileConverter(config, FindEncoder(), nullptr).ConvertFile(source, output);
    ASSERT_EQ(result.Output, output);
    TagLib::MPEG::File file(output.c_str(), false);
    const TagLib::PropertyMap got =
        file.hasID3v2Tag() ? file.ID3v2Tag()->properties() : TagLib::PropertyMap();
    const char* keys[] = {"TITLE", "LORVANE_NOTE", "BPM"};
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(got[keys[i]].toString().to8Bit(true), texts[i]) << keys[i];
    // Only the Latin-1 texts are checked in ID3v1.
    if (texts == latin1) {
      EXPECT_EQ(ReadTags(output).V1Title, "Caf\u00e9");
    }
  }
}

}  // namespace

// Runs outside the unnamed namespace but still uses its helpers, such as ReadTags, from the same
// file.
TEST(TagManagerTest, AFloodOfFieldsIsCopiedUpToTheBoundWithTheTitleKept) {
  // 200 000 comments: FFmpeg is shown the block as padding, and the copy keeps what a
  // tag can sensibly hold.
  TTempDir dir;
  const std::string source = dir / "flood.flac";
  fs::copy_file(ToneFixture("plain.flac", 1), source);
  {
    TagLib::FLAC::File file(source.c_str(), false);
    TagLib::Ogg::XiphComment* comment = file.xiphComment(true);
    // i % 50 gives 50 keys, NOTE0 to NOTE49, with 4000 values each. The false argument adds each
    // value rather than replacing the last.
    for (int i = 0; i < 200000; ++i)
      comment->addField("NOTE" + TagLib::String::number(i % 50), TagLib::String::number(i), false);
    // These fields come after the flood, so keeping them shows that the bound does not simply take
    // the first fields read.
    comment->addField("ZTITLEAFTER", "late");
    comment->addField("TITLE", "Kept");
    comment->addField("ARTIST", "Also kept");
    ASSERT_TRUE(file.save());
  }
  TOutputConfig config;
  config.CopyTags = true;
  const std::string output = dir / "flood.mp3";
  const TConvertResult result =
      TFileConverter(config, FindEncoder(), nullptr).ConvertFile(source, output);
  EXPECT_FALSE(result.Damaged);
  // Every field found is counted, but exactly MostFields are copied.
  EXPECT_GT(result.Tags.FieldsFound, 200000);
  EXPECT_EQ(result.Tags.FieldsCopied, TTagManager::MostFields);

  const TTags tags = ReadTags(output);
  EXPECT_EQ(tags.V2Title, "Kept");
  EXPECT_EQ(tags.V2Artist, "Also kept");
  EXPECT_EQ(tags.V1Title, "Kept");
  TagLib::MPEG::File mp3(output.c_str(), false);
  int64_t fields = 0;
  // Counts values, not keys, since the bound applies to values.
  for (const auto& [key, values] : mp3.ID3v2Tag()->properties()) fields += values.size();
  EXPECT_LE(fields, TTagManager::MostFields);
  // Every key is there with its first value before any key gets a second one.
  EXPECT_TRUE(mp3.ID3v2Tag()->properties().contains("ZTITLEAFTER"));
}
