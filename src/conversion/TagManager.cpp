#include "conversion/TagManager.h"

#include <fcntl.h>
#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apeitem.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/asftag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/tdebuglistener.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/trueaudiofile.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/urllinkframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "conversion/CheckedFileStream.h"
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

// TagLib fills some of its own lookup tables the first time they are needed, without a
// lock (the involved-people keys of ID3v2, the MP4 and ASF key maps). Two files tagged
// at once by two workers would fill them together and corrupt them, so every use of
// TagLib takes turns; a tag is small beside the encoding it follows.
[[nodiscard]] std::unique_lock<std::mutex> TagLibTurn() {
  static std::mutex turn;
  return std::unique_lock(turn);
}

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

// Replaces every UTF-16 surrogate without its partner by U+FFFD; true when there was
// one. TagLib keeps such halves as it reads UTF-16 and writes them on as they are, but
// its UTF-8 of a text holding one is empty: the field would be read as blank.
bool RepairSurrogates(TagLib::String& text) {
  const auto high = [](wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; };
  const auto low = [](wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; };
  // Looked through unchanged: a String's own iterators would copy its data first.
  const TagLib::String& seen = text;
  if (std::none_of(seen.begin(), seen.end(), [&](wchar_t c) { return high(c) || low(c); }))
    return false;
  TagLib::wstring units = text.toWString();
  bool repaired = false;
  for (size_t i = 0; i < units.size(); ++i) {
    if (high(units[i]) && i + 1 < units.size() && low(units[i + 1])) {
      ++i;
    } else if (high(units[i]) || low(units[i])) {
      units[i] = 0xFFFD;
      repaired = true;
    }
  }
  if (repaired) text = TagLib::String(units);  // in the machine's own order
  return repaired;
}

bool RepairSurrogates(TagLib::StringList& texts) {
  bool repaired = false;
  for (TagLib::String& text : texts) repaired = RepairSurrogates(text) || repaired;
  return repaired;
}

void RepairSurrogates(TagLib::PropertyMap& tags) {
  // Repairing a copy tells whether there is anything to repair; most maps have nothing.
  const auto broken = [](TagLib::String text) { return RepairSurrogates(text); };
  const bool any = std::any_of(tags.begin(), tags.end(), [&](const auto& field) {
    return broken(field.first) || std::any_of(field.second.begin(), field.second.end(), broken);
  });
  if (!any) return;
  TagLib::PropertyMap repaired;
  for (const auto& [key, values] : std::as_const(tags)) {
    TagLib::String name = key;
    TagLib::StringList texts = values;
    RepairSurrogates(name);
    RepairSurrogates(texts);
    repaired.insert(name, texts);
  }
  repaired.unsupportedData() = tags.unsupportedData();
  tags = repaired;
}

// The texts of a frame copied from an ID3v2 tag, for the frames that hold what players
// show. A TXXX frame's description is the first of its list.
void RepairSurrogates(TagLib::ID3v2::Frame* frame) {
  namespace V2 = TagLib::ID3v2;
  const auto repairDescription = [](auto* described) {
    TagLib::String description = described->description();
    if (RepairSurrogates(description)) described->setDescription(description);
  };
  const auto repairText = [](auto* holder) {
    TagLib::String text = holder->text();
    if (RepairSurrogates(text)) holder->setText(text);
  };
  if (auto* text = dynamic_cast<V2::TextIdentificationFrame*>(frame)) {
    TagLib::StringList fields = text->fieldList();
    if (RepairSurrogates(fields)) text->TextIdentificationFrame::setText(fields);
  } else if (auto* comment = dynamic_cast<V2::CommentsFrame*>(frame)) {
    repairDescription(comment);
    repairText(comment);
  } else if (auto* lyrics = dynamic_cast<V2::UnsynchronizedLyricsFrame*>(frame)) {
    repairDescription(lyrics);
    repairText(lyrics);
  } else if (auto* url = dynamic_cast<V2::UserUrlLinkFrame*>(frame)) {
    repairDescription(url);
  } else if (auto* picture = dynamic_cast<V2::AttachedPictureFrame*>(frame)) {
    repairDescription(picture);
  }
}

