#include "audio/FfmpegStream.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "audio/LibraryLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

// Failures of the I/O layer mean the file cannot be read; everything else means FFmpeg
// found nothing it understands in it.
int CodeOfOpenError(int error) {
  for (int e : {ENOENT, EACCES, EPERM, EISDIR, ENOTDIR, ELOOP, ENAMETOOLONG, EIO, ENXIO})
    if (error == AVERROR(e)) return AUDIO_ERROR_FILEOPEN;
  return AUDIO_ERROR_FILEFORM;
}

std::string ReadHead(const TRegularFile& file, size_t bytes, int64_t offset = 0) {
  std::string head(bytes, '\0');
  const int64_t read = file.ReadAt(head.data(), static_cast<int64_t>(bytes), offset);
  head.resize(static_cast<size_t>(std::max<int64_t>(read, 0)));
  return head;
}

uint32_t BigEndian(const std::string& data, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i)
    value = (value << 8) | static_cast<unsigned char>(data[at + static_cast<size_t>(i)]);
  return value;
}

uint64_t LittleEndian(const std::string& data, size_t at, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(data[at + static_cast<size_t>(i)]);
  return value;
}

// A Windows Media file under digital rights management carries a content encryption
// object in its header; FFmpeg opens such a file and then decodes noise.
bool IsProtectedAsf(const TRegularFile& file) {
  static const char kHeaderGuid[] =
      "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C";
  static const std::array<const char*, 3> kEncryptionGuids = {
      "\xFB\xB3\x11\x22\x23\xBD\xD2\x11\xB4\xB7\x00\xC0\x4F\xB5\xA1\xE3",  // content
      "\x14\xE6\x8A\x29\x22\x26\x17\x4C\xB9\x35\xDA\xE0\x7E\xE9\x28\x9C",  // extended
      "\x33\x85\x05\x43\x81\x69\xE6\x49\x9B\x74\xAD\x12\xCB\x86\xD5\x8C",  // advanced
  };
  const std::string start = ReadHead(file, 30);
  if (start.size() < 30 || start.compare(0, 16, kHeaderGuid, 16) != 0) return false;
  const uint64_t headerSize = std::min<uint64_t>(LittleEndian(start, 16, 8), 4 << 20);
  const std::string header = ReadHead(file, headerSize);
  for (const char* guid : kEncryptionGuids)
    if (header.find(std::string(guid, 16)) != std::string::npos) return true;
  return false;
}

// The end padding that a LAME (or FFmpeg) encoder wrote into the Info tag of a gapless
// MP3, -1 when there is none. FFmpeg trims it while decoding but does not export it.
int LameEndPadding(const TRegularFile& file) {
  int64_t offset = 0;
  std::string head = ReadHead(file, 10);
  while (head.size() == 10 && head.compare(0, 3, "ID3") == 0) {
    const uint32_t size = ((head[6] & 0x7F) << 21) | ((head[7] & 0x7F) << 14) |
                          ((head[8] & 0x7F) << 7) | (head[9] & 0x7F);
    offset += 10 + size + ((head[5] & 0x10) ? 10 : 0);
    head = ReadHead(file, 10, offset);
  }
  const std::string frame = ReadHead(file, 4 + 32 + 120 + 40, offset);
  if (frame.size() < 4) return -1;
  const uint32_t header = BigEndian(frame, 0, 4);
  if ((header & 0xFFE00000u) != 0xFFE00000u || ((header >> 17) & 3) != 1) return -1;
  const bool mpeg1 = ((header >> 19) & 3) == 3;
  const bool mono = ((header >> 6) & 3) == 3;
  size_t at = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
  if (frame.size() < at + 8) return -1;
  const std::string tag = frame.substr(at, 4);
  if (tag != "Xing" && tag != "Info") return -1;
  const uint32_t flags = BigEndian(frame, at + 4, 4);
  at += 8;
  if (flags & 1) at += 4;
  if (flags & 2) at += 4;
  if (flags & 4) at += 100;
  if (flags & 8) at += 4;
  if (frame.size() < at + 9 + 12 + 3) return -1;
  const std::string encoder = frame.substr(at, 4);
  if (encoder != "LAME" && encoder != "Lavf" && encoder != "Lavc") return -1;
  return static_cast<int>(BigEndian(frame, at + 9 + 12, 3) & 0xFFF);
}

