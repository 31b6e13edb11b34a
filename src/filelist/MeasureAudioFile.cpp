#include "filelist/MeasureAudioFile.h"

#include <algorithm>

#include "audio/AudioStream.h"

TAudioFileLength MeasureAudioFile(const std::string& path) {
  const TAudioStreamPtr stream = OpenAudioStream(path, 0);
  TAudioFileLength result;
  result.Bytes = stream->GetLength();
  // Truncated toward zero; kept inside the range of the count, so a broken length can
  // never overflow it.
  const double seconds = std::clamp(stream->Bytes2Seconds(result.Bytes), 0.0, 2147483647.0);
  result.Seconds = static_cast<int32_t>(seconds);
  return result;
}