// The fields of a Vorbis comment (as stored, from its vendor length on) whose values are
// not UTF-8, read as Latin-1, which older taggers wrote there: TagLib drops them. Bounded
// as any copy is.
TagLib::PropertyMap NonUtf8Fields(const TagLib::ByteVector& data) {
  TagLib::PropertyMap fields;
  const int64_t size = data.size();
  int64_t at = 0;
  const auto next = [&](int64_t& number) {
    if (at + 4 > size) return false;
    number = data.toUInt(static_cast<unsigned>(at), false);
    at += 4;
    return true;
  };
  int64_t vendor = 0, count = 0;
  if (!next(vendor) || vendor > size - at) return fields;
  at += vendor;
  // TagLib reads no field of a comment claiming more than its bytes can hold.
  if (!next(count) || count > (size - 8) / 4) return fields;
  int64_t kept = 0, characters = 0;
  for (int64_t i = 0; i < count; ++i) {
    int64_t length = 0;
    if (!next(length) || length > size - at) break;
    const char* const begin = data.data() + at;
    const char* const end = begin + length;
    at += length;
    const char* const separator = std::find(begin, end, '=');
    if (separator == begin || separator == end) continue;
    // Plain ASCII is UTF-8: a comment of many fields is gone through without copies.
    if (std::all_of(separator, end, [](char c) { return (c & 0x80) == 0; })) continue;
    const TagLib::ByteVector value(separator + 1, static_cast<unsigned>(end - separator - 1));
    // TagLib's reading of UTF-8 it cannot decode is empty, and only then is it dropped.
    if (!TagLib::String(value, TagLib::String::UTF8).isEmpty()) continue;
    const TagLib::String key =
        TagLib::String(TagLib::ByteVector(begin, static_cast<unsigned>(separator - begin)),
                       TagLib::String::UTF8)
            .upper();
    const TagLib::String text(value, TagLib::String::Latin1);
    if (!TagLib::Ogg::XiphComment::checkKey(key) || key == "METADATA_BLOCK_PICTURE" ||
        key == "COVERART" || text.isEmpty())
      continue;
    if (kept >= TTagManager::MostFields ||
        characters + text.size() > TTagManager::MostTextCharacters)
      break;
    fields.insert(key, text);
    ++kept;
    characters += text.size();
  }
  return fields;
}

// A FLAC file's VORBIS_COMMENT block, found where TagLib finds it: in the metadata after
// "fLaC", which follows an ID3v2 tag when the file starts with one.
TagLib::ByteVector FlacCommentBlock(TagLib::FLAC::File& flac) {
  int64_t at = 0;
  flac.seek(0);
  const TagLib::ByteVector start = flac.readBlock(TagLib::ID3v2::Header::size());
  if (start.startsWith(TagLib::ID3v2::Header::fileIdentifier())) {
    TagLib::ID3v2::Header header;
    header.setData(start);
    at = header.completeTagSize();
  }
  at = flac.find("fLaC", static_cast<long>(at));
  if (at < 0) return {};
  at += 4;
  // Each block moves on by at least its header: the file's end ends the search.
  for (;;) {
    flac.seek(static_cast<long>(at));
    const TagLib::ByteVector header = flac.readBlock(4);
    if (header.size() < 4) return {};
    const unsigned length = header.toUInt(1, 3, true);
    if ((header[0] & 0x7F) == 4) {
      const TagLib::ByteVector block = flac.readBlock(length);
      return block.size() == length ? block : TagLib::ByteVector();
    }
    if (header[0] & 0x80) return {};
    at += 4 + int64_t{length};
  }
}

// The Vorbis comment of a source as stored; empty for formats without one.
TagLib::ByteVector RawVorbisComment(TagLib::File* file) {
  namespace T = TagLib;
  const auto after = [](const T::ByteVector& packet, const T::ByteVector& id) {
    return packet.startsWith(id) ? packet.mid(id.size()) : T::ByteVector();
  };
  if (auto* vorbis = dynamic_cast<T::Ogg::Vorbis::File*>(file))
    return after(vorbis->packet(1), T::ByteVector("\x03vorbis", 7));
  if (auto* opus = dynamic_cast<T::Ogg::Opus::File*>(file))
    return after(opus->packet(1), "OpusTags");
  if (auto* speex = dynamic_cast<T::Ogg::Speex::File*>(file)) return speex->packet(1);
  if (auto* flac = dynamic_cast<T::FLAC::File*>(file)) return FlacCommentBlock(*flac);
  return {};
}

// Adds the Vorbis comment's fields that TagLib could not decode to `properties`.
void AddNonUtf8Comments(TagLib::File* file, TagLib::PropertyMap& properties) {
  const TagLib::PropertyMap found = NonUtf8Fields(RawVorbisComment(file));
  if (found.isEmpty()) return;
  // A FLAC file's ID3 tags stand in for its comment only when TagLib found no field there.
  if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file))
    if (const auto* own = flac->xiphComment(); own && own->isEmpty()) properties = {};
  for (const auto& [key, values] : found) properties.insert(key, values);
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

// A picture found in a source, in the numbering of picture types that ID3v2, FLAC and
// ASF share (3 = front cover).
struct TPicture {
  TagLib::ByteVector Data;
  TagLib::String Mime;
  TagLib::String Description;
  int Type = TagLib::ID3v2::AttachedPictureFrame::FrontCover;
};

// The MIME type the picture's first bytes show, for sources that name none (or only
// "image/"); a named type is trusted.
TagLib::String PictureMime(const TagLib::ByteVector& data, const TagLib::String& named) {
  if (!named.isEmpty() && named != "image/") return named;
  if (data.startsWith("\xFF\xD8\xFF")) return "image/jpeg";
  if (data.startsWith("\x89PNG\r\n\x1A\n")) return "image/png";
  if (data.startsWith("GIF8")) return "image/gif";
  if (data.startsWith("BM")) return "image/bmp";
  if (data.startsWith("RIFF") && data.mid(8, 4) == "WEBP") return "image/webp";
  return "image/";
}