bool IsWmaCodec(AVCodecID id) {
  return id == AV_CODEC_ID_WMAV1 || id == AV_CODEC_ID_WMAV2 || id == AV_CODEC_ID_WMAPRO ||
         id == AV_CODEC_ID_WMALOSSLESS || id == AV_CODEC_ID_WMAVOICE;
}

bool IsLossless(AVCodecID id) {
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(id);
  return descriptor && (descriptor->props & AV_CODEC_PROP_LOSSLESS) &&
         !(descriptor->props & AV_CODEC_PROP_LOSSY);
}

const char* DemuxerOf(TFfmpegKind kind) {
  switch (kind) {
    case TFfmpegKind::fkWma:
      return "asf";
    case TFfmpegKind::fkApe:
      return "ape";
    case TFfmpegKind::fkFlac:
      return "flac";
    case TFfmpegKind::fkProbe:
      break;
  }
  return nullptr;
}

// A demuxer may ask for other files by name (a playlist's entries, a movie's references):
// only the one file the user chose is ever read.
int RefuseOtherFiles(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

constexpr int kInputBufferSize = 64 * 1024;

// FFmpeg files every Vorbis comment of a FLAC file into a dictionary that searches its
// entries on each addition, so a block of 200 000 comments takes a minute to open. We
// never read those comments through FFmpeg (tags go through TagLib), so a block larger
// than any real tag is shown to it as padding, which it skips unread. Smaller blocks stay
// as they are: FFmpeg takes a channel layout from them.
constexpr int64_t kLargestCommentBlock = 256 * 1024;
constexpr int kFlacMetadataPadding = 1;
constexpr int kFlacMetadataVorbisComment = 4;
// A FLAC file has a few blocks; this only bounds the walk through a damaged one.
constexpr int kMostFlacBlocks = 4096;

// Where the header byte of each too-large comment block lies, with the byte FFmpeg is
// given there instead; empty for any file but native FLAC.
std::vector<std::pair<int64_t, uint8_t>> LargeCommentBlocks(const TRegularFile& file) {
  std::vector<std::pair<int64_t, uint8_t>> patches;
  unsigned char header[10];
  int64_t at = 0;
  // An ID3v2 tag may stand before the FLAC signature.
  if (file.ReadAt(header, 10, 0) == 10 && std::memcmp(header, "ID3", 3) == 0) {
    at = 10 + ((int64_t{header[6]} & 0x7F) << 21) + ((int64_t{header[7]} & 0x7F) << 14) +
         ((int64_t{header[8]} & 0x7F) << 7) + (int64_t{header[9]} & 0x7F);
    if (header[5] & 0x10) at += 10;  // footer
  }
  if (file.ReadAt(header, 4, at) != 4 || std::memcmp(header, "fLaC", 4) != 0) return patches;
  at += 4;
  for (int block = 0; block < kMostFlacBlocks; ++block) {
    if (file.ReadAt(header, 4, at) != 4) break;
    const int type = header[0] & 0x7F;
    const int64_t length = (int64_t{header[1]} << 16) | (int64_t{header[2]} << 8) | header[3];
    if (type == kFlacMetadataVorbisComment && length > kLargestCommentBlock)
      patches.emplace_back(at, static_cast<uint8_t>((header[0] & 0x80) | kFlacMetadataPadding));
    if (header[0] & 0x80) break;
    at += 4 + length;
  }
  return patches;
}

// Channels of any arrangement that are mixed down to stereo; beyond this only the
// standard arrangements the resampler knows (16, 24) are.
constexpr int MaxMixedChannels = 8;

// Whether the resampler folds `layout` into `channels` (1 or 2).
bool CanMixDown(const AVChannelLayout& layout, int channels) {
  if (layout.nb_channels <= channels) return true;
  AVChannelLayout in{};
  if (layout.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(&in, layout.nb_channels);
  else if (av_channel_layout_copy(&in, &layout) < 0)
    return false;
  AVChannelLayout out{};
  av_channel_layout_default(&out, channels);
  SwrContext* resampler = nullptr;
  const bool made = swr_alloc_set_opts2(&resampler, &out, AV_SAMPLE_FMT_S16, 44100, &in,
                                        AV_SAMPLE_FMT_S16, 44100, 0, nullptr) >= 0 &&
                    swr_init(resampler) >= 0;
  swr_free(&resampler);
  av_channel_layout_uninit(&in);
  av_channel_layout_uninit(&out);
  return made;
}

}  // namespace

struct TFfmpegStream::TInput {
  const TRegularFile* File = nullptr;
  int64_t Position = 0;
  AVIOContext* Io = nullptr;
  std::vector<std::pair<int64_t, uint8_t>> Patches;

  static int Read(void* opaque, uint8_t* buffer, int size) {
    auto* input = static_cast<TInput*>(opaque);
    const int64_t read = input->File->ReadAt(buffer, size, input->Position);
    // Never "try again": FFmpeg would ask again without end. ReadAt has waited already.
    if (read < 0) return AVERROR(errno == EAGAIN || errno == EWOULDBLOCK ? EIO : errno);
    if (read == 0) return AVERROR_EOF;
    for (const auto& [at, byte] : input->Patches)
      if (at >= input->Position && at < input->Position + read) buffer[at - input->Position] = byte;
    input->Position += read;
    return static_cast<int>(read);
  }

  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* input = static_cast<TInput*>(opaque);
    struct stat status {};
    const int64_t size = fstat(input->File->Descriptor(), &status) == 0
                             ? static_cast<int64_t>(status.st_size)
                             : input->File->Size();
    int64_t position = 0;
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE:
        return size;
      case SEEK_SET:
        position = offset;
        break;
      case SEEK_CUR:
        position = input->Position + offset;
        break;
      case SEEK_END:
        position = size + offset;
        break;
      default:
        return AVERROR(EINVAL);
    }
    if (position < 0) return AVERROR(EINVAL);
    input->Position = position;
    return position;
  }
};

