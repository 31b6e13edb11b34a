#include "conversion/InterruptedRunNote.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "util/RegularFile.h"

namespace {

// Far more than a note says: each of its lists shows a limited number of paths.
constexpr int64_t MaxNoteBytes = 4 << 20;

std::string NotePath(const std::string& folder) {
  return (std::filesystem::path(folder) / InterruptedRunNoteName).string();
}

// At most MaxNoteBytes of the note: one grown past that (notes added again and again, never
// taken) still gives its beginning, and is replaced as a whole.
bool ReadNote(const TRegularFile& note, std::string& text) {
  text.resize(static_cast<size_t>(std::min<int64_t>(note.Size(), MaxNoteBytes)));
  const int64_t got = note.ReadAt(text.data(), static_cast<int64_t>(text.size()), 0);
  if (got < 0) return false;
  text.resize(static_cast<size_t>(got));
  return true;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool AddInterruptedRunNote(const std::string& folder, const std::string& text,
                           std::string& problem) {
  std::error_code code;
  std::filesystem::create_directories(folder, code);
  if (code) {
    problem = "cannot make the folder \"" + folder + "\": " + code.message();
    return false;
  }
  const std::string path = NotePath(folder);
  std::string content;
  TRegularFile earlier;
  switch (earlier.Open(path)) {
    case TRegularFile::TOpenResult::orMissing:
      break;
    case TRegularFile::TOpenResult::orOpened:
      // A note the next start has not taken yet says what it says, and this one follows.
      if (!ReadNote(earlier, content)) {
        problem = "cannot read \"" + path + "\": " + SystemErrorText(errno);
        return false;
      }
      if (!content.empty()) content += "\n\n";
      break;
    default:
      problem = "cannot write \"" + path + "\": " + earlier.ErrorText();
      return false;
  }
  content += text;

  std::string temporary =
      (std::filesystem::path(folder) / ("." + std::string(InterruptedRunNoteName) + ".XXXXXX"))
          .string();
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    problem = "cannot write into \"" + folder + "\": " + SystemErrorText(errno);
    return false;
  }
  int reason = 0;
  if (!WriteAll(fd, content) || fsync(fd) != 0) reason = errno;
  if (close(fd) != 0 && reason == 0) reason = errno;
  if (reason == 0 && rename(temporary.c_str(), path.c_str()) != 0) reason = errno;
  if (reason != 0) {
    unlink(temporary.c_str());
    problem = "cannot write \"" + path + "\": " + SystemErrorText(reason);
    return false;
  }
  return true;
}

std::string TakeInterruptedRunNote(const std::string& folder) {
  const std::string path = NotePath(folder);
  TRegularFile note;
  std::string text;
  if (note.Open(path) != TRegularFile::TOpenResult::orOpened || !ReadNote(note, text)) return {};
  // Should it not go (a folder made read-only), it is said again at the next start rather
  // than never.
  unlink(path.c_str());
  return text;
}
