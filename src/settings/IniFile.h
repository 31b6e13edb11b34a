// An INI file held wholly in memory: read once, changed in memory, written back as a
// whole. Section and key names compare without regard to (ASCII) case; sections and keys
// keep the order in which they were first written. Values are stored as they are, without
// quotes or escapes, so the file reads the same in any text editor. Not thread-safe: one
// thread at a time (the UI thread in the program).
#pragma once

#include <optional>
#include <string>
#include <vector>

class TIniFile {
 public:
  struct TEntry {
    std::string Key;
    std::string Value;
  };
  struct TSection {
    std::string Name;
    std::vector<TEntry> Entries;
  };

  // An empty store bound to `fileName`; nothing is read until Load.
  explicit TIniFile(std::string fileName);

  const std::string& FileName() const { return FFileName; }

  // Replaces the store with the file's content; a missing or unreadable file gives an
  // empty store.
  void Load();
  // Replaces the store with the content of `text` in the file format.
  void SetText(const std::string& text);
  // The whole store in the file format, CR LF line ends.
  std::string Text() const;

  // Writes the store to the file, making missing folders first. The new content goes to a
  // temporary file beside the old one, which then replaces it, so a failure at any point
  // leaves the former file as it was. False on failure.
  bool UpdateFile() const;

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  // The value, or nothing when the key is missing.
  std::optional<std::string> ReadString(const std::string& section, const std::string& key) const;
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void DeleteKey(const std::string& section, const std::string& key);

  const std::vector<TSection>& Sections() const { return FSections; }

 private:
  TSection* FindSection(const std::string& section);
  const TSection* FindSection(const std::string& section) const;

  std::string FFileName;
  std::vector<TSection> FSections;
};

// ASCII comparison without regard to case.
bool SameText(const std::string& a, const std::string& b);
