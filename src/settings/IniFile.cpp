#include "settings/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

#include "util/RegularFile.h"

namespace {

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

std::string_view Trim(std::string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool HasLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string LowerText(std::string text) {
  for (char& c : text) c = Lower(c);
  return text;
}

namespace {

size_t KeyHash(const std::string& key) {
  return std::hash<std::string>{}(LowerText(key));
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)) {}

std::optional<size_t> TIniFile::FindKey(const TKeyIndex& keys, const TSection& section,
                                        const std::string& key) {
  const auto [first, last] = keys.equal_range(KeyHash(key));
  for (auto it = first; it != last; ++it)
    if (SameText(section.Entries[it->second].Key, key)) return it->second;
  return std::nullopt;
}

void TIniFile::Clear() {
  FSections.clear();
  FKeyIndex.clear();
  FSectionIndex.clear();
}

TIniFile::TLoadResult TIniFile::Load(const std::string& onlySection) {
  Clear();
  FLoadError.clear();
  TRegularFile file;
  const TRegularFile::TOpenResult opened = file.Open(FFileName);
  if (opened == TRegularFile::TOpenResult::orMissing) return TLoadResult::lrMissing;
  std::string content;
  if (opened != TRegularFile::TOpenResult::orOpened || !file.ReadAll(content, MaxFileSize)) {
    FLoadError = file.ErrorText();
    return TLoadResult::lrUnreadable;
  }
  SetText(content, onlySection);
  return TLoadResult::lrRead;
}

void TIniFile::SetText(const std::string& text, const std::string& onlySection) {
  Clear();
  TSection* current = nullptr;
  TKeyIndex* keys = nullptr;
  bool skipping = false;  // inside a section that is passed over
  // Editors that save UTF-8 may put a byte order mark first; it is no part of the first
  // line, which would otherwise not be read as a section header.
  size_t pos = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (pos < text.size()) {
    // A line ends at CR LF, a lone LF or a lone CR, whichever editor wrote the file.
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = Trim(std::string_view(text).substr(pos, end - pos));
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;

    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      const std::string name(Trim(line.substr(1, line.size() - 2)));
      skipping = !onlySection.empty() && !SameText(name, onlySection);
      if (skipping) continue;
      current = FindSection(name, &keys);
      if (!current) current = &AddSection(name, &keys);
      continue;
    }
    if (!current || skipping) continue;  // lines before the first section belong to none
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;  // not an entry
    std::string key(Trim(line.substr(0, equals)));
    // The first of two equal keys is the one read; keep it.
    if (FindKey(*keys, *current, key)) continue;
    keys->emplace(KeyHash(key), current->Entries.size());
    current->Entries.push_back(TEntry{std::move(key), std::string(Trim(line.substr(equals + 1)))});
  }
}

std::string TIniFile::Text() const {
  std::string text;
  for (const TSection& section : FSections) {
    if (HasLineBreak(section.Name)) continue;
    text += "[" + section.Name + "]\r\n";
    for (const TEntry& entry : section.Entries) {
      // Values are written unescaped, so a line break inside one would end the entry
      // early and turn the rest into lines of their own: a stray entry, or a "[...]"
      // that opens a section and takes over every entry after it. Such an entry is left
      // out; it reads back as missing, which every reader handles.
      if (HasLineBreak(entry.Key) || HasLineBreak(entry.Value)) continue;
      text += entry.Key;
      text += '=';
      text += entry.Value;
      text += "\r\n";
    }
    text += "\r\n";
  }
  return text;
}

namespace {

// Writes all of `text` to `fd`; false with errno set on failure.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool TIniFile::UpdateFile(std::string* error) const {
  const auto fail = [&](const std::string& reason) {
    if (error) *error = reason;
    return false;
  };
  namespace fs = std::filesystem;
  std::error_code code;
  fs::path target(FFileName);
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), code);
  if (code) return fail(code.message());
  // A link at the name stays a link (a user may keep the file elsewhere on purpose): the
  // file it points to is the one replaced.
  if (fs::is_symlink(target, code)) {
    const fs::path resolved = fs::weakly_canonical(target, code);
    if (code) return fail(code.message());
    target = resolved;
  }
  // A FIFO or a device at the name is the user's, not a settings file: it is neither
  // written into nor replaced.
  struct stat status {};
  const bool exists = stat(target.c_str(), &status) == 0;
  if (exists && !S_ISREG(status.st_mode)) return fail("not a regular file");

  // The new content goes to a hidden file beside the old one and replaces it only when
  // every write, the flush to the disk and the close succeeded: a full disk or a crash
  // never leaves a truncated settings file.
  std::string temporary =
      (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return fail(SystemErrorText(errno));
  const auto abandon = [&](int reason) {
    unlink(temporary.c_str());
    return fail(SystemErrorText(reason));
  };
  // The file keeps the permissions it had; a new one is the user's alone.
  if (exists && fchmod(fd, status.st_mode & 07777) != 0) {
    const int reason = errno;
    close(fd);
    return abandon(reason);
  }
  if (!WriteAll(fd, Text()) || fsync(fd) != 0) {
    const int reason = errno;
    close(fd);
    return abandon(reason);
  }
  if (close(fd) != 0) return abandon(errno);
  if (rename(temporary.c_str(), target.c_str()) != 0) return abandon(errno);
  return true;
}

