// An INI file held wholly in memory: read once, changed in memory, written back as a
// whole. Section and key names compare without regard to (ASCII) case; sections and keys
// keep the order in which they were first written. Values are stored as they are, without
// quotes or escapes, so the file reads the same in any text editor; they are bytes, so a
// path that is no valid UTF-8 is written back exactly as it was read. Lookups are by hash,
// so reading and writing a file of many entries takes time in proportion to their number.
// Not thread-safe: one thread at a time (the UI thread in the program).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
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

  enum class TLoadResult {
    lrRead,        // the file was read
    lrMissing,     // there is no file: an empty store
    lrUnreadable,  // there is something that cannot be read: an empty store, see LoadError
  };

  // A settings file is a few kilobytes; anything past this is not one, and reading it
  // whole would only fill memory.
  static constexpr int64_t MaxFileSize = 16 << 20;

  // An empty store bound to `fileName`; nothing is read until Load.
  explicit TIniFile(std::string fileName);

  const std::string& FileName() const { return FFileName; }

  // Replaces the store with the file's content. Only a regular file of at most
  // MaxFileSize bytes is read; a FIFO, a device, a folder, a larger or an unreadable file
  // gives an empty store, as a missing one does, and LoadError says why. When
  // `onlySection` is given, the other sections are passed over unstored.
  TLoadResult Load(const std::string& onlySection = {});
  // Why the last Load found the file unreadable ("not a regular file", "Permission
  // denied"...); empty after a load that read the file or found none.
  const std::string& LoadError() const { return FLoadError; }
  // Replaces the store with the content of `text` in the file format; see Load for
  // `onlySection`.
  void SetText(const std::string& text, const std::string& onlySection = {});
  // The whole store in the file format, CR LF line ends.
  std::string Text() const;

  // Writes the store to the file, making missing folders first. The new content goes to a
  // temporary file beside the old one, which replaces it only when every write and the
  // flush to the disk succeeded, so a failure at any point leaves the former file as it
  // was. Something that is not a regular file at the name is never replaced. False on
  // failure, with the reason in `error` when given.
  bool UpdateFile(std::string* error = nullptr) const;

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  // The value, or nothing when the key is missing.
  std::optional<std::string> ReadString(const std::string& section, const std::string& key) const;
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void DeleteKey(const std::string& section, const std::string& key);
  // Deletes every key of `section` whose name, lowered, is in `loweredKeys`, in one pass.
  void DeleteKeys(const std::string& section, const std::unordered_set<std::string>& loweredKeys);

  const std::vector<TSection>& Sections() const { return FSections; }

 private:
  using TIndex = std::unordered_map<std::string, size_t>;  // lowered name -> position
  // A section's keys by the hash of their lowered name -> position; a hash names the
  // entries to compare, so the index keeps no copy of the names (a stored list has tens of
  // thousands of them).
  using TKeyIndex = std::unordered_multimap<size_t, size_t>;
  // The position of `key` in `section`'s entries, if it is there.
  static std::optional<size_t> FindKey(const TKeyIndex& keys, const TSection& section,
                                       const std::string& key);

  TSection* FindSection(const std::string& section, TKeyIndex** keys = nullptr);
  const TSection* FindSection(const std::string& section, const TKeyIndex** keys = nullptr) const;
  TSection& AddSection(const std::string& section, TKeyIndex** keys);
  void Clear();
  void Reindex(size_t section);

  std::string FFileName;
  std::vector<TSection> FSections;
  std::vector<TKeyIndex> FKeyIndex;  // one per section, same order
  TIndex FSectionIndex;
  std::string FLoadError;
};

// ASCII comparison without regard to case.
bool SameText(const std::string& a, const std::string& b);
// `text` with its ASCII letters lowered.
std::string LowerText(std::string text);
