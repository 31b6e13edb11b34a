#include "audio/AudioStream.h"

#include <cmath>
#include <optional>

#include "audio/FfmpegStream.h"
#include "audio/LibraryLog.h"
#include "audio/MidiStream.h"
#include "audio/ModuleStream.h"
#include "util/RegularFile.h"

EAudioError::EAudioError(int code)
    : std::runtime_error(AudioErrorText(code) + "(" + std::to_string(code) + ")"), FCode(code) {}

namespace {

std::string WithDetail(int code, const std::string& detail) {
  std::string text = AudioErrorText(code);
  // "Can't open file. Unsupported format." names no reason when there is one.
  if (code == AUDIO_ERROR_FILEOPEN || code == AUDIO_ERROR_FILEFORM) text = "Can't open file.";
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text + ": " + detail + ".(" + std::to_string(code) + ")";
}

}  // namespace

EAudioError::EAudioError(int code, const std::string& detail)
    : std::runtime_error(WithDetail(code, detail)), FCode(code), FDetail(detail) {}

std::string AudioErrorText(int code) {
  switch (code) {
    case AUDIO_ERROR_INIT:
      return "Initialization failed. Please check whether the sound card works normally.";
    case AUDIO_ERROR_FILEFORM:
      return "Can't open file. Unsupported format.";
    case AUDIO_ERROR_WMA_LICENSE:
      return "Can't open wma file. This file is DRM protected.";
    case AUDIO_ERROR_WMA:
      return "Can't open wma file. Please check whether Windows Media Player's version is not "
             "less than 9.0 ";
    default:
      return "Can't open file.";
  }
}

int64_t TAudioStream::Seconds2Bytes(double seconds) const {
  if (!(seconds > 0)) return 0;
  return static_cast<int64_t>(std::floor(seconds * SampleRate())) * BytesPerFrame();
}

double TAudioStream::Bytes2Seconds(int64_t bytes) const {
  if (bytes <= 0) return 0;
  return static_cast<double>(bytes / BytesPerFrame()) / SampleRate();
}

namespace {

// From the last "." after the last "/", dot included; ASCII letters lowered only.
std::string LowerExtension(const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  const size_t dot = fileName.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string extension = fileName.substr(dot);
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension;
}

// The general opener: whatever FFmpeg recognises, and MIDI.
TAudioStreamPtr CreateGeneral(const TRegularFile& file, const std::string& fileName) {
  if (TMidiStream::IsMidiFile(file)) return std::make_unique<TMidiStream>(file);
  return std::make_unique<TFfmpegStream>(file.Duplicate(), fileName, TFfmpegKind::fkProbe);
}

}  // namespace

TAudioStreamPtr OpenAudioStream(const std::string& fileName, uint32_t flags) {
  QuietLibraryLogs();
  // Every opener reads what was opened here, never the name again: what was checked is
  // what is read.
  TRegularFile file;
  switch (file.Open(fileName)) {
    case TRegularFile::TOpenResult::orOpened:
      break;
    case TRegularFile::TOpenResult::orNotRegular:
      throw EAudioError(AUDIO_ERROR_FILEOPEN, file.ErrorText());
    case TRegularFile::TOpenResult::orMissing:
    case TRegularFile::TOpenResult::orFailed:
      throw EAudioError(AUDIO_ERROR_FILEOPEN);
  }
  TAudioStreamPtr stream;
  if (LowerExtension(fileName) == ".wma") {
    try {
      stream = std::make_unique<TFfmpegStream>(file.Duplicate(), fileName, TFfmpegKind::fkWma);
    } catch (const EAudioError& error) {
      if (file.Stalled()) throw EAudioError(AUDIO_ERROR_FILEOPEN, file.ErrorText());
      throw;
    }
  } else {
    // Each opener in turn; when none takes the file, the last one's code and detail are
    // reported.
    using TCreator = TAudioStreamPtr (*)(const TRegularFile&, const std::string&);
    static constexpr TCreator kCreators[] = {
        CreateGeneral,
        [](const TRegularFile& source, const std::string& name) -> TAudioStreamPtr {
          return std::make_unique<TFfmpegStream>(source.Duplicate(), name, TFfmpegKind::fkApe);
        },
        [](const TRegularFile& source, const std::string& name) -> TAudioStreamPtr {
          return std::make_unique<TFfmpegStream>(source.Duplicate(), name, TFfmpegKind::fkFlac);
        },
        [](const TRegularFile& source, const std::string&) -> TAudioStreamPtr {
          return std::make_unique<TModuleStream>(source);
        },
    };
    std::optional<EAudioError> lastError;
    for (TCreator create : kCreators) {
      try {
        stream = create(file, fileName);
        break;
      } catch (const EAudioError& error) {
        if (!error.Detail().empty()) throw;
        // Whatever an opener made of the bytes that never came, the file was not read;
        // no other opener waits for it again.
        if (file.Stalled()) throw EAudioError(AUDIO_ERROR_FILEOPEN, file.ErrorText());
        lastError = error;
      }
    }
    if (!stream) throw lastError.value_or(EAudioError(AUDIO_ERROR_FILEFORM));
  }
  stream->SetFlags(flags);
  return stream;
}
