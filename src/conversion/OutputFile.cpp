#include "conversion/OutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "conversion/OutputFormat.h"

namespace {

constexpr const char* TemporaryMark = ".part-";
constexpr int RandomLetters = 6;

std::string Quoted(const std::string& s) {
  return "\"" + s + "\"";
}

// Folder with its trailing "/" ("./" for a bare name) and the name in it.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"./", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The longest name the folder's file system takes; 255 when it does not say.
long NameLimit(const std::string& folder) {
  errno = 0;
  const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? limit : NAME_MAX;
}

// Cuts UTF-8 text to at most `bytes` bytes without splitting a character.
std::string CutUtf8(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string FolderError(const std::string& folder, int code) {
  std::string why;
  switch (code) {
    case EACCES:
    case EPERM:
      why = "writing there is not allowed";
      break;
    case EROFS:
      why = "it is on a read-only file system";
      break;
    case ENOSPC:
    case EDQUOT:
      why = "its disk is full";
      break;
    case ENOENT:
      why = "the folder does not exist";
      break;
    case ENOTDIR:
      why = "it is not a folder";
      break;
    default:
      return "cannot save into the folder " + Quoted(folder) + ": " + SystemErrorText(code);
  }
  return "cannot save into the folder " + Quoted(folder) + ": " + why + " (" +
         SystemErrorText(code) + ")";
}

std::string WriteError(const std::string& path, int code) {
  return "cannot save " + Quoted(path) + ": " + SystemErrorText(code);
}

constexpr std::string_view RandomLetterSet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string RandomLetterText(std::mt19937& random) {
  std::uniform_int_distribution<size_t> pick(0, RandomLetterSet.size() - 1);
  std::string text;
  for (int i = 0; i < RandomLetters; ++i) text += RandomLetterSet[pick(random)];
  return text;
}

}  // namespace

std::string ShortenedForMessage(const std::string& text) {
  constexpr size_t Shown = 100;
  if (text.size() <= Shown + 20) return text;
  return CutUtf8(text, Shown) + "…(" + std::to_string(text.size()) + " bytes)";
}

void CheckOutputTarget(const std::string& finalPath) {
  const auto [folder, name] = SplitPath(finalPath);
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  const long limit = NameLimit(folder);
  if (name.size() > static_cast<size_t>(limit))
    throw EOutputError("cannot save " + Quoted(ShortenedForMessage(name)) + " into the folder " +
                       Quoted(folder) + ": the name is " + std::to_string(name.size()) +
                       " bytes long, more than the " + std::to_string(limit) +
                       " its file system allows (" + SystemErrorText(ENAMETOOLONG) + ")");
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 && errno != ENOENT &&
      errno != ENOTDIR)
    throw EOutputError(FolderError(folder, errno));
}

namespace {

// Whether `name` is one TOutputFile makes: "." + the final name + ".part-" + six letters
// or digits, where the final name is an output's of any format, or was cut to fit the folder's
// limit
// (`limit` bytes, less up to 3 so as not to split a character).
bool IsTemporaryName(const std::string& name, size_t limit) {
  const size_t mark = std::strlen(TemporaryMark);
  if (name.size() < 2 + mark + RandomLetters || name[0] != '.') return false;
  const size_t letters = name.size() - RandomLetters;
  if (name.compare(letters - mark, mark, TemporaryMark) != 0) return false;
  for (size_t i = letters; i < name.size(); ++i)
    if (RandomLetterSet.find(name[i]) == std::string_view::npos) return false;
  const std::string finalName = name.substr(1, letters - mark - 1);
  return std::any_of(OutputFormats.begin(), OutputFormats.end(),
                     [&](TOutputFormat format) {
                       std::string extension = ".";
                       extension += FormatExtension(format);
                       return finalName.ends_with(extension);
                     }) ||
         name.size() + 3 >= limit;
}

}  // namespace