void AddFlacPictures(const TagLib::List<TagLib::FLAC::Picture*>& list,
                     std::vector<TPicture>& pictures) {
  for (const TagLib::FLAC::Picture* p : list)
    pictures.push_back({p->data(), PictureMime(p->data(), p->mimeType()), p->description(),
                        static_cast<int>(p->type())});
}

void AddId3v2Pictures(const TagLib::ID3v2::Tag* tag, std::vector<TPicture>& pictures) {
  if (!tag) return;
  for (const TagLib::ID3v2::Frame* frame : tag->frameList("APIC"))
    if (const auto* p = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame))
      pictures.push_back({p->picture(), PictureMime(p->picture(), p->mimeType()), p->description(),
                          static_cast<int>(p->type())});
}

// APE tags keep pictures in binary items named after their type, in the order of the
// ID3v2 picture types; the value is a file name, a zero byte, then the image.
void AddApePictures(const TagLib::APE::Tag* tag, std::vector<TPicture>& pictures) {
  static const char* const kinds[] = {"OTHER",
                                      "PNG ICON",
                                      "ICON",
                                      "FRONT",
                                      "BACK",
                                      "LEAFLET",
                                      "MEDIA",
                                      "LEAD ARTIST",
                                      "ARTIST",
                                      "CONDUCTOR",
                                      "BAND",
                                      "COMPOSER",
                                      "LYRICIST",
                                      "RECORDING LOCATION",
                                      "DURING RECORDING",
                                      "DURING PERFORMANCE",
                                      "VIDEO CAPTURE",
                                      "FISH",
                                      "ILLUSTRATION",
                                      "BAND LOGOTYPE",
                                      "PUBLISHER LOGOTYPE"};
  if (!tag) return;
  for (const auto& [key, item] : tag->itemListMap()) {
    if (item.type() != TagLib::APE::Item::Binary) continue;
    const std::string name = key.upper().to8Bit(true);
    const auto kind = std::find_if(std::begin(kinds), std::end(kinds), [&](const char* k) {
      return name == std::string("COVER ART (") + k + ")";
    });
    if (kind == std::end(kinds)) continue;
    const TagLib::ByteVector value = item.binaryData();
    const int nameEnd = value.find('\0');
    const TagLib::ByteVector data =
        nameEnd < 0 ? value : value.mid(static_cast<unsigned>(nameEnd) + 1);
    if (data.isEmpty()) continue;
    pictures.push_back(
        {data, PictureMime(data, {}), {}, static_cast<int>(kind - std::begin(kinds))});
  }
}

void AddMp4Pictures(const TagLib::MP4::Tag* tag, std::vector<TPicture>& pictures) {
  if (!tag || !tag->contains("covr")) return;
  // MP4 gives no picture type: iTunes shows the cover art as the album's front.
  for (const TagLib::MP4::CoverArt& art : tag->item("covr").toCoverArtList()) {
    TagLib::String mime;
    switch (art.format()) {
      case TagLib::MP4::CoverArt::JPEG:
        mime = "image/jpeg";
        break;
      case TagLib::MP4::CoverArt::PNG:
        mime = "image/png";
        break;
      case TagLib::MP4::CoverArt::BMP:
        mime = "image/bmp";
        break;
      case TagLib::MP4::CoverArt::GIF:
        mime = "image/gif";
        break;
      default:
        break;
    }
    pictures.push_back({art.data(),
                        PictureMime(art.data(), mime),
                        {},
                        TagLib::ID3v2::AttachedPictureFrame::FrontCover});
  }
}

void AddAsfPictures(const TagLib::ASF::Tag* tag, std::vector<TPicture>& pictures) {
  if (!tag || !tag->attributeListMap().contains("WM/Picture")) return;
  for (const TagLib::ASF::Attribute& attribute : tag->attributeListMap()["WM/Picture"]) {
    const TagLib::ASF::Picture p = attribute.toPicture();
    if (p.isValid())
      pictures.push_back({p.picture(), PictureMime(p.picture(), p.mimeType()), p.description(),
                          static_cast<int>(p.type())});
  }
}

