/*
 * Encodes interleaved 16-bit PCM into FLAC, Opus, Ogg Vorbis or WAVE inside this process, using
 * the FFmpeg libraries. The muxer writes through custom I/O callbacks to the output file's
 * descriptor. The constructor picks the codec and muxer, opens them and writes the header. Write
 * collects samples in FPending and cuts them into blocks of FFrameSize frames; EncodeFrames sends
 * each block and Drain muxes the packets. Finish pads or shortens the last block, flushes the
 * codec and writes the trailer. The first failure is kept in FFailure, and a write error is kept
 * in FWriteError so that later writes fail too.
 */
#include "conversion/FfmpegEncoder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include "conversion/EncoderProcess.h"
#include "conversion/OutputFile.h"

namespace {

// What the container's writes are gathered in before they reach the file.
constexpr int IoBufferBytes = 64 * 1024;
// The Opus encoder's complexity (see the Opus case below).
constexpr int OpusComplexity = 5;
// Frames in each block of a codec that takes any number (PCM).
constexpr int AnyFrameSizeFrames = 4096;

std::string FfmpegErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

struct TFormatChoice {
  const char* Muxer;
  const char* Encoder;  // by name, so that the library's encoder is taken, not FFmpeg's own
  AVCodecID Codec;      // when no name is given
};

// ofMp3 gets a null muxer, which the constructor turns into "No in-process encoder". WAVE output
// takes 24-bit PCM only for sources above 16 bits: a 24-bit source gets PCM_S24LE and a 16-bit one
// gets PCM_S16LE.
TFormatChoice ChoiceFor(TOutputFormat format, int sourceBits) {
  switch (format) {
    case TOutputFormat::ofFlac:
      return {"flac", nullptr, AV_CODEC_ID_FLAC};
    case TOutputFormat::ofOpus:
      // FFmpeg's own Opus and Vorbis encoders are experimental; the reference libraries
      // are what players are made against.
      return {"opus", "libopus", AV_CODEC_ID_NONE};
    case TOutputFormat::ofOgg:
      return {"ogg", "libvorbis", AV_CODEC_ID_NONE};
    case TOutputFormat::ofWav:
      return {"wav", nullptr, sourceBits > 16 ? AV_CODEC_ID_PCM_S24LE : AV_CODEC_ID_PCM_S16LE};
    case TOutputFormat::ofMp3:
      break;
  }
  return {nullptr, nullptr, AV_CODEC_ID_NONE};
}

// The sample format the encoder is given: 16-bit where it takes that, else the first it
// lists that we convert to.
AVSampleFormat SampleFormatFor(const AVCodec* codec) {
  // A codec that lists no sample formats is given interleaved 16-bit samples.
  const AVSampleFormat* formats = codec->sample_fmts;
  if (!formats) return AV_SAMPLE_FMT_S16;
  for (const AVSampleFormat* f = formats; *f != AV_SAMPLE_FMT_NONE; ++f)
    if (*f == AV_SAMPLE_FMT_S16) return *f;
  // On the second pass only formats that FillFrame can write are accepted. A list holding none of
  // them gives NONE, and the constructor then refuses the codec.
  for (const AVSampleFormat* f = formats; *f != AV_SAMPLE_FMT_NONE; ++f) switch (*f) {
      case AV_SAMPLE_FMT_S16P:
      case AV_SAMPLE_FMT_S32:
      case AV_SAMPLE_FMT_S32P:
      case AV_SAMPLE_FMT_FLT:
      case AV_SAMPLE_FMT_FLTP:
        return *f;
      default:
        break;
    }
  return AV_SAMPLE_FMT_NONE;
}

// Interleaved 16-bit samples into the frame's format. 32-bit samples keep the 16 bits at
// the top, which is what a 24-bit PCM encoder writes out.
void FillFrame(AVFrame& frame, const int16_t* samples, int frames, int channels) {
  const auto format = static_cast<AVSampleFormat>(frame.format);
  const bool planar = av_sample_fmt_is_planar(format);
  for (int c = 0; c < channels; ++c) {
    for (int i = 0; i < frames; ++i) {
      const int16_t sample = samples[i * channels + c];
      // In a planar format each channel has its own plane, indexed by frame. An interleaved format
      // puts everything in plane 0 at i*channels+c, so the right channel of stereo frame 3 is at
      // 7.
      const int at = planar ? i : i * channels + c;
      uint8_t* plane = frame.extended_data[planar ? c : 0];
      switch (format) {
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S16P:
          reinterpret_cast<int16_t*>(plane)[at] = sample;
          break;
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S32P:
          // Multiplying by 65536 puts the sample in the top 16 bits: 1 becomes 65536, and -1
          // becomes -65536.
          reinterpret_cast<int32_t*>(plane)[at] = static_cast<int32_t>(sample) * 65536;
          break;
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP:
          // Dividing by 32768 maps -32768..32767 onto -1.0 up to just under 1.0.
          reinterpret_cast<float*>(plane)[at] = static_cast<float>(sample) / 32768.0f;
          break;
        default:
          break;
      }
    }
  }
}

// The AVIO write callback: `opaque` is the encoder given to avio_alloc_context. It returns the
// bytes written or a negative AVERROR.
int WritePacket(void* opaque, const uint8_t* data, int bytes) {
  return static_cast<TFfmpegEncoder*>(opaque)->WriteBlock(data, bytes);
}

#if LIBAVFORMAT_VERSION_MAJOR < 61
// Older libavformat passes the block without const.
int WritePacketMutable(void* opaque, uint8_t* data, int bytes) {
  return WritePacket(opaque, data, bytes);
}
#endif

int64_t SeekPacket(void* opaque, int64_t offset, int whence) {
  return static_cast<TFfmpegEncoder*>(opaque)->Seek(offset, whence);
}

}  // namespace

