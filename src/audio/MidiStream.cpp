#include "audio/MidiStream.h"

#include <fluidsynth.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <vector>

namespace {

// MIDI files are small; anything larger is not one.
constexpr size_t kMaxMidiFileSize = 64u << 20;

uint32_t BigEndian(const std::string& data, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i)
    value = (value << 8) | static_cast<unsigned char>(data[at + static_cast<size_t>(i)]);
  return value;
}

uint32_t LittleEndian32(const std::string& data, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(data[at + static_cast<size_t>(i)]);
  return value;
}

bool IsRmid(const std::string& head) {
  return head.size() >= 12 && head.compare(0, 4, "RIFF") == 0 && head.compare(8, 4, "RMID") == 0;
}

// Reads a variable-length quantity; false when it runs past `end`.
bool ReadVarLen(const std::string& data, size_t& at, size_t end, uint32_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    if (at >= end) return false;
    const auto byte = static_cast<unsigned char>(data[at++]);
    value = (value << 7) | (byte & 0x7F);
    if (!(byte & 0x80)) return true;
  }
  return false;
}

}  // namespace

void TMidiStream::TSettingsFreer::operator()(_fluid_hashtable_t* settings) const {
  delete_fluid_settings(settings);
}
void TMidiStream::TSynthFreer::operator()(_fluid_synth_t* synth) const {
  delete_fluid_synth(synth);
}
void TMidiStream::TPlayerFreer::operator()(_fluid_player_t* player) const {
  fluid_player_stop(player);
  delete_fluid_player(player);
}

bool TMidiStream::IsMidiFile(const TRegularFile& file) {
  std::string head(12, '\0');
  head.resize(static_cast<size_t>(std::max<int64_t>(file.ReadAt(head.data(), 12, 0), 0)));
  return (head.size() >= 4 && head.compare(0, 4, "MThd") == 0) || IsRmid(head);
}

TMidiStream::TMidiStream(const TRegularFile& file) : FFont(MidiGetDefaultFont()) {
  TRegularFile own = file.Duplicate();
  if (!own.IsOpen()) throw EAudioError(AUDIO_ERROR_FILEOPEN);
  std::string content;
  if (!own.ReadAll(content, kMaxMidiFileSize))
    throw EAudioError(own.Error() ? AUDIO_ERROR_FILEOPEN : AUDIO_ERROR_FILEFORM);
  if (IsRmid(content)) {
    // RIFF MIDI: the Standard MIDI File is the "data" chunk.
    for (size_t at = 12; at + 8 <= content.size();) {
      const uint32_t size = LittleEndian32(content, at + 4);
      if (content.compare(at, 4, "data") == 0) {
        FSmf = content.substr(at + 8, size);
        break;
      }
      at += 8 + size + (size & 1);
    }
  } else {
    FSmf = std::move(content);
  }
  Parse();
}

TMidiStream::~TMidiStream() {
  // The player refers to the synthesizer, which refers to the settings.
  FPlayer.reset();
  FSynth.reset();
  FSettings.reset();
}

void TMidiStream::Parse() {
  const std::string& data = FSmf;
  if (data.size() < 14 || data.compare(0, 4, "MThd") != 0) throw EAudioError(AUDIO_ERROR_FILEFORM);
  const uint32_t headerSize = BigEndian(data, 4, 4);
  const uint32_t division = BigEndian(data, 12, 2);
  if (headerSize < 6 || division == 0 || 8 + static_cast<size_t>(headerSize) > data.size())
    throw EAudioError(AUDIO_ERROR_FILEFORM);

  struct TTempoEvent {
    int64_t Tick;
    uint32_t MicrosPerQuarter;
  };
  std::vector<TTempoEvent> tempos;
  int64_t lastTick = 0;
  int tracks = 0;
  for (size_t at = 8 + headerSize; at + 8 <= data.size();) {
    const size_t size = BigEndian(data, at + 4, 4);
    const size_t begin = at + 8;
    const size_t end = std::min(data.size(), begin + size);
    const bool isTrack = data.compare(at, 4, "MTrk") == 0;
    at = begin + size;
    if (!isTrack) continue;
    ++tracks;
    // A damaged track counts up to its last whole event, as far as the player gets.
    int64_t tick = 0;
    unsigned char status = 0;
    for (size_t p = begin; p < end;) {
      uint32_t delta = 0;
      if (!ReadVarLen(data, p, end, delta) || p >= end) break;
      tick += delta;
      auto byte = static_cast<unsigned char>(data[p]);
      if (byte >= 0x80) {
        ++p;
        if (byte < 0xF0) status = byte;
      } else if (status == 0) {
        break;
      } else {
        byte = status;
      }
      uint32_t length = 0;
      if (byte == 0xFF) {
        if (p >= end) break;
        const auto type = static_cast<unsigned char>(data[p++]);
        if (!ReadVarLen(data, p, end, length) || p + length > end) break;
        if (type == 0x51 && length >= 3) tempos.push_back({tick, BigEndian(data, p, 3)});
        p += length;
      } else if (byte == 0xF0 || byte == 0xF7) {
        if (!ReadVarLen(data, p, end, length) || p + length > end) break;
        p += length;
      } else if (byte >= 0xF0) {
        // System messages other than SysEx have no place in a file; skip the byte.
      } else {
        const size_t count = ((byte & 0xF0) == 0xC0 || (byte & 0xF0) == 0xD0) ? 1 : 2;
        if (p + count > end) break;
        p += count;
      }
      lastTick = std::max(lastTick, tick);
    }
  }
  if (tracks == 0) throw EAudioError(AUDIO_ERROR_FILEFORM);

  if (division & 0x8000) {
    // SMPTE time: a fixed number of ticks per second, tempo events do not apply.
    const int framesPerSecond = -static_cast<int8_t>(division >> 8);
    const double fps = framesPerSecond == 29 ? 29.97 : framesPerSecond;
    const double ticksPerSecond = fps * (division & 0xFF);
    if (!(ticksPerSecond > 0)) throw EAudioError(AUDIO_ERROR_FILEFORM);
    FTempoMap.push_back({0, 0, 1e6 / ticksPerSecond});
  } else {
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const TTempoEvent& a, const TTempoEvent& b) { return a.Tick < b.Tick; });
    FTempoMap.push_back({0, 0, 500000.0 / division});
    for (const TTempoEvent& tempo : tempos) {
      TTempoPoint& last = FTempoMap.back();
      const double microsPerTick = static_cast<double>(tempo.MicrosPerQuarter) / division;
      if (tempo.Tick == last.Tick) {
        last.MicrosPerTick = microsPerTick;
      } else {
        FTempoMap.push_back(
            {tempo.Tick,
             last.Micros + static_cast<double>(tempo.Tick - last.Tick) * last.MicrosPerTick,
             microsPerTick});
      }
    }
  }
  // Checked in floating point before anything becomes an integer: a length of years
  // would overflow the frame and byte counts.
  const TTempoPoint& last = FTempoMap.back();
  const double micros =
      last.Micros + static_cast<double>(lastTick - last.Tick) * last.MicrosPerTick;
  if (!(micros <= static_cast<double>(MaxSeconds) * 1e6))
    throw EAudioError(AUDIO_ERROR_FILEFORM, "the MIDI file plays longer than 24 hours");
  FLastTick = lastTick;
  FLength = FrameOfTick(lastTick);
}