// TagLib's property map has no pictures: each format keeps them its own way.
std::vector<TPicture> PicturesOf(TagLib::File* file) {
  namespace T = TagLib;
  std::vector<TPicture> pictures;
  if (auto* flac = dynamic_cast<T::FLAC::File*>(file)) {
    AddFlacPictures(flac->pictureList(), pictures);
    // Some taggers put Ogg's picture field into a FLAC file's Vorbis comment.
    if (flac->hasXiphComment()) AddFlacPictures(flac->xiphComment()->pictureList(), pictures);
  } else if (auto* xiph = dynamic_cast<T::Ogg::XiphComment*>(file->tag())) {
    AddFlacPictures(xiph->pictureList(), pictures);  // Vorbis, Opus, Speex, Ogg FLAC
  } else if (auto* mp4 = dynamic_cast<T::MP4::File*>(file)) {
    AddMp4Pictures(mp4->tag(), pictures);
  } else if (auto* ape = dynamic_cast<T::APE::File*>(file)) {
    AddApePictures(ape->APETag(), pictures);
  } else if (auto* wavPack = dynamic_cast<T::WavPack::File*>(file)) {
    AddApePictures(wavPack->APETag(), pictures);
  } else if (auto* mpc = dynamic_cast<T::MPC::File*>(file)) {
    AddApePictures(mpc->APETag(), pictures);
  } else if (auto* asf = dynamic_cast<T::ASF::File*>(file)) {
    AddAsfPictures(asf->tag(), pictures);
  } else if (auto* mpeg = dynamic_cast<T::MPEG::File*>(file)) {
    AddId3v2Pictures(mpeg->ID3v2Tag(), pictures);
    AddApePictures(mpeg->APETag(), pictures);
  } else if (auto* wav = dynamic_cast<T::RIFF::WAV::File*>(file)) {
    AddId3v2Pictures(wav->ID3v2Tag(), pictures);
  } else if (auto* aiff = dynamic_cast<T::RIFF::AIFF::File*>(file)) {
    AddId3v2Pictures(aiff->tag(), pictures);
  } else if (auto* tta = dynamic_cast<T::TrueAudio::File*>(file)) {
    AddId3v2Pictures(tta->ID3v2Tag(), pictures);
  }
  return pictures;
}

// iTunes and the taggers that follow it keep fields without an atom of their own in
// freeform items; TagLib's map has only the few it knows by name.
void AddMp4FreeForm(TagLib::File* file, const TagLib::PropertyMap& tags,
                    TagLib::PropertyMap& freeForm) {
  const auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file);
  if (!mp4 || !mp4->tag()) return;
  for (const TagLib::String& key : tags.unsupportedData()) {
    if (!key.startsWith("----:")) continue;
    const TagLib::String name = key.substr(static_cast<unsigned>(key.rfind(":")) + 1).upper();
    const TagLib::StringList values = mp4->tag()->item(key).toStringList();  // text only
    if (!name.isEmpty() && !values.isEmpty() && !tags.contains(name) && !freeForm.contains(name))
      freeForm.insert(name, values);
  }
}

// Moves the values of `from` to `to` when `to` has none.
void Rename(TagLib::PropertyMap& tags, const char* from, const char* to) {
  if (!tags.contains(from) || tags.contains(to)) return;
  tags.insert(to, tags[from]);
  tags.erase(from);
}

// Vorbis comments keep a total apart ("3" and "12", often under two names at once);
// ID3v2 writes "3/12".
void JoinTotal(TagLib::PropertyMap& tags, const char* number,
               std::initializer_list<const char*> totals) {
  if (!tags.contains(number) || tags[number].size() != 1 || tags[number].front().find("/") >= 0)
    return;
  const auto first = std::find_if(totals.begin(), totals.end(), [&](const char* key) {
    return tags.contains(key) && tags[key].size() == 1 && !tags[key].front().isEmpty();
  });
  if (first == totals.end()) return;
  const TagLib::String total = tags[*first].front();
  tags[number].front() += "/" + total;
  for (const char* key : totals)
    if (tags.contains(key) && tags[key] == TagLib::StringList(total)) tags.erase(key);
}

bool IsAscii(const TagLib::String& text) {
  return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x80; });
}

// A BPM text as after the tempo change. A number is plain ASCII: any other text is kept
// whole, never passed through a conversion that could empty it.
TagLib::String ScaledBpm(const TagLib::String& text, int32_t tempoPercent) {
  if (!IsAscii(text)) return text;
  return TagLib::String(TTagManager::ScaleBpm(text.to8Bit(false), tempoPercent));
}

// The source's properties as the MP3's ID3v2 tag should carry them.
TagLib::PropertyMap ForMp3(TagLib::PropertyMap tags, int32_t tempoPercent) {
  // These describe the source's encoding, not the MP3: its length (a tempo change
  // alters it), its encoder and settings, the AAC encoder's delay and padding, and the
  // loudness iTunes measured on it.
  for (const char* key : {"LENGTH", "ENCODER", "ENCODING", "ITUNSMPB", "ITUNNORM"}) tags.erase(key);
  // Names that other taggers and FFmpeg use for fields ID3v2 has frames for.
  Rename(tags, "ALBUM ARTIST", "ALBUMARTIST");
  Rename(tags, "YEAR", "DATE");
  Rename(tags, "DESCRIPTION", "COMMENT");
  JoinTotal(tags, "TRACKNUMBER", {"TRACKTOTAL", "TOTALTRACKS"});
  JoinTotal(tags, "DISCNUMBER", {"DISCTOTAL", "TOTALDISCS"});
  if (tags.contains("BPM")) {
    for (TagLib::String& bpm : tags["BPM"]) bpm = ScaledBpm(bpm, tempoPercent);
  }
  return tags;
}

