#include "settings/IniFile.h"

#include <QByteArray>
#include <QSaveFile>
#include <QString>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace {

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

std::string Trim(const std::string& text) {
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

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)) {}

void TIniFile::Load() {
  std::ifstream in(FFileName, std::ios::binary);
  if (!in) {
    FSections.clear();
    return;
  }
  std::ostringstream content;
  content << in.rdbuf();
  SetText(content.str());
}

void TIniFile::SetText(const std::string& text) {
  FSections.clear();
  TSection* current = nullptr;
  // Editors that save UTF-8 may put a byte order mark first; it is no part of the first
  // line, which would otherwise not be read as a section header.
  size_t pos = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (pos < text.size()) {
    // A line ends at CR LF, a lone LF or a lone CR, whichever editor wrote the file.
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(text.substr(pos, end - pos));
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;

    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      const std::string name = Trim(line.substr(1, line.size() - 2));
      current = FindSection(name);
      if (!current) {
        FSections.push_back(TSection{name, {}});
        current = &FSections.back();
      }
      continue;
    }
    if (!current) continue;  // lines before the first section belong to no section
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;  // not an entry
    const std::string key = Trim(line.substr(0, equals));
    const std::string value = Trim(line.substr(equals + 1));
    // The first of two equal keys is the one read; keep it.
    const bool known = std::any_of(current->Entries.begin(), current->Entries.end(),
                                   [&](const TEntry& e) { return SameText(e.Key, key); });
    if (!known) current->Entries.push_back(TEntry{key, value});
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
      text += entry.Key + "=" + entry.Value + "\r\n";
    }
    text += "\r\n";
  }
  return text;
}

bool TIniFile::UpdateFile() const {
  const std::filesystem::path path(FFileName);
  std::error_code error;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
  if (error) return false;

  // QSaveFile writes beside the target, syncs and renames over it only when everything
  // went well: a full disk or a crash never leaves a truncated settings file.
  QSaveFile file(QString::fromStdString(FFileName));
  if (!file.open(QIODevice::WriteOnly)) return false;
  const std::string text = Text();
  if (file.write(text.data(), static_cast<qint64>(text.size())) !=
      static_cast<qint64>(text.size())) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

TIniFile::TSection* TIniFile::FindSection(const std::string& section) {
  for (TSection& s : FSections)
    if (SameText(s.Name, section)) return &s;
  return nullptr;
}

const TIniFile::TSection* TIniFile::FindSection(const std::string& section) const {
  for (const TSection& s : FSections)
    if (SameText(s.Name, section)) return &s;
  return nullptr;
}

bool TIniFile::SectionExists(const std::string& section) const {
  return FindSection(section) != nullptr;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
  return ReadString(section, key).has_value();
}

std::optional<std::string> TIniFile::ReadString(const std::string& section,
                                                const std::string& key) const {
  const TSection* s = FindSection(section);
  if (!s) return std::nullopt;
  for (const TEntry& entry : s->Entries)
    if (SameText(entry.Key, key)) return entry.Value;
  return std::nullopt;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  TSection* s = FindSection(section);
  if (!s) {
    FSections.push_back(TSection{section, {}});
    s = &FSections.back();
  }
  for (TEntry& entry : s->Entries) {
    if (SameText(entry.Key, key)) {
      entry.Value = value;
      return;
    }
  }
  s->Entries.push_back(TEntry{key, value});
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
  TSection* s = FindSection(section);
  if (!s) return;
  std::erase_if(s->Entries, [&](const TEntry& e) { return SameText(e.Key, key); });
}
