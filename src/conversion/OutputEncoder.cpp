/*
 * Builds the encoder for a run's format and probes whether the output file can still grow.
 */
#include "conversion/OutputEncoder.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "conversion/FfmpegEncoder.h"
#include "conversion/Mp3Encoder.h"
#include "conversion/OutputFile.h"

std::unique_ptr<TOutputEncoder> MakeOutputEncoder(const TEncoderSetup& setup, TOutputFile& output) {
  // Every format other than MP3 goes to the FFmpeg-based encoder.
  if (setup.Config.Format == TOutputFormat::ofMp3)
    return std::make_unique<TMp3Encoder>(setup, output);
  return std::make_unique<TFfmpegEncoder>(setup, output);
}

int EncoderSampleRate(TOutputFormat format) {
  return format == TOutputFormat::ofOpus ? 48000 : 0;
}

// Writes zeros past the current end, then truncates back to the old size so the file is left as it
// was. A write returning 0 counts as EIO. A truncate error is reported only when the writes
// themselves succeeded.
int ProbeWrite(const TOutputFile& output, size_t bytes) {
  const off_t size = output.Size();
  if (size < 0) return errno;
  const std::vector<char> zeros(bytes);
  int reason = 0;
  for (size_t done = 0; done < zeros.size();) {
    const ssize_t n = pwrite(output.Descriptor(), zeros.data() + done, zeros.size() - done,
                             size + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      reason = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (ftruncate(output.Descriptor(), size) != 0 && reason == 0) reason = errno;
  return reason;
}