// Keeps the fields of `tags` up to the bounds, and counts them. The fields every player
// shows come first, then the first value of every other key, then the further values,
// so that a flood of one field cannot push out the title.
void BoundFields(TagLib::PropertyMap& tags, TTagCopyReport& report) {
  int64_t characters = 0;
  for (const auto& [key, values] : std::as_const(tags)) {
    report.FieldsFound += values.size();
    for (const TagLib::String& value : values) characters += value.size();
  }
  report.FieldsCopied = report.FieldsFound;
  if (report.FieldsFound <= TTagManager::MostFields &&
      characters <= TTagManager::MostTextCharacters)
    return;

  static const std::set<TagLib::String> shown = {"TITLE", "ARTIST", "ALBUM",       "ALBUMARTIST",
                                                 "DATE",  "YEAR",   "TRACKNUMBER", "DISCNUMBER",
                                                 "GENRE", "BPM",    "COMMENT",     "DESCRIPTION"};
  TagLib::PropertyMap bounded;
  report.FieldsCopied = 0;
  characters = 0;
  const auto take = [&](const TagLib::String& key, const TagLib::String& value) {
    if (report.FieldsCopied >= TTagManager::MostFields ||
        characters + value.size() > TTagManager::MostTextCharacters)
      return;
    bounded[key].append(value);
    ++report.FieldsCopied;
    characters += value.size();
  };
  for (const auto& [key, values] : std::as_const(tags))
    if (shown.count(key))
      for (const TagLib::String& value : values) take(key, value);
  for (const auto& [key, values] : std::as_const(tags))
    if (!shown.count(key) && !values.isEmpty()) take(key, values.front());
  for (const auto& [key, values] : std::as_const(tags))
    if (!shown.count(key))
      for (auto value = std::next(values.begin()); value != values.end(); ++value)
        take(key, *value);
  // Fields TagLib could not map to a key are kept as a list of names, copied as before.
  bounded.unsupportedData() = tags.unsupportedData();
  tags = bounded;
}

// Plain ASCII stays one byte a character; anything else is written as UTF-16, which
// every ID3v2.3 reader decodes the same way.
TagLib::String::Type EncodingFor(const TagLib::StringList& texts) {
  return std::all_of(texts.begin(), texts.end(), [](const TagLib::String& s) { return IsAscii(s); })
             ? TagLib::String::Latin1
             : TagLib::String::UTF16;
}

void ChooseEncoding(TagLib::ID3v2::Frame* frame) {
  namespace V2 = TagLib::ID3v2;
  using List = TagLib::StringList;
  if (auto* text = dynamic_cast<V2::TextIdentificationFrame*>(frame))  // TXXX too
    text->setTextEncoding(EncodingFor(text->fieldList()));
  else if (auto* comment = dynamic_cast<V2::CommentsFrame*>(frame))
    comment->setTextEncoding(EncodingFor(List(comment->description()).append(comment->text())));
  else if (auto* lyrics = dynamic_cast<V2::UnsynchronizedLyricsFrame*>(frame))
    lyrics->setTextEncoding(EncodingFor(List(lyrics->description()).append(lyrics->text())));
  else if (auto* url = dynamic_cast<V2::UserUrlLinkFrame*>(frame))
    url->setTextEncoding(EncodingFor(List(url->description())));
  else if (auto* picture = dynamic_cast<V2::AttachedPictureFrame*>(frame))
    picture->setTextEncoding(EncodingFor(List(picture->description())));
}

// Frames of ID3v2.4 that TagLib drops when it writes 2.3 are kept as TXXX frames named
// by the property.
void AddV24OnlyAsUserText(TagLib::PropertyMap& tags, TagLib::ID3v2::Tag& tag) {
  for (const char* key : {"MOOD", "RELEASEDATE", "TAGGINGDATE", "PRODUCEDNOTICE", "DISCSUBTITLE"}) {
    if (!tags.contains(key)) continue;
    tag.addFrame(new TagLib::ID3v2::UserTextIdentificationFrame(key, tags[key]));
    tags.erase(key);
  }
}

// ID3v2.3 has one list of involved people where 2.4 has one of musicians (TMCL) and one
// of other roles (TIPL); TagLib would join them too, but always in Latin-1 where it can.
void JoinInvolvedPeople(TagLib::ID3v2::Tag& tag) {
  std::vector<TagLib::ID3v2::Frame*> frames;
  TagLib::StringList people;
  for (const char* id : {"TMCL", "TIPL"}) {
    for (TagLib::ID3v2::Frame* frame : tag.frameList(id)) {
      frames.push_back(frame);
      if (const auto* list = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frame))
        people.append(list->fieldList());
    }
  }
  if (frames.empty()) return;
  for (TagLib::ID3v2::Frame* frame : frames) tag.removeFrame(frame, true);
  auto* involved = new TagLib::ID3v2::TextIdentificationFrame("IPLS", TagLib::String::Latin1);
  involved->setText(people);
  tag.addFrame(involved);
}