int64_t TMidiStream::FrameOfTick(int64_t tick) const {
  auto point = std::upper_bound(FTempoMap.begin(), FTempoMap.end(), tick,
                                [](int64_t t, const TTempoPoint& p) { return t < p.Tick; });
  --point;
  const double micros =
      point->Micros + static_cast<double>(tick - point->Tick) * point->MicrosPerTick;
  return std::llround(micros * Rate / 1e6);
}

int64_t TMidiStream::TickOfFrame(int64_t frame) const {
  const double micros = static_cast<double>(frame) * 1e6 / Rate;
  auto point = std::upper_bound(FTempoMap.begin(), FTempoMap.end(), micros,
                                [](double m, const TTempoPoint& p) { return m < p.Micros; });
  --point;
  // A tempo of zero microseconds a beat stops the clock: every later time is its tick.
  if (!(point->MicrosPerTick > 0)) return point->Tick;
  const double ticks = std::floor((micros - point->Micros) / point->MicrosPerTick);
  return point->Tick + static_cast<int64_t>(std::min(ticks, static_cast<double>(FLastTick)));
}

void TMidiStream::StartSynth() {
  FStarted = true;
  // FluidSynth fills its shared tables when the first synthesizer of the process is made,
  // and a second one made meanwhile on another thread (files converted at once) would
  // read them half filled.
  static std::mutex creation;
  std::lock_guard<std::mutex> guard(creation);
  FSettings.reset(new_fluid_settings());
  if (!FSettings) return;
  fluid_settings_setnum(FSettings.get(), "synth.sample-rate", Rate);
  // FluidSynth's default gain (0.2) leaves a single note near -30 dBFS, far quieter than
  // any other file in the list; 0.6 still leaves headroom for many voices at once.
  fluid_settings_setnum(FSettings.get(), "synth.gain", 0.6);
  FSynth.reset(new_fluid_synth(FSettings.get()));
  if (!FSynth) return;
  // Without a usable SoundFont there is nothing to play: the stream gives silence.
  if (FFont.Path.empty() || !MidiFontInit(FFont.Path) ||
      fluid_synth_sfload(FSynth.get(), FFont.Path.c_str(), 1) == FLUID_FAILED) {
    FSynth.reset();
    return;
  }
  FPlayer.reset(new_fluid_player(FSynth.get()));
  if (!FPlayer) return;
  if (fluid_player_add_mem(FPlayer.get(), FSmf.data(), FSmf.size()) != FLUID_OK) {
    FPlayer.reset();
    return;
  }
  if (FPosition > 0)
    fluid_player_seek(FPlayer.get(),
                      static_cast<int>(std::min<int64_t>(TickOfFrame(FPosition), INT_MAX)));
  fluid_player_play(FPlayer.get());
}

int TMidiStream::GetData(void* buffer, int bytes) {
  const int64_t frames = std::min<int64_t>(bytes / BytesPerFrame(), FLength - FPosition);
  if (frames <= 0) return 0;
  if (!FStarted) StartSynth();
  auto* out = static_cast<int16_t*>(buffer);
  if (FSynth) {
    // Past the last event the player is done; the synthesizer still renders the release
    // tails, cut at the file's length.
    fluid_synth_write_s16(FSynth.get(), static_cast<int>(frames), out, 0, 2, out, 1, 2);
  } else {
    std::fill(out, out + frames * 2, int16_t{0});
  }
  FPosition += frames;
  return static_cast<int>(frames * BytesPerFrame());
}

bool TMidiStream::SetPosition(int64_t bytes) {
  const int64_t frame = bytes / BytesPerFrame();
  if (frame < 0 || frame > FLength) return false;
  FPosition = frame;
  // A reset synthesizer would still ring with the reverb and chorus of what it played
  // before: start afresh at the next GetData, as from the start.
  FPlayer.reset();
  FSynth.reset();
  FSettings.reset();
  FStarted = false;
  return true;
}