void TFfmpegStream::TInputFreer::operator()(TInput* input) const {
  if (input->Io) {
    av_freep(&input->Io->buffer);
    avio_context_free(&input->Io);
  }
  delete input;
}

void TFfmpegStream::TFormatCloser::operator()(AVFormatContext* context) const {
  avformat_close_input(&context);
}
void TFfmpegStream::TCodecFreer::operator()(AVCodecContext* context) const {
  avcodec_free_context(&context);
}
void TFfmpegStream::TPacketFreer::operator()(AVPacket* packet) const {
  av_packet_free(&packet);
}
void TFfmpegStream::TFrameFreer::operator()(AVFrame* frame) const {
  av_frame_free(&frame);
}
void TFfmpegStream::TResamplerFreer::operator()(SwrContext* context) const {
  swr_free(&context);
}

TFfmpegStream::TInputPtr TFfmpegStream::MakeInput() const {
  TInputPtr input(new TInput);
  input->File = &FFile;
  input->Patches = LargeCommentBlocks(FFile);
  auto* buffer = static_cast<unsigned char*>(av_malloc(kInputBufferSize));
  if (buffer)
    input->Io = avio_alloc_context(buffer, kInputBufferSize, 0, input.get(), TInput::Read, nullptr,
                                   TInput::Seek);
  if (!input->Io) {
    av_free(buffer);
    throw EAudioError(AUDIO_ERROR_FILEOPEN);
  }
  return input;
}