void AddPictures(const std::vector<TPicture>& pictures, TagLib::ID3v2::Tag& tag) {
  // ID3v2 allows one picture per description: repeats get a number.
  std::set<TagLib::String> used;
  for (const TPicture& p : pictures) {
    TagLib::String description = p.Description;
    for (int n = 2; !used.insert(description).second; ++n)
      description = p.Description + (p.Description.isEmpty() ? "" : " ") + "(" +
                    TagLib::String::number(n) + ")";
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setPicture(p.Data);
    frame->setMimeType(p.Mime);
    frame->setDescription(description);
    frame->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(
        p.Type >= 0 && p.Type <= 20 ? p.Type : 0));
    tag.addFrame(frame);
  }
}

void ScaleBpmFrames(TagLib::ID3v2::Tag& tag, int32_t tempoPercent) {
  if (tempoPercent == 0) return;
  for (TagLib::ID3v2::Frame* frame : tag.frameList("TBPM")) {
    auto* bpm = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame);
    if (!bpm) continue;
    TagLib::StringList scaled;
    for (const TagLib::String& text : bpm->fieldList())
      scaled.append(ScaledBpm(text, tempoPercent));
    bpm->setText(scaled);
  }
}

// An MP3 source whose only tag with more than ID3v1's fields is an APE tag.
bool HasApeTagInstead(const std::string& path) {
  const auto turn = TagLibTurn();
  try {
    const auto file = OpenSourceMpeg(path);
    return file && file->hasAPETag() &&
           !(file->hasID3v2Tag() && !file->ID3v2Tag()->frameList().isEmpty());
  } catch (...) {
    return false;
  }
}

}  // namespace

