// FLAC, Opus, Ogg Vorbis and WAV outputs, encoded in-process by FFmpeg's libavcodec and
// written by libavformat through an I/O context of our own into the output's temporary
// file: every write is checked, and the first that fails keeps the system's reason and
// ends the encoding. WAV is 16-bit PCM, or 24-bit when the source has more than 16 bits.
//
// Threads: as TOutputEncoder. Several encoders may run at once on different threads.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "conversion/OutputEncoder.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;

class TFfmpegEncoder : public TOutputEncoder {
 public:
  // Opens the codec and writes the container's header. Throws EEncoderError.
  TFfmpegEncoder(const TEncoderSetup& setup, TOutputFile& output);
  ~TFfmpegEncoder() override;
  TFfmpegEncoder(const TFfmpegEncoder&) = delete;
  TFfmpegEncoder& operator=(const TFfmpegEncoder&) = delete;

  bool Write(const int16_t* samples, size_t bytes) override;
  std::optional<TEncodeFailure> Finish() override;

  // The container's I/O, called by libavformat.
  int WriteBlock(const uint8_t* data, int bytes);
  int64_t Seek(int64_t offset, int whence);

 private:
  struct TCodecFreer {
    void operator()(AVCodecContext* context) const;
  };
  struct TFormatFreer {
    void operator()(AVFormatContext* context) const;
  };
  struct TIoFreer {
    void operator()(AVIOContext* context) const;
  };
  struct TFrameFreer {
    void operator()(AVFrame* frame) const;
  };
  struct TPacketFreer {
    void operator()(AVPacket* packet) const;
  };

  // Encodes `frames` interleaved frames of `samples` (none: drains the encoder) and
  // writes what it gives; false on a failure, kept in FFailure.
  bool EncodeFrames(const int16_t* samples, int frames);
  bool Drain();
  bool Fail(const std::string& what, int code);

  int FDescriptor;
  int FChannels;
  std::string FFormatName;
  int FFrameSize = 0;           // frames each encoded frame must hold; the last may hold fewer
  bool FSmallLastFrame = true;  // the codec takes a short last frame, else it is padded
  int64_t FNextPts = 0;
  std::vector<int16_t> FPending;  // interleaved samples not yet encoded
  off_t FPosition = 0;            // of the container's I/O
  off_t FSize = 0;
  int FWriteError = 0;
  bool FFinished = false;
  std::optional<TEncodeFailure> FFailure;
  // Freed in this order: the container before its I/O.
  std::unique_ptr<AVCodecContext, TCodecFreer> FCodec;
  std::unique_ptr<AVIOContext, TIoFreer> FIo;
  std::unique_ptr<AVFormatContext, TFormatFreer> FFormat;
  std::unique_ptr<AVFrame, TFrameFreer> FFrame;
  std::unique_ptr<AVPacket, TPacketFreer> FPacket;
};
