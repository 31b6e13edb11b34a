// A stream decoded by FFmpeg: every format of the general opener except MIDI and module
// music, and the Windows Media, Monkey's Audio and FLAC openers.
//
// Decodes packet by packet as the reader asks, so memory stays flat whatever the file's
// length. Threads: one thread at a time, like every TAudioStream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioStream.h"
#include "util/RegularFile.h"

struct AVFormatContext;
struct AVIOContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwrContext;

// Which demuxers an opening accepts, and how its failures are coded.
enum class TFfmpegKind {
  fkProbe,  // any format FFmpeg recognises, except module music (that has its own opener)
  fkWma,    // Windows Media only: the ASF demuxer and a WMA codec
  fkApe,    // Monkey's Audio only
  fkFlac,   // FLAC only
};

class TFfmpegStream : public TAudioStream {
 public:
  // Decodes the open regular `file`; `fileName` is its name, whose extension helps FFmpeg
  // tell the format. Nothing else is ever opened: a format that names other files (a
  // playlist, a reference movie) is refused. Throws EAudioError: AUDIO_ERROR_FILEOPEN when
  // the file cannot be read, AUDIO_ERROR_FILEFORM when it holds no audio of the accepted
  // kind, AUDIO_ERROR_CODEC when the decoder is missing (AUDIO_ERROR_WMA for a WMA
  // codec), AUDIO_ERROR_WMA_LICENSE for a protected Windows Media file.
  TFfmpegStream(TRegularFile file, const std::string& fileName, TFfmpegKind kind);
  ~TFfmpegStream() override;
  TFfmpegStream(const TFfmpegStream&) = delete;
  TFfmpegStream& operator=(const TFfmpegStream&) = delete;

  int SampleRate() const override { return FSampleRate; }
  int Channels() const override { return FChannels; }
  int64_t GetLength() const override { return FLength * BytesPerFrame(); }
  int64_t GetPosition() const override { return FPosition * BytesPerFrame(); }
  bool SetPosition(int64_t bytes) override;
  int GetData(void* buffer, int bytes) override;
  int64_t DecodeErrors() const override { return FDecodeErrors; }
  bool EndedEarly() const override { return FEndedEarly; }
  int64_t DecodedLength() const override { return FEndedEarly ? FDataEnd * BytesPerFrame() : -1; }
  int SourceBits() const override { return FSourceBits; }

 private:
  struct TFormatCloser {
    void operator()(AVFormatContext* context) const;
  };
  struct TCodecFreer {
    void operator()(AVCodecContext* context) const;
  };
  struct TPacketFreer {
    void operator()(AVPacket* packet) const;
  };
  struct TFrameFreer {
    void operator()(AVFrame* frame) const;
  };
  struct TResamplerFreer {
    void operator()(SwrContext* context) const;
  };
  using TFormatPtr = std::unique_ptr<AVFormatContext, TFormatCloser>;
  // A demuxer's reader of the open file, with a position of its own.
  struct TInput;
  struct TInputFreer {
    void operator()(TInput* input) const;
  };
  using TInputPtr = std::unique_ptr<TInput, TInputFreer>;

  TInputPtr MakeInput() const;
  TFormatPtr OpenFormat(TInput& input, const std::string& fileName, const char* formatName) const;
  void MeasureLength(const std::string& fileName, const char* formatName);
  int64_t FramesOf(int64_t timestamp) const;
  // Decodes until some PCM is pending or the source ends; false at the end.
  bool DecodeMore();
  bool ReceiveFrames();
  void Convert(const AVFrame& frame);
  // How one seek went: the target reached, missed (the demuxer failed or landed late),
  // no audio at all after it, or the data of a cut file ending before it.
  enum TSeekResult { srReached, srMissed, srNoData, srPastData };
  TSeekResult SeekTo(int64_t frame, int64_t preroll);
  // Seeks from ever further back until the target is reached or known to lie past the data.
  TSeekResult Reach(int64_t frame);
  // The data ends at `frame`, clearly short of the length the container gives.
  bool IsCutShortAt(int64_t frame) const;
  void NoteEarlyEnd(int64_t frame);

  TRegularFile FFile;
  TInputPtr FInput;  // outlives FFormat, which reads through it
  TFormatPtr FFormat;
  std::unique_ptr<AVCodecContext, TCodecFreer> FCodec;
  std::unique_ptr<SwrContext, TResamplerFreer> FResampler;
  std::unique_ptr<AVPacket, TPacketFreer> FPacket;
  std::unique_ptr<AVFrame, TFrameFreer> FFrame;
  int FStreamIndex = -1;
  int FSampleRate = 0;
  int FChannels = 0;
  bool FLossless = false;
  int FSourceBits = 16;

  int64_t FStartTime = 0;       // stream timestamp of frame 0
  int64_t FLength = 0;          // frames
  bool FLengthIsExact = false;  // the container knows it: nothing is delivered past it
  int64_t FPosition = 0;        // frames delivered

  std::vector<int16_t> FPending;  // converted PCM not yet delivered
  size_t FPendingOffset = 0;      // samples of FPending already delivered
  int64_t FDecodedEnd = -1;       // frame just after the last converted one, -1 unknown
  int64_t FSeekTarget = -1;       // frames before this are dropped after a seek
  bool FLandedLate = false;       // the first frame after a seek began past the target
  bool FFirstFrame = true;        // the next frame is the first since opening
  int FFrameSize = 0;             // samples in the first frame
  bool FDemuxEnded = false;
  bool FDecoderDrained = false;
  int64_t FDecodeErrors = 0;  // packets refused, frames lost, reads failed
  bool FEndedEarly = false;
  int64_t FDataEnd = -1;  // once FEndedEarly: the frame just after the last one there is

  // The resampler's current input, to notice a change of format inside the stream.
  int FInFormat = -1;
  int FInRate = 0;
  uint64_t FInLayoutKey = 0;
};
