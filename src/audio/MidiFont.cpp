/*
 * Keeps the process-wide default SoundFont behind a mutex, so any thread may replace it or read a
 * copy of it, and checks whether a file starts like a SoundFont.
 */
#include <fstream>
#include <mutex>

#include "audio/AudioLibrary.h"

namespace {

// The default SoundFont of the process, like the one sound card it goes with.
struct TMidiFontState {
  std::mutex Lock;
  TMidiFont Font;
};

TMidiFontState& MidiFontState() {
  // A function-local static is built on first use, and that first use is thread-safe.
  static TMidiFontState state;
  return state;
}

}  // namespace

bool MidiFontInit(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  char head[12] = {};
  // A file shorter than 12 bytes, or one that cannot be opened, gives false.
  if (!file.read(head, sizeof head)) return false;
  // Only the RIFF header and the "sfbk" form type are checked; nothing of the file is loaded.
  return std::string(head, 4) == "RIFF" && std::string(head + 8, 4) == "sfbk";
}

void MidiStreamSetFonts(const TMidiFont& font) {
  TMidiFontState& state = MidiFontState();
  std::lock_guard<std::mutex> guard(state.Lock);
  state.Font = font;
}

TMidiFont MidiGetDefaultFont() {
  TMidiFontState& state = MidiFontState();
  std::lock_guard<std::mutex> guard(state.Lock);
  return state.Font;
}