int RemoveStaleTemporaries(const std::string& folder) {
  const int folderHandle = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderHandle < 0) return 0;
  const size_t limit = static_cast<size_t>(NameLimit(folder));
  std::vector<std::string> candidates;
  if (const int listing = fcntl(folderHandle, F_DUPFD_CLOEXEC, 0); listing >= 0) {
    if (DIR* entries = fdopendir(listing)) {
      while (const dirent* entry = readdir(entries))
        if (IsTemporaryName(entry->d_name, limit)) candidates.emplace_back(entry->d_name);
      closedir(entries);
    } else {
      close(listing);
    }
  }
  int removed = 0;
  for (const std::string& name : candidates) {
    // Never through a link, never waiting for a FIFO.
    const int file = openat(folderHandle, name.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) continue;
    struct stat opened {};
    // The lock is released with the close, after the name is gone: a writer cannot come
    // to hold a file that is about to vanish (see LockAsOurs).
    if (fstat(file, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid() &&
        opened.st_nlink == 1 && flock(file, LOCK_EX | LOCK_NB) == 0) {
      struct stat named {};
      // The name still leads to the file that was locked.
      if (fstatat(folderHandle, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          named.st_dev == opened.st_dev && named.st_ino == opened.st_ino &&
          unlinkat(folderHandle, name.c_str(), 0) == 0)
        ++removed;
    }
    close(file);
  }
  close(folderHandle);
  return removed;
}

TOutputFile::TOutputFile(const std::string& finalPath) : FFinalPath(finalPath) {
  const auto [folder, name] = SplitPath(finalPath);
  FFolder = folder;
  FFolderHandle = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (FFolderHandle < 0) throw EOutputError(FolderError(folder, errno));

  // The temporary name must fit where the final one fits.
  const size_t limit = static_cast<size_t>(NameLimit(folder));
  const size_t fixed = 1 + std::strlen(TemporaryMark) + RandomLetters;
  const std::string shown = CutUtf8(name, limit > fixed ? limit - fixed : 0);
  std::mt19937 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100 && FFile < 0; ++attempt) {
    FTemporaryName = "." + shown + TemporaryMark + RandomLetterText(random);
    // O_EXCL with O_CREAT never opens what exists, a link included.
    FFile = openat(FFolderHandle, FTemporaryName.c_str(),
                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (FFile < 0 && errno != EEXIST) {
      const int code = errno;
      // The folder was opened and is still linked, so it is there: its file system makes
      // no files (/proc).
      struct stat folderInfo {};
      const bool there = fstat(FFolderHandle, &folderInfo) == 0 && folderInfo.st_nlink > 0;
      close(FFolderHandle);
      if (code == ENAMETOOLONG) throw EOutputError(WriteError(finalPath, code));
      if (code == ENOENT && there)
        throw EOutputError("cannot save into the folder " + Quoted(folder) +
                           ": it exists but cannot hold files (" + SystemErrorText(code) + ")");
      throw EOutputError(FolderError(folder, code));
    }
    if (FFile >= 0 && !LockAsOurs()) {
      // Another run's clean-up took it for a leftover in the moment before it was
      // locked; a new name is as good.
      close(FFile);
      FFile = -1;
    }
  }
  if (FFile < 0) {
    close(FFolderHandle);
    throw EOutputError(FolderError(folder, EEXIST));
  }
  FTemporaryPath = FFolder + FTemporaryName;
  FLockHandle = fcntl(FFile, F_DUPFD_CLOEXEC, 0);
  if (FLockHandle < 0) {
    const int code = errno;
    Discard();
    close(FFolderHandle);
    throw EOutputError(WriteError(finalPath, code));
  }
}

// The name is visible to others from the creation on, a moment before the lock is taken;
// a clean-up in another process may find the file unlocked then and remove it. So the
// lock is taken first and the name checked after: when the file still has its name once
// locked, no clean-up can take it any more (it removes only what it could lock itself),
// and when it lost it, the caller makes a new one. This needs no guess about how young a
// file must be to be spared. A file system without locks leaves the file unlocked, and
// the clean-up, unable to lock it either, leaves it alone.
bool TOutputFile::LockAsOurs() {
  int locked = 0;
  do {
    locked = flock(FFile, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  struct stat info {};
  if (fstat(FFile, &info) != 0) return false;
  FDevice = info.st_dev;
  FInode = info.st_ino;
  return StillOurs();
}

TOutputFile::~TOutputFile() {
  Discard();
  if (FFolderHandle >= 0) close(FFolderHandle);
}

std::string TOutputFile::AccessPath() const {
  struct stat info {};
  if (FFile >= 0 && stat("/proc/self/fd", &info) == 0 && S_ISDIR(info.st_mode))
    return "/proc/self/fd/" + std::to_string(FFile);
  return FTemporaryPath;
}

off_t TOutputFile::Size() const {
  struct stat info {};
  if (FFile < 0 || fstat(FFile, &info) != 0) return -1;
  return info.st_size;
}

bool TOutputFile::StillOurs() const {
  struct stat info {};
  return fstatat(FFolderHandle, FTemporaryName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         info.st_dev == FDevice && info.st_ino == FInode;
}

void TOutputFile::Discard() {
  if (!FDone) {
    // Only what is still our own file goes: whatever else came to the name stays.
    if (StillOurs()) unlinkat(FFolderHandle, FTemporaryName.c_str(), 0);
    FDone = true;
  }
  if (FFile >= 0) close(FFile);
  FFile = -1;
  if (FLockHandle >= 0) close(FLockHandle);
  FLockHandle = -1;
}

std::string TOutputFile::PlaceOf(const std::string& name, const std::string& fallback) const {
  // The folder may have been renamed or moved while the file was written: the open
  // folder knows where it is now, and that is where the file was published. While the
  // path given still leads to it, that path is kept, links in it and all.
  struct stat given {};
  struct stat open {};
  if (stat(SplitPath(fallback).first.c_str(), &given) == 0 && fstat(FFolderHandle, &open) == 0 &&
      given.st_dev == open.st_dev && given.st_ino == open.st_ino)
    return fallback;
  std::array<char, PATH_MAX> folder{};
  const std::string link = "/proc/self/fd/" + std::to_string(FFolderHandle);
  const ssize_t n = readlink(link.c_str(), folder.data(), folder.size());
  if (n <= 0 || static_cast<size_t>(n) >= folder.size() || folder[0] != '/') return fallback;
  std::string path(folder.data(), static_cast<size_t>(n));
  // A folder removed meanwhile has no place left to name.
  if (path.ends_with(" (deleted)")) return fallback;
  if (!path.ends_with('/')) path += '/';
  return path + name;
}

std::string TOutputFile::Publish(const TNextName& nextName) {
  if (FDone) throw EOutputError(WriteError(FFinalPath, ENOENT));
  // Delayed write errors of the file system show here, before anything is published.
  if (fsync(FFile) != 0 && errno != EINVAL) {
    const int code = errno;
    Discard();
    throw EOutputError(WriteError(FFinalPath, code));
  }
  const int file = std::exchange(FFile, -1);
  if (close(file) != 0 && errno != EINTR) {
    const int code = errno;
    Discard();
    throw EOutputError(WriteError(FFinalPath, code));
  }
  if (!StillOurs()) {
    FDone = true;
    throw EOutputError("cannot save " + Quoted(FFinalPath) + ": its temporary file " +
                       Quoted(FTemporaryPath) + " was removed or replaced meanwhile");
  }

  const auto [folder, finalName] = SplitPath(FFinalPath);
  const size_t dot = finalName.rfind('.');
  const std::string stem = dot == std::string::npos ? finalName : finalName.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : finalName.substr(dot);
  std::string target = FFinalPath;
  bool renameWorks = true;
  for (int attempt = 0;; ++attempt) {
    const std::string targetName = SplitPath(target).second;
    int result = -1;
    if (renameWorks) {
      result = renameat2(FFolderHandle, FTemporaryName.c_str(), FFolderHandle, targetName.c_str(),
                         RENAME_NOREPLACE);
      // File systems without the no-replace rename still make links, which never replace.
      if (result != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP))
        renameWorks = false;
    }
    if (!renameWorks) {
      result = linkat(FFolderHandle, FTemporaryName.c_str(), FFolderHandle, targetName.c_str(), 0);
      if (result == 0) unlinkat(FFolderHandle, FTemporaryName.c_str(), 0);
    }
    if (result == 0) {
      FDone = true;
      close(std::exchange(FLockHandle, -1));
      return PlaceOf(targetName, target);
    }
    if (errno != EEXIST || attempt == 1000000) {
      const int code = errno;
      Discard();
      throw EOutputError(WriteError(target, code));
    }
    target =
        nextName ? nextName(target) : folder + stem + "(" + std::to_string(attempt + 1) + ")" + ext;
  }
}
