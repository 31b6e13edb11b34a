// Copying the tags of a source to its output, with TagLib. Tag copying never
// disturbs a conversion: every failure ends the one operation with false and goes no
// further, but for a failed write into the output (a full disk), which has damaged it:
// that throws ETagWriteError. Called on the thread converting the file (a worker of
// TConversionQueue), after the encoder has finished with the output; workers may copy
// tags at once, as TagLib is used by one of them at a time.
#pragma once

#include <cstdint>
#include <string>

#include "conversion/OutputFormat.h"

// How many tag fields a source had and how many of them its output got: a tag is copied
// up to a bound that no real tag reaches, so a source stuffed with fields cannot make
// the copy take minutes (or hold up the other files' tags meanwhile).
struct TTagCopyReport {
  int64_t FieldsFound = 0;
  int64_t FieldsCopied = 0;
  bool Trimmed() const { return FieldsCopied < FieldsFound; }
};

// Used only through its class methods.
class TTagManager {
 public:
  TTagManager() = delete;

  // What one output gets at most: text fields (pictures apart) and the characters of
  // their texts together.
  inline static constexpr int64_t MostFields = 10000;
  inline static constexpr int64_t MostTextCharacters = 1 << 20;

  // The source's ID3v1 tag, if it has one, written to the target. True also when the
  // source has none.
  static bool CopyID3v1(const std::string& sourceFile, const std::string& targetFile);
  // Every frame of the source's ID3v2 tag, in the source's version (2.2 is written as
  // 2.3, which TagLib cannot write), replacing the target's frames; a BPM frame is
  // scaled by `tempoPercent`. True also when the source has no frames. Text frames past
  // the bounds are left out, which `report` (when given) counts. A UTF-16 surrogate
  // without its partner, which no reader can show, becomes U+FFFD.
  static bool CopyID3v2(const std::string& sourceFile, const std::string& targetFile,
                        int32_t tempoPercent, TTagCopyReport* report = nullptr);
  // An ID3v1 tag for the target made from the tags TagLib reads in the source, whatever
  // its format; empty texts where it has none.
  static bool WriteTagsFromStream(const std::string& sourceFile, const std::string& targetFile);
  // An ID3v2.3 tag for the target, replacing its own, made from every property and
  // picture TagLib reads in the source, whatever its format: texts that are not plain
  // ASCII in UTF-16, keys without a frame of their own as TXXX frames, pictures as APIC
  // frames with their type and MIME type, the BPM scaled by `tempoPercent`. True also
  // when the source has nothing to give; no tag is written then. Fields past the bounds
  // are left out, which `report` (when given) counts. A Vorbis comment value that is
  // not UTF-8 is read as Latin-1 (TagLib itself drops it); a UTF-16 surrogate without its
  // partner becomes U+FFFD.
  static bool WriteID3v2FromStream(const std::string& sourceFile, const std::string& targetFile,
                                   int32_t tempoPercent, TTagCopyReport* report = nullptr);

  // The number before the first "/" ("3/12" -> 3); 0 when it is not a number or lies
  // outside 0..255.
  static int ParseTrackNumber(const std::string& text);
  // The text before the first "/" ("Rock/Pop" -> "Rock").
  static std::string CutAtSlash(const std::string& text);
  // A BPM of the source as it is after a tempo change of `tempoPercent`, rounded to a
  // whole number ("120" at +20 -> "144"); a text that is no positive number is kept.
  static std::string ScaleBpm(const std::string& text, int32_t tempoPercent);
};

// For an MP3 output: an MP3 source (its path ends in "mp3", in any case) gives both ID3
// tags (and, when it has no ID3v2 tag but an APE tag, an ID3v2 tag made from that); any
// other an ID3v2 and an ID3v1 tag from its own tags. For the other formats, every
// property and picture TagLib reads in the source, whatever its type, bounded as for MP3:
// FLAC gets Vorbis comments and picture blocks, Opus and Ogg Vorbis Vorbis comments with
// the pictures as METADATA_BLOCK_PICTURE, WAV an ID3v2.3 tag (its "id3 " chunk) as an MP3
// would have and a LIST INFO chunk with the title, artist, album, comment, genre, year
// and track. The pictures' bytes are the source's; the BPM is scaled as for MP3.
// `tempoPercent` is the change the output was made with. Nothing is reported but a
// failed write into the output (ETagWriteError) and, in the result, how many fields were
// left out.
TTagCopyReport CopyFileTags(const std::string& sourceFile, const std::string& outputFile,
                            int32_t tempoPercent, TOutputFormat format = TOutputFormat::ofMp3);
