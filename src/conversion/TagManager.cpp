#include "conversion/TagManager.h"

#include <taglib/fileref.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "conversion/CheckedFileStream.h"
#include "util/TimeText.h"

namespace {

// Reads the file but not its audio properties: only the tags are wanted.
std::unique_ptr<TagLib::MPEG::File> OpenMpeg(const std::string& path) {
  auto file = std::make_unique<TagLib::MPEG::File>(path.c_str(), false);
  if (!file->isOpen()) return nullptr;
  return file;
}

// The output the tags go into. Its writes are checked: one that fails has damaged the
// output, so ETagWriteError leaves the copy instead of a quiet false.
struct TTarget {
  TCheckedFileStream Stream;
  std::unique_ptr<TagLib::MPEG::File> File;  // destroyed before its stream
  explicit TTarget(const std::string& path) : Stream(path) {}
};

std::unique_ptr<TTarget> OpenTarget(const std::string& path) {
  auto target = std::make_unique<TTarget>(path);
  if (!target->Stream.isOpen()) return nullptr;
  target->File = std::make_unique<TagLib::MPEG::File>(
      &target->Stream, TagLib::ID3v2::FrameFactory::instance(), false);
  if (!target->File->isOpen()) return nullptr;
  return target;
}

// Writes only the tags in `tags`, leaving every other tag of the file as it is.
bool SaveOnly(TTarget& target, int tags, TagLib::ID3v2::Version version) {
  const bool saved =
      target.File->save(tags, TagLib::File::StripNone, version, TagLib::File::DoNotDuplicate);
  target.Stream.ThrowIfFailed();
  return saved;
}

std::string FirstValue(const TagLib::PropertyMap& map, const char* key) {
  const auto it = map.find(key);
  if (it == map.end() || it->second.isEmpty()) return {};
  return it->second.front().to8Bit(true);
}

unsigned YearNumber(const std::string& text) {
  // Dates like "2010-05-01" keep their year.
  const std::string year = text.substr(0, 4);
  try {
    const int64_t value = StrToInt(year);
    return value > 0 && value <= 9999 ? static_cast<unsigned>(value) : 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace

bool TTagManager::CopyID3v1(const std::string& sourceFile, const std::string& targetFile) {
  try {
    auto source = OpenMpeg(sourceFile);
    auto output = OpenTarget(targetFile);
    if (!source || !output) return false;
    TagLib::MPEG::File* target = output->File.get();
    if (!source->hasID3v1Tag()) return true;
    const TagLib::ID3v1::Tag* from = source->ID3v1Tag();
    TagLib::ID3v1::Tag* to = target->ID3v1Tag(true);
    to->setTitle(from->title());
    to->setArtist(from->artist());
    to->setAlbum(from->album());
    to->setYear(from->year());
    to->setComment(from->comment());
    to->setGenreNumber(from->genreNumber());
    to->setTrack(from->track());
    return SaveOnly(*output, TagLib::MPEG::File::ID3v1, TagLib::ID3v2::v4);
  } catch (const ETagWriteError&) {
    throw;
  } catch (...) {
    return false;
  }
}

bool TTagManager::CopyID3v2(const std::string& sourceFile, const std::string& targetFile) {
  try {
    auto source = OpenMpeg(sourceFile);
    auto output = OpenTarget(targetFile);
    if (!source || !output) return false;
    TagLib::MPEG::File* target = output->File.get();
    const TagLib::ID3v2::Tag* from = source->hasID3v2Tag() ? source->ID3v2Tag() : nullptr;
    if (!from || from->frameList().isEmpty()) return true;

    const unsigned version = from->header()->majorVersion();
    // Frames are copied through their own rendering, read back under a header of the
    // layout they were rendered in (TagLib has no other way to clone a frame). Frames of
    // a 2.2 tag were upgraded to 2.4 names when read and render in the 2.4 layout.
    TagLib::ID3v2::Header header;
    header.setMajorVersion(version == 3 ? 3 : 4);
    TagLib::ID3v2::Tag* to = target->ID3v2Tag(true);
    // No copy of the frame list is held: TagLib lists share their data, and a tag whose
    // list was shared loses the ownership of its frames when it next changes.
    while (!to->frameList().isEmpty()) to->removeFrame(to->frameList().front(), true);
    for (const TagLib::ID3v2::Frame* frame : from->frameList()) {
      TagLib::ID3v2::Frame* copy =
          TagLib::ID3v2::FrameFactory::instance()->createFrame(frame->render(), &header);
      if (copy) to->addFrame(copy);
    }
    return SaveOnly(*output, TagLib::MPEG::File::ID3v2,
                    version == 4 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3);
  } catch (const ETagWriteError&) {
    throw;
  } catch (...) {
    return false;
  }
}

bool TTagManager::WriteTagsFromStream(const std::string& sourceFile,
                                      const std::string& targetFile) {
  try {
    TagLib::PropertyMap tags;
    {
      // Only the property map holds every field for all formats (RIFF INFO, WavPack
      // dates, comments kept as TXXX).
      const TagLib::FileRef ref(sourceFile.c_str(), false);
      if (!ref.isNull()) tags = ref.file()->properties();
    }
    const std::string title = FirstValue(tags, "TITLE");
    const std::string artist = FirstValue(tags, "ARTIST");
    const std::string album = FirstValue(tags, "ALBUM");
    const std::string genre = CutAtSlash(FirstValue(tags, "GENRE"));
    const std::string year = FirstValue(tags, "DATE");
    std::string comment = FirstValue(tags, "COMMENT");
    // Vorbis comments written by FFmpeg and others name the comment DESCRIPTION.
    if (comment.empty()) comment = FirstValue(tags, "DESCRIPTION");
    const std::string track = FirstValue(tags, "TRACKNUMBER");

    auto output = OpenTarget(targetFile);
    if (!output) return false;
    TagLib::ID3v1::Tag* to = output->File->ID3v1Tag(true);
    to->setTitle(TagLib::String(title, TagLib::String::UTF8));
    to->setArtist(TagLib::String(artist, TagLib::String::UTF8));
    to->setAlbum(TagLib::String(album, TagLib::String::UTF8));
    to->setYear(YearNumber(year));
    to->setComment(TagLib::String(comment, TagLib::String::UTF8));
    to->setGenre(TagLib::String(genre, TagLib::String::UTF8));
    to->setTrack(static_cast<unsigned>(ParseTrackNumber(track)));
    if (!to->isEmpty()) return SaveOnly(*output, TagLib::MPEG::File::ID3v1, TagLib::ID3v2::v4);

    // TagLib removes a tag with nothing in it instead of writing it, but a source
    // without tags still gives its output an ID3v1 tag with empty texts.
    const TagLib::ByteVector empty = to->render();
    if (!SaveOnly(*output, TagLib::MPEG::File::ID3v1, TagLib::ID3v2::v4)) return false;
    output->File.reset();
    output->Stream.seek(0, TagLib::IOStream::End);
    output->Stream.writeBlock(empty);
    output->Stream.ThrowIfFailed();
    return true;
  } catch (const ETagWriteError&) {
    throw;
  } catch (...) {
    return false;
  }
}

int TTagManager::ParseTrackNumber(const std::string& text) {
  try {
    const int64_t value = StrToInt(CutAtSlash(text));
    return value >= 0 && value <= 255 ? static_cast<int>(value) : 0;
  } catch (...) {
    return 0;
  }
}

std::string TTagManager::CutAtSlash(const std::string& text) {
  return text.substr(0, text.find('/'));
}

void CopyFileTags(const std::string& sourceFile, const std::string& outputFile) {
  std::string last3 = sourceFile.size() >= 3 ? sourceFile.substr(sourceFile.size() - 3) : "";
  std::transform(last3.begin(), last3.end(), last3.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (last3 == "mp3") {
    TTagManager::CopyID3v1(sourceFile, outputFile);
    TTagManager::CopyID3v2(sourceFile, outputFile);
  } else {
    TTagManager::WriteTagsFromStream(sourceFile, outputFile);
  }
}