TFfmpegStream::TFormatPtr TFfmpegStream::OpenFormat(TInput& input, const std::string& fileName,
                                                    const char* formatName) const {
  const AVInputFormat* format = nullptr;
  if (formatName) {
    format = av_find_input_format(formatName);
    if (!format) throw EAudioError(AUDIO_ERROR_FILEFORM);
  }
  AVFormatContext* context = avformat_alloc_context();
  if (!context) throw EAudioError(AUDIO_ERROR_FILEOPEN);
  context->pb = input.Io;
  context->flags |= AVFMT_FLAG_CUSTOM_IO;
  context->io_open = RefuseOtherFiles;
  // The name only helps to tell the format by its extension; the file is read through
  // `input`. On failure FFmpeg frees the context.
  const int result = avformat_open_input(&context, fileName.c_str(), format, nullptr);
  if (result < 0) throw EAudioError(CodeOfOpenError(result));
  return TFormatPtr(context);
}

TFfmpegStream::TFfmpegStream(TRegularFile file, const std::string& fileName, TFfmpegKind kind)
    : FFile(std::move(file)) {
  // FFmpeg's warnings (estimated durations, probe scores) mean nothing to a user.
  QuietLibraryLogs();
  if (!FFile.IsOpen()) throw EAudioError(AUDIO_ERROR_FILEOPEN);
  const char* formatName = DemuxerOf(kind);
  if (kind == TFfmpegKind::fkWma && IsProtectedAsf(FFile))
    throw EAudioError(AUDIO_ERROR_WMA_LICENSE);
  FInput = MakeInput();
  FFormat = OpenFormat(*FInput, fileName, formatName);
  // Module music is left to its own opener, the last one tried.
  if (kind == TFfmpegKind::fkProbe && std::strcmp(FFormat->iformat->name, "libopenmpt") == 0)
    throw EAudioError(AUDIO_ERROR_FILEFORM);
  if (avformat_find_stream_info(FFormat.get(), nullptr) < 0)
    throw EAudioError(AUDIO_ERROR_FILEFORM);
  FStreamIndex = av_find_best_stream(FFormat.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (FStreamIndex < 0) throw EAudioError(AUDIO_ERROR_FILEFORM);
  // Only the chosen stream is read; the others (video, cover art) are skipped unread.
  for (unsigned i = 0; i < FFormat->nb_streams; ++i)
    if (static_cast<int>(i) != FStreamIndex) FFormat->streams[i]->discard = AVDISCARD_ALL;

  const AVStream* stream = FFormat->streams[FStreamIndex];
  const AVCodecParameters* parameters = stream->codecpar;
  if (kind == TFfmpegKind::fkWma && !IsWmaCodec(parameters->codec_id))
    throw EAudioError(AUDIO_ERROR_FILEFORM);
  // The floating-point MPEG audio decoders carry no dither state from frame to frame, so a
  // seek gives the same samples as reading through.
  const AVCodec* decoder = nullptr;
  if (const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters->codec_id))
    if (parameters->codec_id == AV_CODEC_ID_MP1 || parameters->codec_id == AV_CODEC_ID_MP2 ||
        parameters->codec_id == AV_CODEC_ID_MP3)
      decoder = avcodec_find_decoder_by_name((std::string(descriptor->name) + "float").c_str());
  if (!decoder) decoder = avcodec_find_decoder(parameters->codec_id);
  if (!decoder) throw EAudioError(kind == TFfmpegKind::fkWma ? AUDIO_ERROR_WMA : AUDIO_ERROR_CODEC);
  FCodec.reset(avcodec_alloc_context3(decoder));
  if (!FCodec || avcodec_parameters_to_context(FCodec.get(), parameters) < 0)
    throw EAudioError(AUDIO_ERROR_CODEC);
  FCodec->pkt_timebase = stream->time_base;
  if (avcodec_open2(FCodec.get(), decoder, nullptr) < 0)
    throw EAudioError(kind == TFfmpegKind::fkWma ? AUDIO_ERROR_WMA : AUDIO_ERROR_CODEC);

  FSampleRate = FCodec->sample_rate;
  const int sourceChannels = FCodec->ch_layout.nb_channels;
  if (FSampleRate <= 0 || sourceChannels <= 0) throw EAudioError(AUDIO_ERROR_FILEFORM);
  FChannels = std::min(sourceChannels, 2);
  if (!CanMixDown(FCodec->ch_layout, FChannels))
    throw EAudioError(AUDIO_ERROR_FILEFORM,
                      "it has " + std::to_string(sourceChannels) + " channels; at most " +
                          std::to_string(MaxMixedChannels) + " are supported");
  FLossless = IsLossless(parameters->codec_id);
  // A lossy codec's depth means nothing; a lossless one's decoder says it, or for plain
  // PCM the container does.
  if (FLossless)
    FSourceBits = std::max({16, FCodec->bits_per_raw_sample, parameters->bits_per_raw_sample,
                            parameters->bits_per_coded_sample});
  FPacket.reset(av_packet_alloc());
  FFrame.reset(av_frame_alloc());
  if (!FPacket || !FFrame) throw EAudioError(AUDIO_ERROR_FILEOPEN);

  // Frame 0 is the first one the decoder gives: its timestamp anchors every position.
  FStartTime = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  if (!DecodeMore()) {
    // A file read to its end without a fault and without a sample: a header alone.
    if (FDemuxEnded && FDecodeErrors == 0)
      throw EAudioError(AUDIO_ERROR_FILEFORM, "it holds no audio");
    throw EAudioError(AUDIO_ERROR_FILEFORM);
  }
  MeasureLength(fileName, FFormat->iformat->name);
}

