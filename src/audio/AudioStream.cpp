#include "audio/AudioStream.h"

#include <cmath>

#include "audio/FfmpegStream.h"
#include "audio/MidiStream.h"
#include "audio/ModuleStream.h"

EAudioError::EAudioError(int code)
    : std::runtime_error(AudioErrorText(code) + "(" + std::to_string(code) + ")"), FCode(code) {}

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
TAudioStreamPtr CreateGeneral(const std::string& fileName) {
  if (TMidiStream::IsMidiFile(fileName)) return std::make_unique<TMidiStream>(fileName);
  return std::make_unique<TFfmpegStream>(fileName, TFfmpegKind::fkProbe);
}

}  // namespace

TAudioStreamPtr OpenAudioStream(const std::string& fileName, uint32_t flags) {
  TAudioStreamPtr stream;
  if (LowerExtension(fileName) == ".wma") {
    stream = std::make_unique<TFfmpegStream>(fileName, TFfmpegKind::fkWma);
  } else {
    // Each opener in turn; when none takes the file, the last one's code is reported.
    using TCreator = TAudioStreamPtr (*)(const std::string&);
    static constexpr TCreator kCreators[] = {
        CreateGeneral,
        [](const std::string& name) -> TAudioStreamPtr {
          return std::make_unique<TFfmpegStream>(name, TFfmpegKind::fkApe);
        },
        [](const std::string& name) -> TAudioStreamPtr {
          return std::make_unique<TFfmpegStream>(name, TFfmpegKind::fkFlac);
        },
        [](const std::string& name) -> TAudioStreamPtr {
          return std::make_unique<TModuleStream>(name);
        },
    };
    int lastError = AUDIO_ERROR_FILEFORM;
    for (TCreator create : kCreators) {
      try {
        stream = create(fileName);
        break;
      } catch (const EAudioError& error) {
        lastError = error.Code();
      }
    }
    if (!stream) throw EAudioError(lastError);
  }
  stream->SetFlags(flags);
  return stream;
}
