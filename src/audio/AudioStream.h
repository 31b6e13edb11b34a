// Opening any audio file as a stream of 16-bit interleaved PCM.
//
// A stream gives the source's audio at the source's own sample rate with one or two
// channels (more are mixed down to stereo, since the encoder takes at most two). Byte
// positions and lengths count that PCM: bytes = frames * Channels() * 2.
//
// Threads: a stream is used by one thread at a time; OpenAudioStream may be called from
// any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

// Error codes the user reads in messages; they keep the numbers people know.
enum : int {
  AUDIO_ERROR_FILEOPEN = 2,        // the file cannot be opened (missing, unreadable)
  AUDIO_ERROR_INIT = 8,            // the sound output could not be set up
  AUDIO_ERROR_FILEFORM = 41,       // not an audio format we read
  AUDIO_ERROR_CODEC = 44,          // the codec is not available
  AUDIO_ERROR_WMA_LICENSE = 1000,  // a protected WMA file
  AUDIO_ERROR_WMA = 1001,          // the WMA codec is missing
};

// Creation flag: a stream that is only read, never played.
inline constexpr uint32_t STREAM_DECODE = 0x200000;

// A failure the user must read; what() is the whole message, "text(code)". A detail, when
// given, takes the place of the text's full stop: "Can't open file: not a regular file.(2)".
class EAudioError : public std::runtime_error {
 public:
  explicit EAudioError(int code);
  EAudioError(int code, const std::string& detail);
  int Code() const { return FCode; }
  // What was found wrong with the file; empty for the plain text of the code. An opener
  // that gives one knows the file for what it is, so no other opener is tried after it.
  const std::string& Detail() const { return FDetail; }

 private:
  int FCode;
  std::string FDetail;
};

// The text shown for an error code, without the code.
std::string AudioErrorText(int code);

class TAudioStream {
 public:
  virtual ~TAudioStream() = default;

  virtual int SampleRate() const = 0;
  virtual int Channels() const = 0;  // 1 or 2

  // Length of the whole source in bytes of PCM; as exact as the format allows.
  virtual int64_t GetLength() const = 0;
  // Bytes delivered so far, counted from the start of the source.
  virtual int64_t GetPosition() const = 0;
  // Sample-exact: the next GetData starts at this byte (rounded down to a frame).
  // False when the position cannot be reached; a position past the end of the data of a
  // cut file leaves the stream where it was.
  virtual bool SetPosition(int64_t bytes) = 0;
  // Fills up to `bytes` (whole frames) and returns the bytes delivered; 0 at the end.
  virtual int GetData(void* buffer, int bytes) = 0;

  // Damaged data met by the decoding so far: pieces the decoder refused or a read error.
  // 0 for a clean read; counts never go down.
  virtual int64_t DecodeErrors() const { return 0; }
  // True once decoding has reached the end of the data clearly short of GetLength() (a cut
  // file): the stream then ends where the data ends, and a position past it is refused.
  virtual bool EndedEarly() const { return false; }
  // Once EndedEarly: the bytes that really decode, up to where the data ends; -1 before.
  virtual int64_t DecodedLength() const { return -1; }

  // The bits a sample of the source holds, for a lossless source that says (24 for a
  // 24-bit FLAC or WAV, 32 for floating point); 16 for every other. The PCM given is
  // 16-bit whatever this says.
  virtual int SourceBits() const { return 16; }

  uint32_t Flags() const { return FFlags; }
  bool IsDecodeOnly() const { return (FFlags & STREAM_DECODE) != 0; }
  void SetFlags(uint32_t flags) { FFlags = flags; }

  int BytesPerFrame() const { return Channels() * 2; }
  int64_t Seconds2Bytes(double seconds) const;
  double Bytes2Seconds(int64_t bytes) const;

 private:
  uint32_t FFlags = 0;
};

using TAudioStreamPtr = std::unique_ptr<TAudioStream>;

// Opens a file of any format we read. ".wma" (in any case) is opened only as Windows
// Media; everything else tries, in order, the general decoder (with MIDI), Monkey's
// Audio, FLAC and module music. Throws EAudioError with the last attempt's code. The file
// is opened once, and only a regular file is read at all: a FIFO, a device or a folder
// fails with AUDIO_ERROR_FILEOPEN and the detail "not a regular file", without a byte read.
TAudioStreamPtr OpenAudioStream(const std::string& fileName, uint32_t flags);