TFfmpegStream::~TFfmpegStream() = default;

int64_t TFfmpegStream::FramesOf(int64_t timestamp) const {
  return av_rescale_q_rnd(timestamp - FStartTime, FFormat->streams[FStreamIndex]->time_base,
                          AVRational{1, FSampleRate},
                          static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

void TFfmpegStream::MeasureLength(const std::string& fileName, const char* formatName) {
  const AVStream* stream = FFormat->streams[FStreamIndex];
  const AVRational frameBase{1, FSampleRate};
  const bool gaplessMp3 = std::strcmp(formatName, "mp3") == 0 &&
                          stream->start_time != AV_NOPTS_VALUE && stream->start_time > 0;
  const int64_t skipped =
      gaplessMp3 ? av_rescale_q(stream->start_time, stream->time_base, frameBase) : 0;

  if (FFormat->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE &&
      (stream->duration != AV_NOPTS_VALUE || FFormat->duration != AV_NOPTS_VALUE)) {
    FLength = stream->duration != AV_NOPTS_VALUE
                  ? av_rescale_q(stream->duration, stream->time_base, frameBase)
                  : av_rescale_q(FFormat->duration, AV_TIME_BASE_Q, frameBase);
    if (gaplessMp3) {
      // The duration counts every frame; the decoder drops the encoder's delay at the start
      // and its padding at the end (less the decoder's own delay).
      FLength -= skipped;
      const int padding = LameEndPadding(FFile);
      if (padding > 529) FLength -= padding - 529;
    }
    if (FCodec->codec_id == AV_CODEC_ID_OPUS) FLength -= FCodec->initial_padding;
    FLength = std::max<int64_t>(FLength, 0);
    FLengthIsExact = true;
    return;
  }

  // The container only has an estimate from the bitrate (MPEG audio without a frame count,
  // ADTS): count the packets' durations, which is what the decoder will give. Reading
  // packets decodes nothing, and a second demuxer leaves this one where it is.
  int64_t total = 0;
  bool complete = true;
  try {
    const TInputPtr scanInput = MakeInput();
    TFormatPtr scan = OpenFormat(*scanInput, fileName, formatName);
    if (avformat_find_stream_info(scan.get(), nullptr) < 0 ||
        static_cast<int>(scan->nb_streams) <= FStreamIndex)
      throw EAudioError(AUDIO_ERROR_FILEFORM);
    for (unsigned i = 0; i < scan->nb_streams; ++i)
      if (static_cast<int>(i) != FStreamIndex) scan->streams[i]->discard = AVDISCARD_ALL;
    std::unique_ptr<AVPacket, TPacketFreer> packet(av_packet_alloc());
    while (packet && av_read_frame(scan.get(), packet.get()) >= 0) {
      if (packet->stream_index == FStreamIndex) {
        if (packet->duration <= 0) complete = false;
        total += packet->duration;
      }
      av_packet_unref(packet.get());
    }
    total = av_rescale_q(total, scan->streams[FStreamIndex]->time_base, frameBase);
  } catch (const EAudioError&) {
    complete = false;
  }
  if (complete && total > 0) {
    FLength = std::max<int64_t>(total - skipped, 0);
  } else if (FFormat->duration != AV_NOPTS_VALUE) {
    FLength = av_rescale_q(FFormat->duration, AV_TIME_BASE_Q, frameBase);
  }
  FLengthIsExact = false;
}

void TFfmpegStream::Convert(const AVFrame& frame) {
  const uint64_t layoutKey =
      (static_cast<uint64_t>(frame.ch_layout.nb_channels) << 32) ^
      (frame.ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame.ch_layout.u.mask : 0);
  if (!FResampler || frame.format != FInFormat || frame.sample_rate != FInRate ||
      layoutKey != FInLayoutKey) {
    AVChannelLayout in{};
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
      av_channel_layout_default(&in, frame.ch_layout.nb_channels);
    else if (av_channel_layout_copy(&in, &frame.ch_layout) < 0)
      return;
    AVChannelLayout out{};
    av_channel_layout_default(&out, FChannels);
    // More than two channels: the resampler's matrix folds centre and surrounds into
    // left and right at their standard levels.
    SwrContext* resampler = nullptr;
    const int result = swr_alloc_set_opts2(&resampler, &out, AV_SAMPLE_FMT_S16, FSampleRate, &in,
                                           static_cast<AVSampleFormat>(frame.format),
                                           frame.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    FResampler.reset(resampler);
    if (result < 0 || swr_init(FResampler.get()) < 0) {
      FResampler.reset();
      return;
    }
    FInFormat = frame.format;
    FInRate = frame.sample_rate;
    FInLayoutKey = layoutKey;
  }
  const int capacity = swr_get_out_samples(FResampler.get(), frame.nb_samples);
  if (capacity <= 0) return;
  if (FPendingOffset >= FPending.size()) {
    FPending.clear();
    FPendingOffset = 0;
  }
  const size_t oldSize = FPending.size();
  FPending.resize(oldSize + static_cast<size_t>(capacity) * static_cast<size_t>(FChannels));
  uint8_t* out = reinterpret_cast<uint8_t*>(FPending.data() + oldSize);
  const int converted =
      swr_convert(FResampler.get(), &out, capacity,
                  const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
  FPending.resize(oldSize +
                  static_cast<size_t>(std::max(converted, 0)) * static_cast<size_t>(FChannels));
}

bool TFfmpegStream::ReceiveFrames() {
  // Returns true while frames come; every frame goes to the pending PCM, less what lies
  // before a seek target.
  const int result = avcodec_receive_frame(FCodec.get(), FFrame.get());
  if (result < 0) {
    if (result != AVERROR(EAGAIN) && result != AVERROR_EOF) ++FDecodeErrors;
    return false;
  }
  if (FFrame->decode_error_flags != 0 || (FFrame->flags & AV_FRAME_FLAG_CORRUPT)) ++FDecodeErrors;
  const AVFrame& frame = *FFrame;
  const int64_t timestamp = frame.best_effort_timestamp;
  if (FFirstFrame) {
    FFirstFrame = false;
    if (timestamp != AV_NOPTS_VALUE) FStartTime = timestamp;
    FFrameSize = frame.nb_samples;
  }
  // Frames follow each other without gaps; only the first after a seek is placed by its
  // timestamp. ASF counts milliseconds, coarser than a sample: there the fixed frame size
  // of the WMA codecs gives the exact place.
  int64_t start = FDecodedEnd;
  if (start < 0) {
    start = timestamp != AV_NOPTS_VALUE ? FramesOf(timestamp) : std::max<int64_t>(FSeekTarget, 0);
    const AVRational base = FFormat->streams[FStreamIndex]->time_base;
    if (FFrameSize > 0 && IsWmaCodec(FCodec->codec_id) &&
        static_cast<int64_t>(base.den) < static_cast<int64_t>(base.num) * FSampleRate)
      start =
          static_cast<int64_t>(std::llround(static_cast<double>(start) / FFrameSize)) * FFrameSize;
  }
  const int64_t count = frame.nb_samples;
  int64_t skip = 0;
  if (FSeekTarget >= 0) {
    if (start > FSeekTarget) {
      FLandedLate = true;
      FSeekTarget = -1;
    } else if (start + count <= FSeekTarget) {
      skip = count;
    } else {
      skip = FSeekTarget - start;
      FSeekTarget = -1;
    }
  }
  FDecodedEnd = start + count;
  const size_t before = FPending.size() - std::min(FPending.size(), FPendingOffset);
  Convert(frame);
  av_frame_unref(FFrame.get());
  if (skip > 0) {
    // Drop the frames before the target from what was just converted.
    const size_t added = FPending.size() - FPendingOffset - before;
    const size_t drop = std::min(added, static_cast<size_t>(skip) * static_cast<size_t>(FChannels));
    FPending.erase(FPending.end() - static_cast<std::ptrdiff_t>(added),
                   FPending.end() - static_cast<std::ptrdiff_t>(added - drop));
  }
  return true;
}

bool TFfmpegStream::DecodeMore() {
  while (FPendingOffset >= FPending.size()) {
    if (ReceiveFrames()) continue;
    if (FDemuxEnded) return false;
    const int result = av_read_frame(FFormat.get(), FPacket.get());
    if (result < 0) {
      if (result != AVERROR_EOF) ++FDecodeErrors;
      FDemuxEnded = true;
      avcodec_send_packet(FCodec.get(), nullptr);
      continue;
    }
    // A damaged packet is skipped, as a player would: the decoder goes on at the next.
    if (FPacket->stream_index == FStreamIndex) {
      const int sent = avcodec_send_packet(FCodec.get(), FPacket.get());
      if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF) ++FDecodeErrors;
    }
    av_packet_unref(FPacket.get());
  }
  return true;
}

int TFfmpegStream::GetData(void* buffer, int bytes) {
  if (bytes <= 0) return 0;
  int64_t frames = bytes / BytesPerFrame();
  if (FLengthIsExact) frames = std::min<int64_t>(frames, std::max<int64_t>(FLength - FPosition, 0));
  auto* out = static_cast<int16_t*>(buffer);
  int64_t done = 0;
  while (done < frames) {
    if (FPendingOffset >= FPending.size() && !DecodeMore()) {
      // A decoder may end a little short of the length the container gives (the WMA decoder
      // keeps its first frame as delay): silence makes up the difference, so the stream
      // ends at its length. A file cut short is not padded out.
      const int64_t missing = FLength - (FPosition + done);
      if (FLengthIsExact && missing <= FSampleRate / 10) {
        std::fill(out + done * FChannels, out + frames * FChannels, int16_t{0});
        done = frames;
      } else if (IsCutShortAt(FPosition + done)) {
        NoteEarlyEnd(FPosition + done);
      }
      break;
    }
    const size_t available = (FPending.size() - FPendingOffset) / static_cast<size_t>(FChannels);
    const size_t take = std::min<size_t>(available, static_cast<size_t>(frames - done));
    const size_t samples = take * static_cast<size_t>(FChannels);
    std::memcpy(out + done * FChannels, FPending.data() + FPendingOffset,
                samples * sizeof(int16_t));
    FPendingOffset += samples;
    done += static_cast<int64_t>(take);
  }
  FPosition += done;
  return static_cast<int>(done * BytesPerFrame());
}

bool TFfmpegStream::IsCutShortAt(int64_t frame) const {
  return FLengthIsExact && FLength - frame > FSampleRate / 10;
}

void TFfmpegStream::NoteEarlyEnd(int64_t frame) {
  FEndedEarly = true;
  FDataEnd = frame;
}

TFfmpegStream::TSeekResult TFfmpegStream::SeekTo(int64_t frame, int64_t preroll) {
  const AVStream* stream = FFormat->streams[FStreamIndex];
  // Aiming before frame 0 is allowed: the demuxer then lands on its first packet, which for
  // some formats lies before frame 0 (the encoder's priming the decoder drops).
  const int64_t timestamp =
      FStartTime + av_rescale_q(frame - preroll, AVRational{1, FSampleRate}, stream->time_base);
  int result = avformat_seek_file(FFormat.get(), FStreamIndex, INT64_MIN, timestamp, timestamp, 0);
  if (result < 0 && timestamp < FStartTime)
    result = avformat_seek_file(FFormat.get(), FStreamIndex, INT64_MIN, FStartTime, FStartTime, 0);
  if (result < 0) return srMissed;
  avcodec_flush_buffers(FCodec.get());
  FPending.clear();
  FPendingOffset = 0;
  FDecodedEnd = -1;
  FDemuxEnded = false;
  FSeekTarget = frame;
  FLandedLate = false;
  FPosition = frame;
  const bool more = DecodeMore();
  if (FLandedLate) return srMissed;
  // The data ended before the target was reached.
  if (!more && FSeekTarget >= 0) {
    if (FDecodedEnd < 0) return srNoData;
    if (FDecodedEnd < frame && IsCutShortAt(FDecodedEnd)) {
      NoteEarlyEnd(FDecodedEnd);
      return srPastData;
    }
  }
  return srReached;
}

TFfmpegStream::TSeekResult TFfmpegStream::Reach(int64_t frame) {
  // Lossy decoders need some audio before the target to settle (overlapping transforms,
  // the MP3 bit reservoir); when the demuxer lands late, or past the data of a cut file
  // where nothing tells where the data ends, step back further, at last to the start,
  // from where every frame is decoded in order.
  const int64_t preroll = FLossless ? 0 : FSampleRate / 5;
  TSeekResult result = srMissed;
  for (int64_t back :
       {preroll, preroll + FSampleRate, preroll + 10 * int64_t{FSampleRate}, frame + preroll}) {
    result = SeekTo(frame, back);
    if (result == srReached || result == srPastData) return result;
  }
  // Not a single frame from the start on: a source without audio, whose reading ends here.
  return result == srNoData ? srReached : srMissed;
}

bool TFfmpegStream::SetPosition(int64_t bytes) {
  const int64_t frame = bytes / BytesPerFrame();
  if (frame < 0 || frame > FLength) return false;
  // Past the end of the data of a cut file there is nothing to play: the stream stays where
  // it was rather than ending at once.
  if (FEndedEarly && frame > FDataEnd) return false;
  const int64_t from = FPosition;
  const TSeekResult result = Reach(frame);
  if (result == srPastData) {
    if (from <= FDataEnd) Reach(from);
    return false;
  }
  return result == srReached;
}