TIniFile::TSection* TIniFile::FindSection(const std::string& section, TKeyIndex** keys) {
  const auto found = FSectionIndex.find(LowerText(section));
  if (found == FSectionIndex.end()) return nullptr;
  if (keys) *keys = &FKeyIndex[found->second];
  return &FSections[found->second];
}

const TIniFile::TSection* TIniFile::FindSection(const std::string& section,
                                                const TKeyIndex** keys) const {
  const auto found = FSectionIndex.find(LowerText(section));
  if (found == FSectionIndex.end()) return nullptr;
  if (keys) *keys = &FKeyIndex[found->second];
  return &FSections[found->second];
}

TIniFile::TSection& TIniFile::AddSection(const std::string& section, TKeyIndex** keys) {
  FSectionIndex.emplace(LowerText(section), FSections.size());
  FSections.push_back(TSection{section, {}});
  FKeyIndex.emplace_back();
  *keys = &FKeyIndex.back();
  return FSections.back();
}

void TIniFile::Reindex(size_t section) {
  TKeyIndex& keys = FKeyIndex[section];
  keys.clear();
  const std::vector<TEntry>& entries = FSections[section].Entries;
  for (size_t i = 0; i < entries.size(); ++i) keys.emplace(KeyHash(entries[i].Key), i);
}

bool TIniFile::SectionExists(const std::string& section) const {
  return FindSection(section) != nullptr;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
  return ReadString(section, key).has_value();
}

std::optional<std::string> TIniFile::ReadString(const std::string& section,
                                                const std::string& key) const {
  const TKeyIndex* keys = nullptr;
  const TSection* s = FindSection(section, &keys);
  if (!s) return std::nullopt;
  const std::optional<size_t> found = FindKey(*keys, *s, key);
  if (!found) return std::nullopt;
  return s->Entries[*found].Value;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  TKeyIndex* keys = nullptr;
  TSection* s = FindSection(section, &keys);
  if (!s) s = &AddSection(section, &keys);
  if (const std::optional<size_t> found = FindKey(*keys, *s, key)) {
    s->Entries[*found].Value = value;
    return;
  }
  keys->emplace(KeyHash(key), s->Entries.size());
  s->Entries.push_back(TEntry{key, value});
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
  DeleteKeys(section, {LowerText(key)});
}

void TIniFile::DeleteKeys(const std::string& section,
                          const std::unordered_set<std::string>& loweredKeys) {
  TSection* s = FindSection(section);
  if (!s || loweredKeys.empty()) return;
  const size_t before = s->Entries.size();
  std::erase_if(s->Entries,
                [&](const TEntry& e) { return loweredKeys.contains(LowerText(e.Key)); });
  if (s->Entries.size() != before) Reindex(static_cast<size_t>(s - FSections.data()));
}
