#include "conversion/TagManager.h"

#include <fcntl.h>
#include <taglib/fileref.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>

#include "util/RegularFile.h"
#include "util/TimeText.h"

namespace {

// TagLib reports every oddity it meets in a tag on standard error. A damaged tag only
// means fewer tags copied, which the copy's result already says; the user's terminal is
// not the place for TagLib's notes.
class TQuietTagLib : public TagLib::DebugListener {
 public:
  TQuietTagLib() { TagLib::setDebugListener(this); }
  void printMessage(const TagLib::String&) override {}
};
const TQuietTagLib QuietTagLib;

// A source read through the descriptor that was opened and found to be a regular file,
// never by its name again: a FIFO would block the reader, a device never end. The name is
// kept for TagLib to tell the format by its extension.
class TSourceStream : public TagLib::FileStream {
 public:
  TSourceStream(int descriptor, const std::string& path)
      : TagLib::FileStream(descriptor, true), FPath(path) {}
  TagLib::FileName name() const override { return FPath.c_str(); }

 private:
  std::string FPath;
};

std::unique_ptr<TSourceStream> OpenSource(const std::string& path) {
  TRegularFile file;
  if (file.Open(path) != TRegularFile::TOpenResult::orOpened) return nullptr;
  // TagLib closes the descriptor it is given.
  const int descriptor = fcntl(file.Descriptor(), F_DUPFD_CLOEXEC, 0);
  if (descriptor < 0) return nullptr;
  auto stream = std::make_unique<TSourceStream>(descriptor, path);
  if (!stream->isOpen()) return nullptr;
  return stream;
}

// A source's MPEG tags, with the stream they are read from.
struct TSourceMpeg {
  std::unique_ptr<TSourceStream> Stream;
  std::unique_ptr<TagLib::MPEG::File> File;
  explicit operator bool() const { return File != nullptr; }
  TagLib::MPEG::File* operator->() const { return File.get(); }
};

TSourceMpeg OpenSourceMpeg(const std::string& path) {
  TSourceMpeg source;
  source.Stream = OpenSource(path);
  if (!source.Stream) return source;
  source.File = std::make_unique<TagLib::MPEG::File>(
      source.Stream.get(), TagLib::ID3v2::FrameFactory::instance(), false);
  if (!source.File->isOpen()) source.File.reset();
  return source;
}

// Reads the file but not its audio properties: only the tags are wanted.
std::unique_ptr<TagLib::MPEG::File> OpenMpeg(const std::string& path) {
  auto file = std::make_unique<TagLib::MPEG::File>(path.c_str(), false);
  if (!file->isOpen()) return nullptr;
  return file;
}

// Writes only the tags in `tags`, leaving every other tag of the file as it is.
bool SaveOnly(TagLib::MPEG::File& file, int tags, TagLib::ID3v2::Version version) {
  return file.save(tags, TagLib::File::StripNone, version, TagLib::File::DoNotDuplicate);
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
    auto source = OpenSourceMpeg(sourceFile);
    auto target = OpenMpeg(targetFile);
    if (!source || !target) return false;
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
    return SaveOnly(*target, TagLib::MPEG::File::ID3v1, TagLib::ID3v2::v4);
  } catch (...) {
    return false;
  }
}

bool TTagManager::CopyID3v2(const std::string& sourceFile, const std::string& targetFile) {
  try {
    auto source = OpenSourceMpeg(sourceFile);
    auto target = OpenMpeg(targetFile);
    if (!source || !target) return false;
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
    return SaveOnly(*target, TagLib::MPEG::File::ID3v2,
                    version == 4 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3);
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
      const auto stream = OpenSource(sourceFile);
      const TagLib::FileRef ref = stream ? TagLib::FileRef(stream.get(), false) : TagLib::FileRef();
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

    auto target = OpenMpeg(targetFile);
    if (!target) return false;
    TagLib::ID3v1::Tag* to = target->ID3v1Tag(true);
    to->setTitle(TagLib::String(title, TagLib::String::UTF8));
    to->setArtist(TagLib::String(artist, TagLib::String::UTF8));
    to->setAlbum(TagLib::String(album, TagLib::String::UTF8));
    to->setYear(YearNumber(year));
    to->setComment(TagLib::String(comment, TagLib::String::UTF8));
    to->setGenre(TagLib::String(genre, TagLib::String::UTF8));
    to->setTrack(static_cast<unsigned>(ParseTrackNumber(track)));
    if (!to->isEmpty()) return SaveOnly(*target, TagLib::MPEG::File::ID3v1, TagLib::ID3v2::v4);

    // TagLib removes a tag with nothing in it instead of writing it, but a source
    // without tags still gives its output an ID3v1 tag with empty texts.
    const TagLib::ByteVector empty = to->render();
    if (!SaveOnly(*target, TagLib::MPEG::File::ID3v1, TagLib::ID3v2::v4)) return false;
    target.reset();
    std::ofstream out(targetFile, std::ios::binary | std::ios::app);
    out.write(empty.data(), empty.size());
    return static_cast<bool>(out.flush());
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