bool TTagManager::CopyID3v1(const std::string& sourceFile, const std::string& targetFile) {
  const auto turn = TagLibTurn();
  try {
    auto source = OpenSourceMpeg(sourceFile);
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

bool TTagManager::CopyID3v2(const std::string& sourceFile, const std::string& targetFile,
                            int32_t tempoPercent, TTagCopyReport* report) {
  const auto turn = TagLibTurn();
  try {
    auto source = OpenSourceMpeg(sourceFile);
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
    TTagCopyReport counted;
    int64_t bytes = 0;
    for (const TagLib::ID3v2::Frame* frame : from->frameList()) {
      // Pictures are copied whole whatever their number; they are bounded by the source.
      if (frame->frameID() != "APIC") {
        ++counted.FieldsFound;
        bytes += frame->size();
        if (counted.FieldsCopied >= MostFields || bytes > MostTextCharacters) continue;
        ++counted.FieldsCopied;
      }
      TagLib::ID3v2::Frame* copy =
          TagLib::ID3v2::FrameFactory::instance()->createFrame(frame->render(), &header);
      if (!copy) continue;
      RepairSurrogates(copy);
      to->addFrame(copy);
    }
    ScaleBpmFrames(*to, tempoPercent);
    if (report) *report = counted;
    return SaveOnly(*output, TagLib::MPEG::File::ID3v2,
                    version == 4 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3);
  } catch (const ETagWriteError&) {
    throw;
  } catch (...) {
    return false;
  }
}

namespace {

// Runs one tag operation: a failure ends it with false, but for a failed write into the
// output, which has damaged it.
template <typename TOperation>
bool Guarded(TOperation&& operation) {
  try {
    return operation();
  } catch (const ETagWriteError&) {
    throw;
  } catch (...) {
    return false;
  }
}

// What TagLib reads in a source of any format, read once for both of the output's tags.
struct TStreamTags {
  // Only the property map holds every field for all formats (RIFF INFO, WavPack dates,
  // comments kept as TXXX).
  TagLib::PropertyMap Properties;
  TagLib::PropertyMap FreeForm;  // MP4 fields TagLib's map leaves out
  std::vector<TPicture> Pictures;
};

TStreamTags ReadStreamTags(const std::string& sourceFile) {
  TStreamTags read;
  const auto stream = OpenSource(sourceFile);
  const TagLib::FileRef ref = stream ? TagLib::FileRef(stream.get(), false) : TagLib::FileRef();
  if (ref.isNull()) return read;
  read.Properties = ref.file()->properties();
  AddNonUtf8Comments(ref.file(), read.Properties);
  RepairSurrogates(read.Properties);
  AddMp4FreeForm(ref.file(), read.Properties, read.FreeForm);
  read.Pictures = PicturesOf(ref.file());
  for (TPicture& picture : read.Pictures) RepairSurrogates(picture.Description);
  return read;
}

bool WriteID3v1FromTags(const TagLib::PropertyMap& tags, const std::string& targetFile) {
  const std::string title = FirstValue(tags, "TITLE");
  const std::string artist = FirstValue(tags, "ARTIST");
  const std::string album = FirstValue(tags, "ALBUM");
  const std::string genre = TTagManager::CutAtSlash(FirstValue(tags, "GENRE"));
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
  to->setTrack(static_cast<unsigned>(TTagManager::ParseTrackNumber(track)));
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
}

// The source's fields, the MP4 free-form ones among them, within the bounds.
TagLib::PropertyMap BoundedFields(const TStreamTags& source, TTagCopyReport* report) {
  TagLib::PropertyMap read = source.Properties;
  for (const auto& [key, values] : source.FreeForm)
    if (!read.contains(key)) read.insert(key, values);
  TTagCopyReport counted;
  BoundFields(read, counted);
  if (report) *report = counted;
  return read;
}

// `to` emptied and filled with `tags` (as ForMp3 gives them) and the pictures, for
// ID3v2.3.
void FillID3v2(TagLib::PropertyMap tags, const std::vector<TPicture>& pictures,
               TagLib::ID3v2::Tag& to) {
  while (!to.frameList().isEmpty()) to.removeFrame(to.frameList().front(), true);
  AddV24OnlyAsUserText(tags, to);
  // TagLib makes the frame of each key, COMM, USLT, UFID (MusicBrainz track) and URL
  // frames included, and a TXXX frame for every key it has no frame for.
  to.setProperties(tags);
  JoinInvolvedPeople(to);
  AddPictures(pictures, to);
  for (TagLib::ID3v2::Frame* frame : to.frameList()) ChooseEncoding(frame);
}

bool WriteID3v2FromTags(const TStreamTags& source, const std::string& targetFile,
                        int32_t tempoPercent, TTagCopyReport* report) {
  const TagLib::PropertyMap tags = ForMp3(BoundedFields(source, report), tempoPercent);
  if (tags.isEmpty() && source.Pictures.empty()) return true;

  auto output = OpenTarget(targetFile);
  if (!output) return false;
  FillID3v2(tags, source.Pictures, *output->File->ID3v2Tag(true));
  return SaveOnly(*output, TagLib::MPEG::File::ID3v2, TagLib::ID3v2::v3);
}

// The source's properties as Vorbis comments should carry them: as for MP3, but a
// number and its total apart ("3/12" becomes 3 and a total of 12), as Vorbis readers
// expect them.
TagLib::PropertyMap ForVorbisComment(TagLib::PropertyMap tags, int32_t tempoPercent) {
  for (const char* key : {"LENGTH", "ENCODER", "ENCODING", "ITUNSMPB", "ITUNNORM"}) tags.erase(key);
  Rename(tags, "ALBUM ARTIST", "ALBUMARTIST");
  Rename(tags, "YEAR", "DATE");
  const auto split = [&](const char* number, const char* total) {
    if (!tags.contains(number) || tags[number].size() != 1 || tags.contains(total)) return;
    const TagLib::String text = tags[number].front();
    const int slash = text.find("/");
    if (slash < 0) return;
    const TagLib::String after = text.substr(static_cast<unsigned>(slash) + 1);
    tags[number].front() = text.substr(0, static_cast<unsigned>(slash));
    if (!after.isEmpty()) tags.insert(total, after);
  };
  split("TRACKNUMBER", "TRACKTOTAL");
  split("DISCNUMBER", "DISCTOTAL");
  if (tags.contains("BPM")) {
    for (TagLib::String& bpm : tags["BPM"]) bpm = ScaledBpm(bpm, tempoPercent);
  }
  return tags;
}

// A picture as the FLAC picture block (and Vorbis comments' METADATA_BLOCK_PICTURE)
// holds it; the bytes as they were.
TagLib::FLAC::Picture* FlacPicture(const TPicture& p) {
  auto* picture = new TagLib::FLAC::Picture;
  picture->setData(p.Data);
  picture->setMimeType(p.Mime);
  picture->setDescription(p.Description);
  picture->setType(
      static_cast<TagLib::FLAC::Picture::Type>(p.Type >= 0 && p.Type <= 20 ? p.Type : 0));
  return picture;
}

// Fills the comment with the fields and pictures; TagLib takes the pictures.
void FillXiphComment(const TagLib::PropertyMap& tags, const std::vector<TPicture>& pictures,
                     TagLib::Ogg::XiphComment& comment) {
  comment.setProperties(tags);
  comment.removeAllPictures();
  for (const TPicture& p : pictures) comment.addPicture(FlacPicture(p));
}

// The tags of an output that is not MP3, written in its format's own way.
bool WriteTagsInFormat(const TStreamTags& source, const std::string& targetFile,
                       int32_t tempoPercent, TOutputFormat format, TTagCopyReport* report) {
  const TagLib::PropertyMap fields = BoundedFields(source, report);
  TCheckedFileStream stream(targetFile);
  if (!stream.isOpen()) return false;
  bool saved = false;
  switch (format) {
    case TOutputFormat::ofFlac: {
      TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
      if (!file.isOpen()) return false;
      file.xiphComment(true)->setProperties(ForVorbisComment(fields, tempoPercent));
      // The picture blocks of the file itself, which FLAC readers look for first.
      file.removePictures();
      for (const TPicture& p : source.Pictures) file.addPicture(FlacPicture(p));
      saved = file.save();
      break;
    }
    case TOutputFormat::ofOpus: {
      TagLib::Ogg::Opus::File file(&stream, false);
      if (!file.isOpen() || !file.tag()) return false;
      FillXiphComment(ForVorbisComment(fields, tempoPercent), source.Pictures, *file.tag());
      saved = file.save();
      break;
    }
    case TOutputFormat::ofOgg: {
      TagLib::Ogg::Vorbis::File file(&stream, false);
      if (!file.isOpen() || !file.tag()) return false;
      FillXiphComment(ForVorbisComment(fields, tempoPercent), source.Pictures, *file.tag());
      saved = file.save();
      break;
    }
    case TOutputFormat::ofWav: {
      const TagLib::PropertyMap tags = ForMp3(fields, tempoPercent);
      TagLib::RIFF::WAV::File file(&stream, false);
      if (!file.isOpen()) return false;
      FillID3v2(tags, source.Pictures, *file.ID3v2Tag());
      // The basic fields again in the RIFF's own list, for readers that know no ID3v2;
      // TagLib writes its texts in UTF-8, as FFmpeg does.
      TagLib::RIFF::Info::Tag* info = file.InfoTag();
      const auto first = [&](const char* key) {
        const auto it = tags.find(key);
        return it == tags.end() || it->second.isEmpty() ? TagLib::String() : it->second.front();
      };
      info->setTitle(first("TITLE"));
      info->setArtist(first("ARTIST"));
      info->setAlbum(first("ALBUM"));
      info->setComment(first("COMMENT"));
      info->setGenre(first("GENRE"));
      info->setYear(YearNumber(first("DATE").to8Bit(true)));
      info->setTrack(
          static_cast<unsigned>(TTagManager::ParseTrackNumber(first("TRACKNUMBER").to8Bit(true))));
      saved =
          file.save(TagLib::RIFF::WAV::File::AllTags, TagLib::File::StripNone, TagLib::ID3v2::v3);
      break;
    }
    case TOutputFormat::ofMp3:
      break;
  }
  stream.ThrowIfFailed();
  return saved;
}

}  // namespace

bool TTagManager::WriteTagsFromStream(const std::string& sourceFile,
                                      const std::string& targetFile) {
  const auto turn = TagLibTurn();
  return Guarded(
      [&] { return WriteID3v1FromTags(ReadStreamTags(sourceFile).Properties, targetFile); });
}

bool TTagManager::WriteID3v2FromStream(const std::string& sourceFile, const std::string& targetFile,
                                       int32_t tempoPercent, TTagCopyReport* report) {
  const auto turn = TagLibTurn();
  return Guarded([&] {
    return WriteID3v2FromTags(ReadStreamTags(sourceFile), targetFile, tempoPercent, report);
  });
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

std::string TTagManager::ScaleBpm(const std::string& text, int32_t tempoPercent) {
  if (tempoPercent == 0) return text;
  const auto begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return text;
  const char* first = text.data() + begin;
  const char* last = text.data() + text.find_last_not_of(' ') + 1;
  double bpm = 0;
  const auto [end, error] = std::from_chars(first, last, bpm);
  if (error != std::errc() || end != last || !std::isfinite(bpm) || bpm <= 0) return text;
  const double scaled = std::round(bpm * (100.0 + tempoPercent) / 100.0);
  // No music has such a tempo; the text is kept rather than a number made up.
  if (scaled > 1e6) return text;
  return std::to_string(static_cast<int64_t>(scaled));
}

TTagCopyReport CopyFileTags(const std::string& sourceFile, const std::string& outputFile,
                            int32_t tempoPercent, TOutputFormat format) {
  TTagCopyReport report;
  if (format != TOutputFormat::ofMp3) {
    // Whatever the source's type, TagLib's reading of it: for an MP3 source its ID3v2,
    // APE and ID3v1 tags together.
    const auto turn = TagLibTurn();
    TStreamTags tags;
    Guarded([&] { return (tags = ReadStreamTags(sourceFile), true); });
    Guarded([&] { return WriteTagsInFormat(tags, outputFile, tempoPercent, format, &report); });
    return report;
  }
  std::string last3 = sourceFile.size() >= 3 ? sourceFile.substr(sourceFile.size() - 3) : "";
  std::transform(last3.begin(), last3.end(), last3.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (last3 == "mp3") {
    TTagManager::CopyID3v1(sourceFile, outputFile);
    TTagManager::CopyID3v2(sourceFile, outputFile, tempoPercent, &report);
    if (HasApeTagInstead(sourceFile))
      TTagManager::WriteID3v2FromStream(sourceFile, outputFile, tempoPercent, &report);
  } else {
    // Read once for both tags: a source with a large tag is read in one pass.
    const auto turn = TagLibTurn();
    TStreamTags tags;
    // An unreadable tag gives the output empty ones, as an absent tag does.
    Guarded([&] { return (tags = ReadStreamTags(sourceFile), true); });
    Guarded([&] { return WriteID3v2FromTags(tags, outputFile, tempoPercent, &report); });
    Guarded([&] { return WriteID3v1FromTags(tags.Properties, outputFile); });
  }
  return report;
}
