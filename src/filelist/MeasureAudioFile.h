// Opening a file once to learn how long its audio is. Any thread.
#pragma once

#include <cstdint>
#include <string>

struct TAudioFileLength {
  int64_t Bytes = 0;    // 16-bit PCM bytes, as the opener counts them
  int32_t Seconds = 0;  // whole seconds, truncated: 59.9 s is 59
};

// Opens `path` with OpenAudioStream (flags 0), measures it and frees the stream again.
// Throws what the opener throws (EAudioError with a readable message).
TAudioFileLength MeasureAudioFile(const std::string& path);
