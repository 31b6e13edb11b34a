/*
 * Catches FFmpeg and FluidSynth log lines in a per-thread string instead of the terminal.
 * QuietLibraryLogs installs both callbacks once; each keeps only error-level lines, trimmed of
 * trailing newlines and spaces, overwriting the last, until LastLibraryError reads or
 * ClearLibraryError empties it.
 */
#include "audio/LibraryLog.h"

#include <fluidsynth.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace {

// thread_local: each thread sees only errors logged during its own library calls.
thread_local std::string LastError;

std::string Trimmed(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
    line.pop_back();
  return line;
}

void OnFfmpegLog(void*, int level, const char* format, va_list arguments) {
  if (level > AV_LOG_ERROR) return;
  // Without the context (the "[mp3 @ 0x...]" prefix): only the library's sentence.
  char line[1024];
  std::vsnprintf(line, sizeof line, format, arguments);
  std::string text = Trimmed(line);
  // A line that trims to nothing keeps the earlier error.
  if (!text.empty()) LastError = std::move(text);
}

void OnFluidLog(int level, const char* message, void*) {
  if (level > FLUID_ERR || !message) return;
  LastError = Trimmed(message);
}

}  // namespace

void QuietLibraryLogs() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_level(AV_LOG_ERROR);
    av_log_set_callback(OnFfmpegLog);
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
      fluid_set_log_function(level, OnFluidLog, nullptr);
  });
}

std::string LastLibraryError() {
  return LastError;
}

void ClearLibraryError() {
  LastError.clear();
}
