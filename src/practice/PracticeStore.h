// What the user practises in each file, kept between runs: the current section, the saved
// loops and the markers, and what is known of the music (its beat and its key).
//
// A file is known by its content, not its name (its size and a hash of a few of its
// blocks), so a file renamed or moved keeps its practice; the last path it was seen at is
// kept as a hint only.
//
// Threads: one store is used on one thread at a time (the UI thread in the program).
// Several stores, in this process or others, may use one database at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Who a file is, by its content.
struct TFileIdentity {
  int64_t Size = 0;
  std::string Hash;  // of a few blocks of the file, in hexadecimal

  bool operator==(const TFileIdentity&) const = default;
};

// A loop saved by the user, with the tempo, pitch and fine tuning it was saved with.
struct TPracticeLoop {
  int64_t Id = 0;  // the store's; 0 for one not stored yet
  std::string Name;
  int32_t BeginMs = 0;
  int32_t EndMs = 0;
  int32_t TempoPercent = 0;
  int32_t PitchSemitones = 0;
  int32_t FineTuneCents = 0;

  bool operator==(const TPracticeLoop&) const = default;
};

struct TPracticeMarker {
  int64_t Id = 0;  // the store's; 0 for one not stored yet
  std::string Name;
  int32_t Ms = 0;

  bool operator==(const TPracticeMarker&) const = default;
};

// One file's practice. A file never seen has an empty section (0–0) and nothing else.
struct TFilePractice {
  int32_t SectionBeginMs = 0;
  int32_t SectionEndMs = 0;
  std::vector<TPracticeLoop> Loops;      // in the order they were saved
  std::vector<TPracticeMarker> Markers;  // by time
  double BeatsPerMinute = 0;             // typed, tapped or detected; 0: not known
  std::string MusicalKey;                // e.g. "A", "F#m"; empty: not known

  bool operator==(const TFilePractice&) const = default;
};

class TPracticeStore {
 public:
  // Opens the database at `path`, creating it and its folder when missing. A database that
  // is damaged, or was written by a newer version, is set aside under a new name (never
  // deleted) and a fresh one is made; SetAsideMessage then says so. When no database can be
  // made at all, the store keeps the practice of this run in memory and says why.
  explicit TPracticeStore(std::string path);
  ~TPracticeStore();
  TPracticeStore(const TPracticeStore&) = delete;
  TPracticeStore& operator=(const TPracticeStore&) = delete;

  // The database in the user's data folder ($XDG_DATA_HOME/lorvane/practice.sqlite).
  static std::string DefaultPath();

  // One sentence for the user when the database was set aside or could not be opened;
  // empty when all is well.
  const std::string& SetAsideMessage() const { return FSetAsideMessage; }

  // Who the file at `path` is; none when it cannot be read (or is not a regular file).
  static std::optional<TFileIdentity> Identify(const std::string& path);

  // The file's practice; a file never seen gets an empty one. `path` is remembered as the
  // last known place of a file the store holds; a file never seen is stored only once
  // something of its practice is saved. On a failure the practice is empty and LastError
  // says why.
  TFilePractice Load(const TFileIdentity& file, const std::string& path);

  // Each change is stored at once, whole or not at all; false (with LastError) when it
  // could not be (a full disk, a database another process holds too long): what was
  // stored before stays.
  bool SaveSection(const TFileIdentity& file, const std::string& path, int32_t beginMs,
                   int32_t endMs);
  // Stores a new loop (its Id is set once it is stored) or changes the stored one of that
  // Id; one deleted meanwhile (in another window) is stored anew under a new Id. Markers
  // alike. Deleting one that is not there (any more) is no failure.
  bool SaveLoop(const TFileIdentity& file, const std::string& path, TPracticeLoop& loop);
  bool DeleteLoop(const TFileIdentity& file, int64_t loopId);
  bool SaveMarker(const TFileIdentity& file, const std::string& path, TPracticeMarker& marker);
  bool DeleteMarker(const TFileIdentity& file, int64_t markerId);
  // A beat that is not a finite number of 0 or more is refused.
  bool SaveBeatsPerMinute(const TFileIdentity& file, const std::string& path, double bpm);
  bool SaveMusicalKey(const TFileIdentity& file, const std::string& path, const std::string& key);

  const std::string& LastError() const { return FLastError; }

 private:
  struct TData;

  // Runs `change` on the file's row in one write transaction and commits it; with `path`
  // the row is made when missing (and its place updated), without it a file not stored
  // gets row 0. False, with LastError, when any of it failed: nothing of it is stored.
  bool Change(const TFileIdentity& file, const std::string* path,
              const std::function<bool(int64_t fileRow)>& change);

  std::string FPath;
  std::string FSetAsideMessage;
  std::string FLastError;
  std::unique_ptr<TData> FData;
};