void TFfmpegEncoder::TCodecFreer::operator()(AVCodecContext* context) const {
  avcodec_free_context(&context);
}
void TFfmpegEncoder::TFormatFreer::operator()(AVFormatContext* context) const {
  avformat_free_context(context);
}
void TFfmpegEncoder::TIoFreer::operator()(AVIOContext* context) const {
  // Frees the buffer the context holds at the end, not the pointer first handed to it. A null
  // context is skipped before it is dereferenced.
  if (context) av_freep(&context->buffer);
  avio_context_free(&context);
}
void TFfmpegEncoder::TFrameFreer::operator()(AVFrame* frame) const {
  av_frame_free(&frame);
}
void TFfmpegEncoder::TPacketFreer::operator()(AVPacket* packet) const {
  av_packet_free(&packet);
}

// Errors before the header is written throw EEncoderError. A failed header write instead records a
// failure and returns, and Write and Finish then report it.
TFfmpegEncoder::TFfmpegEncoder(const TEncoderSetup& setup, TOutputFile& output)
    : FDescriptor(output.Descriptor()),
      FChannels(setup.Channels),
      FFormatName(FormatCaption(setup.Config.Format)) {
  const TOutputConfig& config = setup.Config;
  const TFormatChoice choice = ChoiceFor(config.Format, setup.SourceBits);
  const std::string& formatName = FFormatName;
  if (!choice.Muxer) throw EEncoderError("No in-process encoder for " + formatName);
  const AVCodec* codec = choice.Encoder ? avcodec_find_encoder_by_name(choice.Encoder)
                                        : avcodec_find_encoder(choice.Codec);
  const AVOutputFormat* muxer = av_guess_format(choice.Muxer, nullptr, nullptr);
  if (!codec || !muxer)
    throw EEncoderError("The " + formatName + " encoder is not part of this system's FFmpeg");
  const AVSampleFormat sampleFormat = SampleFormatFor(codec);
  if (sampleFormat == AV_SAMPLE_FMT_NONE)
    throw EEncoderError("The " + formatName + " encoder takes no sample format we give");

  FCodec.reset(avcodec_alloc_context3(codec));
  FFrame.reset(av_frame_alloc());
  FPacket.reset(av_packet_alloc());
  if (!FCodec || !FFrame || !FPacket) throw EEncoderError("Out of memory for the encoder");
  AVCodecContext& c = *FCodec;
  c.sample_rate = setup.SampleRate;
  c.sample_fmt = sampleFormat;
  av_channel_layout_default(&c.ch_layout, setup.Channels);
  c.time_base = AVRational{1, setup.SampleRate};
  // The run converts several files at once on threads of its own.
  c.thread_count = 1;
  switch (config.Format) {
    case TOutputFormat::ofFlac:
      c.compression_level = config.FlacLevel;
      break;
    case TOutputFormat::ofOpus:
      c.bit_rate = int64_t{config.OpusBitRateKbps} * 1000;
      // The encoder's effort, 0 to 10: its default of 10 costs as much as the tempo
      // change itself, for a difference not heard at the bitrates offered (32 kbps and up);
      // 5 halves that.
      c.compression_level = OpusComplexity;
      break;
    case TOutputFormat::ofOgg:
      c.flags |= AV_CODEC_FLAG_QSCALE;
      c.global_quality = config.VorbisQuality * FF_QP2LAMBDA;
      break;
    case TOutputFormat::ofWav:
      c.bits_per_raw_sample = choice.Codec == AV_CODEC_ID_PCM_S24LE ? 24 : 16;
      break;
    case TOutputFormat::ofMp3:
      break;
  }
  // For muxers with AVFMT_GLOBALHEADER, the encoder puts its setup data in the codec context for
  // the container header.
  if (muxer->flags & AVFMT_GLOBALHEADER) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (const int result = avcodec_open2(&c, codec, nullptr); result < 0)
    throw EEncoderError("The " + formatName +
                        " encoder cannot be opened: " + FfmpegErrorText(result));
  // Each block holds the codec's fixed frame_size, or 4096 frames when it reports no size or
  // accepts variable sizes. A codec reporting 1152 without the variable-size flag gets 1152, and
  // PCM reporting 0 gets 4096.
  FFrameSize = c.frame_size > 0 && !(codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)
                   ? c.frame_size
                   : AnyFrameSizeFrames;
  // Says whether the final block may be shorter than FFrameSize; when this is false, Finish pads
  // that block with silence.
  FSmallLastFrame = (codec->capabilities &
                     (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0 ||
                    c.frame_size == 0;

  auto* buffer = static_cast<unsigned char*>(av_malloc(IoBufferBytes));
  if (!buffer) throw EEncoderError("Out of memory for the encoder");
#if LIBAVFORMAT_VERSION_MAJOR < 61
  // The context has no read callback. Writes go through WritePacket to WriteBlock and seeks go to
  // Seek, with this object as `opaque`.
  FIo.reset(
      avio_alloc_context(buffer, IoBufferBytes, 1, this, nullptr, WritePacketMutable, SeekPacket));
#else
  FIo.reset(avio_alloc_context(buffer, IoBufferBytes, 1, this, nullptr, WritePacket, SeekPacket));
#endif
  if (!FIo) {
    av_free(buffer);
    throw EEncoderError("Out of memory for the encoder");
  }
  AVFormatContext* format = nullptr;
  if (avformat_alloc_output_context2(&format, muxer, nullptr, nullptr) < 0 || !format)
    throw EEncoderError("Out of memory for the encoder");
  FFormat.reset(format);
  // The format context writes through FIo, which FIo's own freer releases. AVFMT_FLAG_CUSTOM_IO
  // marks that I/O as not the format context's to close.
  FFormat->pb = FIo.get();
  // Our I/O is ours to free; no encoder's name is written as a tag (the source's tags
  // follow, and the file's own are all there is then).
  FFormat->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
  AVStream* stream = avformat_new_stream(FFormat.get(), nullptr);
  if (!stream || avcodec_parameters_from_context(stream->codecpar, &c) < 0)
    throw EEncoderError("Out of memory for the encoder");
  stream->time_base = c.time_base;
  const int written = avformat_write_header(FFormat.get(), nullptr);
  // Flushing pushes the header's buffered bytes to WriteBlock now, so a failed write shows in
  // FWriteError before any audio is encoded.
  avio_flush(FIo.get());
  // A header that could not be written is a failed write like any other, which the first
  // Write and Finish tell.
  if (FWriteError != 0) {
    // With FWriteError set, Fail records that errno as WriteReason, and the empty message goes
    // unused.
    Fail({}, 0);
    return;
  }
  if (written < 0)
    throw EEncoderError("The " + formatName +
                        " header cannot be written: " + FfmpegErrorText(written));
}

TFfmpegEncoder::~TFfmpegEncoder() = default;

int TFfmpegEncoder::WriteBlock(const uint8_t* data, int bytes) {
  // Once a write has failed, every later call fails with the same errno, so no block lands after a
  // missing one.
  if (FWriteError != 0) return AVERROR(FWriteError);
  for (int done = 0; done < bytes;) {
    // Writes at FPosition rather than the descriptor's own offset. Seek therefore only has to move
    // FPosition.
    const ssize_t n =
        pwrite(FDescriptor, data + done, static_cast<size_t>(bytes - done), FPosition + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 would loop forever, so it is turned into EIO.
      FWriteError = n < 0 ? errno : EIO;
      return AVERROR(FWriteError);
    }
    done += static_cast<int>(n);
  }
  FPosition += bytes;
  // FSize is the highest byte written so far. After writing 100 bytes, seeking to 4 and writing 4
  // more, FPosition is 8 and FSize stays 100.
  FSize = std::max(FSize, FPosition);
  return bytes;
}

int64_t TFfmpegEncoder::Seek(int64_t offset, int whence) {
  // AVSEEK_FORCE is masked off, so forced seeks are handled like plain ones. AVSEEK_SIZE asks for
  // the size without moving.
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      return FSize;
    case SEEK_SET:
      break;
    case SEEK_CUR:
      offset += FPosition;
      break;
    case SEEK_END:
      offset += FSize;
      break;
    default:
      return AVERROR(EINVAL);
  }
  // Offsets before the start are refused. An offset past FSize is accepted, and the next pwrite
  // extends the file from there.
  if (offset < 0) return AVERROR(EINVAL);
  FPosition = static_cast<off_t>(offset);
  return offset;
}

// Only the first failure is kept, and a pending write error takes the place of the message. The
// function always returns false, so callers can return its result directly.
bool TFfmpegEncoder::Fail(const std::string& what, int code) {
  if (FFailure) return false;
  FFailure = TEncodeFailure{};
  if (FWriteError != 0) {
    FFailure->WriteReason = FWriteError;
  } else {
    FFailure->Message = what;
    if (code < 0) FFailure->Message += ": " + FfmpegErrorText(code);
  }
  return false;
}

bool TFfmpegEncoder::Drain() {
  for (;;) {
    const int got = avcodec_receive_packet(FCodec.get(), FPacket.get());
    // EAGAIN means the encoder wants more input, and EOF means flushing is complete; both count as
    // success.
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    if (got < 0) return Fail("the " + FFormatName + " encoder failed", got);
    FPacket->stream_index = 0;
    // Packet times are counted in samples, in the codec's time base of 1/rate. They are rescaled
    // to whatever time base the stream holds after the header was written.
    av_packet_rescale_ts(FPacket.get(), FCodec->time_base, FFormat->streams[0]->time_base);
    const int written = av_write_frame(FFormat.get(), FPacket.get());
    av_packet_unref(FPacket.get());
    // A write error held in FWriteError ends the drain even when av_write_frame reports success.
    if (written < 0 || FWriteError != 0)
      return Fail("the " + FFormatName + " output could not be written", written);
  }
}

bool TFfmpegEncoder::EncodeFrames(const int16_t* samples, int frames) {
  int sent = 0;
  if (frames > 0) {
    // Each block gets a fresh buffer instead of reusing the last one, so a buffer the encoder may
    // still reference is never overwritten.
    av_frame_unref(FFrame.get());
    FFrame->format = FCodec->sample_fmt;
    FFrame->sample_rate = FCodec->sample_rate;
    FFrame->nb_samples = frames;
    if (av_channel_layout_copy(&FFrame->ch_layout, &FCodec->ch_layout) < 0 ||
        av_frame_get_buffer(FFrame.get(), 0) < 0)
      return Fail("the " + FFormatName + " encoder is out of memory", 0);
    FillFrame(*FFrame, samples, frames, FChannels);
    // pts counts samples from 0: blocks of 1024 frames get pts 0, 1024, 2048 and so on.
    FFrame->pts = FNextPts;
    FNextPts += frames;
    sent = avcodec_send_frame(FCodec.get(), FFrame.get());
  } else {
    // A null frame starts the encoder's flush, and Drain then collects the remaining packets until
    // EOF.
    sent = avcodec_send_frame(FCodec.get(), nullptr);
  }
  if (sent < 0) return Fail("the " + FFormatName + " encoder failed", sent);
  return Drain();
}

bool TFfmpegEncoder::Write(const int16_t* samples, size_t bytes) {
  if (FFailure || FFinished) return false;
  // `bytes` is rounded down to whole 16-bit samples, so an odd trailing byte is dropped.
  FPending.insert(FPending.end(), samples, samples + bytes / sizeof(int16_t));
  const size_t frameSamples = static_cast<size_t>(FFrameSize) * static_cast<size_t>(FChannels);
  size_t used = 0;
  // Only whole blocks are encoded. In stereo with FFrameSize 4096, 10000 pending samples encode
  // one block of 8192 and keep 1808 for the next call.
  for (; FPending.size() - used >= frameSamples; used += frameSamples)
    if (!EncodeFrames(FPending.data() + used, FFrameSize)) return false;
  FPending.erase(FPending.begin(), FPending.begin() + static_cast<ptrdiff_t>(used));
  return true;
}

std::optional<TEncodeFailure> TFfmpegEncoder::Finish() {
  // Repeated calls return the first result without encoding anything again.
  if (FFinished) return FFailure;
  FFinished = true;
  if (FFailure) return FFailure;
  if (!FPending.empty()) {
    // With FFrameSize 1152 and 500 frames pending, a codec that needs whole frames gets 500 real
    // frames plus 652 of silence. A codec that allows a short last frame gets just the 500.
    const int frames = static_cast<int>(FPending.size() / static_cast<size_t>(FChannels));
    // A codec that needs whole frames gets the last one filled with silence.
    if (!FSmallLastFrame) FPending.resize(static_cast<size_t>(FFrameSize * FChannels), 0);
    if (!EncodeFrames(FPending.data(), FSmallLastFrame ? frames : FFrameSize)) return FFailure;
    FPending.clear();
  }
  if (!EncodeFrames(nullptr, 0)) return FFailure;
  const int ended = av_write_trailer(FFormat.get());
  // The trailer may seek back through Seek to fill in sizes. The flush then pushes the last
  // buffered bytes through WriteBlock before any errors are checked.
  avio_flush(FIo.get());
  // A negative FIo->error also counts as a failure. Fail still keeps an earlier failure when there
  // was one.
  if (ended < 0 || FWriteError != 0 || FIo->error < 0)
    Fail("the " + FFormatName + " output could not be completed", ended < 0 ? ended : FIo->error);
  return FFailure;
}
