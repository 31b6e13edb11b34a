#include "practice/PracticeStore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

#include "practice/Sqlite.h"
#include "util/RegularFile.h"

namespace fs = std::filesystem;

namespace {

// The layout of the tables this program writes. A database of a higher version was
// written by a newer program and is set aside, not read: its meaning is not known here.
constexpr int64_t SchemaVersion = 1;

constexpr const char* Schema = R"sql(
CREATE TABLE files(
  id INTEGER PRIMARY KEY,
  size INTEGER NOT NULL,
  hash TEXT NOT NULL,
  path BLOB NOT NULL DEFAULT x'',
  section_begin_ms INTEGER NOT NULL DEFAULT 0,
  section_end_ms INTEGER NOT NULL DEFAULT 0,
  bpm REAL NOT NULL DEFAULT 0,
  musical_key TEXT NOT NULL DEFAULT '',
  UNIQUE(size, hash));
CREATE TABLE loops(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  file_id INTEGER NOT NULL REFERENCES files(id),
  name TEXT NOT NULL,
  begin_ms INTEGER NOT NULL,
  end_ms INTEGER NOT NULL,
  tempo_percent INTEGER NOT NULL,
  pitch_semitones INTEGER NOT NULL,
  fine_tune_cents INTEGER NOT NULL);
CREATE INDEX loops_of_file ON loops(file_id, id);
CREATE TABLE markers(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  file_id INTEGER NOT NULL REFERENCES files(id),
  name TEXT NOT NULL,
  ms INTEGER NOT NULL);
CREATE INDEX markers_of_file ON markers(file_id, ms, id);
)sql";

// How long a change waits for another process's change to the same database (another
// window) before it gives up and says so.
constexpr int BusyTimeoutMs = 10000;

// A file is known by its size and these blocks: the first, the middle and the last. Tags
// are usually at either end and the music in the middle, so an edited tag or a re-encoded
// file makes another identity; reading three blocks keeps a 2 GB file as quick to know as
// a small one.
constexpr int64_t IdentityBlock = 64 * 1024;

// FNV-1a, 64 bits: small, well known and good enough to tell files of one size apart.
constexpr uint64_t FnvOffset = 0xcbf29ce484222325ULL;
constexpr uint64_t FnvPrime = 0x100000001b3ULL;

uint64_t Fnv1a(uint64_t hash, const char* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    hash ^= static_cast<unsigned char>(data[i]);
    hash *= FnvPrime;
  }
  return hash;
}

bool IsDamage(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// SQLite's words, with what a user can act on: the system's reason when a file could not
// be opened, and for a failed write the likely cause. (SQLite's unix layer keeps no errno
// of a failed write, and what errno holds by the time it is asked may be another call's.)
std::string ErrorOf(const TSqliteDatabase& db) {
  std::string text = db.ErrorText();
  if ((db.ErrorCode() & 0xff) == SQLITE_CANTOPEN && db.SystemError() != 0)
    text += " (" + SystemErrorText(db.SystemError()) + ")";
  else if (db.ErrorCode() == SQLITE_IOERR_WRITE)
    text += " (the disk may be full)";
  return text;
}

enum class TOpenState { Ready, Damaged, Newer, Failed };

// Readies an open connection: checks the file is a sound database of a version this
// program knows, then turns on the write-ahead log and makes the tables when missing.
// Nothing is written to a file found damaged or newer, so it is set aside as it was.
TOpenState Ready(TSqliteDatabase& db, std::string& why) {
  sqlite3_busy_timeout(db.Handle(), BusyTimeoutMs);
  // The last connection to close folds the log into the database and removes it: not
  // into a file that is about to be set aside as it is. Turned on again once it is ready.
  sqlite3_db_config(db.Handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  auto failed = [&]() {
    why = ErrorOf(db);
    return IsDamage(db.ErrorCode()) ? TOpenState::Damaged : TOpenState::Failed;
  };
  int64_t version = 0;
  {
    // The first read of the file: one that is no database at all fails here.
    TSqliteStatement read = db.Prepare("PRAGMA user_version");
    if (!read.Step()) return failed();
    version = read.Integer(0);
  }
  if (version > SchemaVersion) return TOpenState::Newer;
  if (sqlite3_db_readonly(db.Handle(), "main") == 1) {
    why = "it may only be read";
    return TOpenState::Failed;
  }
  {
    // Damage inside a sound header shows only when its pages are read. quick_check reads
    // them all once, at start: a few tens of milliseconds for a large store.
    TSqliteStatement check = db.Prepare("PRAGMA quick_check(1)");
    if (!check.Step()) return failed();
    if (!check.Row() || check.Text(0) != "ok") {
      why = check.Row() ? check.Text(0) : "the check gave no answer";
      return TOpenState::Damaged;
    }
  }
  // Two windows write one store at once: readers never wait for the writer under a
  // write-ahead log, and writers wait for each other through the busy timeout. In that
  // mode a change reaches the disk with the next checkpoint, and a crash or a lost power
  // never damages the file.
  if (!db.Execute("PRAGMA journal_mode=WAL") || !db.Execute("PRAGMA synchronous=NORMAL"))
    return failed();
  if (version == SchemaVersion) return TOpenState::Ready;
  TSqliteTransaction transaction(db);
  if (!transaction.Begun()) return failed();
  {
    // Another window may have made the tables since the version was read.
    TSqliteStatement read = db.Prepare("PRAGMA user_version");
    if (!read.Step()) return failed();
    version = read.Integer(0);
  }
  if (version > SchemaVersion) return TOpenState::Newer;
  if (version == 0) {
    TSqliteStatement count = db.Prepare("SELECT count(*) FROM sqlite_schema");
    if (!count.Step()) return failed();
    if (count.Integer(0) != 0) {
      why = "it holds tables of another program";
      return TOpenState::Damaged;
    }
    if (!db.Execute(Schema)) return failed();
    if (!db.Execute(("PRAGMA user_version=" + std::to_string(SchemaVersion)).c_str()))
      return failed();
  }
  if (!transaction.Commit()) return failed();
  return TOpenState::Ready;
}

// The name a database set aside gets: beside it, with why and when, e.g.
// "practice.sqlite.damaged-20261215-123456"; a second one in the same second gets "-2".
std::string AsideName(const std::string& path, const char* kind, int attempt) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string name = path + "." + kind + "-" + stamp;
  if (attempt > 1) {
    name += '-';
    name += std::to_string(attempt);
  }
  return name;
}

// Moves `from` to `to` unless something is there already; never replaces a file.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the exclusive rename: a new link fails on an existing name too.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  return unlink(from.c_str()) == 0 ? 0 : errno;
}

struct TFileId {
  dev_t Device = 0;
  ino_t Inode = 0;
  bool operator==(const TFileId&) const = default;
};

std::optional<TFileId> IdOf(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return TFileId{status.st_dev, status.st_ino};
}

}  // namespace

struct TPracticeStore::TData {
  TSqliteDatabase Db;

  // The row of the file, made when missing; its path becomes `path`. Inside a transaction.
  std::optional<int64_t> FileRow(const TFileIdentity& file, const std::string& path) {
    TSqliteStatement upsert = Db.Prepare(
        "INSERT INTO files(size, hash, path) VALUES(?1, ?2, ?3) "
        "ON CONFLICT(size, hash) DO UPDATE SET path = excluded.path RETURNING id");
    upsert.Bind(1, file.Size).BindText(2, file.Hash).BindBlob(3, path);
    if (!upsert.Step() || !upsert.Row()) return std::nullopt;
    const int64_t id = upsert.Integer(0);
    // RETURNING gives its row before the statement has run to its end.
    if (!upsert.Step()) return std::nullopt;
    return id;
  }

  // The row of a file already known; none when it is not (or on a failure: Db says).
  std::optional<int64_t> KnownRow(const TFileIdentity& file, bool& failed) {
    TSqliteStatement select = Db.Prepare("SELECT id FROM files WHERE size = ?1 AND hash = ?2");
    select.Bind(1, file.Size).BindText(2, file.Hash);
    failed = !select.Step();
    if (failed || !select.Row()) return std::nullopt;
    return select.Integer(0);
  }
};

TPracticeStore::TPracticeStore(std::string path)
    : FPath(std::move(path)), FData(std::make_unique<TData>()) {
  std::string why = "other windows kept setting it aside";
  std::error_code error;
  const fs::path folder = fs::path(FPath).parent_path();
  if (!folder.empty()) fs::create_directories(folder, error);
  // Another window may set the same damaged file aside meanwhile: then the name leads to
  // its fresh store, which is opened again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::optional<TFileId> before = IdOf(FPath);
    // A FIFO, a device or a folder at that name is no database: not opened at all.
    if (struct stat status{}; stat(FPath.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
      why = "it is not a regular file";
      break;
    }
    FData->Db = TSqliteDatabase(FPath, true);
    if (!FData->Db.Open()) {
      why = error ? "its folder could not be made: " + SystemErrorText(error.value())
                  : FData->Db.ErrorText();
      break;
    }
    const TOpenState state = Ready(FData->Db, why);
    if (state == TOpenState::Ready) {
      sqlite3_db_config(FData->Db.Handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
      return;
    }
    if (state == TOpenState::Failed) break;
    // Set aside: first let go of the file, so nothing of this connection reaches it.
    FData->Db = TSqliteDatabase();
    if (before && IdOf(FPath) != before) continue;
    const char* kind = state == TOpenState::Newer ? "newer" : "damaged";
    std::string aside;
    int renameError = EEXIST;
    for (int n = 1; n <= 100 && renameError == EEXIST; ++n) {
      aside = AsideName(FPath, kind, n);
      renameError = RenameNoReplace(FPath, aside);
    }
    if (renameError == ENOENT) continue;  // another window was quicker
    if (renameError != 0) {
      why = "it is " + std::string(state == TOpenState::Newer ? "of a newer version" : "damaged") +
            " and could not be moved aside: " + SystemErrorText(renameError);
      break;
    }
    // Its log and index go with it: a log left behind would be read into the fresh store.
    bool companionsMoved = true;
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
      const int companionError = RenameNoReplace(FPath + suffix, aside + suffix);
      if (companionError != 0 && companionError != ENOENT) {
        companionsMoved = false;
        why = "its log " + FPath + suffix +
              " could not be moved aside: " + SystemErrorText(companionError);
      }
    }
    if (!companionsMoved) break;
    FSetAsideMessage = "The practice store " + FPath +
                       (state == TOpenState::Newer ? " was written by a newer version of Lorvane"
                                                   : " was damaged") +
                       ", so it was kept as " + aside + " and a new one was started.";
  }
  // No database on disk this time: the practice of this run is kept in memory, by the same
  // code, and the user is told it will not be kept.
  FData->Db = TSqliteDatabase(":memory:", true);
  std::string memoryWhy;
  Ready(FData->Db, memoryWhy);
  FSetAsideMessage = (FSetAsideMessage.empty() ? "" : FSetAsideMessage + " ") +
                     "The practice store " + FPath + " could not be opened (" + why +
                     "), so loops, markers and sections are kept only until Lorvane closes.";
}

TPracticeStore::~TPracticeStore() = default;

std::string TPracticeStore::DefaultPath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string folder;
  if (data && data[0] == '/') {
    folder = data;
  } else {
    std::string home;
    if (const char* variable = std::getenv("HOME"); variable && variable[0] == '/') {
      home = variable;
    } else {
      // Started without HOME (a service, env -i): the account's own folder.
      std::array<char, 4096> buffer{};
      passwd entry{};
      passwd* found = nullptr;
      if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
          found->pw_dir)
        home = found->pw_dir;
    }
    folder = home + "/.local/share";
  }
  return folder + "/lorvane/practice.sqlite";
}

std::optional<TFileIdentity> TPracticeStore::Identify(const std::string& path) {
  // A FIFO or a device is refused unread; a regular file is read in three blocks at most,
  // whatever size it claims.
  TRegularFile file;
  if (file.Open(path) != TRegularFile::TOpenResult::orOpened) return std::nullopt;
  const int64_t size = file.Size();
  std::vector<std::pair<int64_t, int64_t>> blocks;  // offset, bytes
  if (size <= 3 * IdentityBlock)
    blocks.emplace_back(0, size);
  else
    blocks = {{0, IdentityBlock},
              {size / 2 - IdentityBlock / 2, IdentityBlock},
              {size - IdentityBlock, IdentityBlock}};
  std::vector<char> buffer(static_cast<size_t>(3 * IdentityBlock));
  uint64_t hash = FnvOffset;
  for (const auto& [offset, bytes] : blocks) {
    // A file that shrank meanwhile gives fewer bytes: its identity is what was there.
    const int64_t got = file.ReadAt(buffer.data(), bytes, offset);
    if (got < 0) return std::nullopt;
    hash = Fnv1a(hash, buffer.data(), static_cast<size_t>(got));
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return TFileIdentity{size, hex};
}

TFilePractice TPracticeStore::Load(const TFileIdentity& file, const std::string& path) {
  FLastError.clear();
  TFilePractice practice;
  auto fail = [&]() {
    FLastError = "The practice could not be read from " + FPath + ": " + ErrorOf(FData->Db);
    return TFilePractice{};
  };
  TSqliteDatabase& db = FData->Db;
  // One read transaction: the file, its loops and its markers as one change left them.
  if (!db.Execute("BEGIN")) return fail();
  struct TEnd {
    TSqliteDatabase& Db;
    ~TEnd() {
      if (!sqlite3_get_autocommit(Db.Handle()))
        sqlite3_exec(Db.Handle(), "COMMIT", nullptr, nullptr, nullptr);
    }
  } end{db};
  TSqliteStatement row = db.Prepare(
      "SELECT id, path, section_begin_ms, section_end_ms, bpm, musical_key FROM files "
      "WHERE size = ?1 AND hash = ?2");
  row.Bind(1, file.Size).BindText(2, file.Hash);
  if (!row.Step()) return fail();
  // A file never seen: nothing is stored for it until the user changes something.
  if (!row.Row()) return practice;
  const int64_t id = row.Integer(0);
  const bool moved = row.Text(1) != path;
  practice.SectionBeginMs = static_cast<int32_t>(row.Integer(2));
  practice.SectionEndMs = static_cast<int32_t>(row.Integer(3));
  practice.BeatsPerMinute = row.Real(4);
  practice.MusicalKey = row.Text(5);

  TSqliteStatement loops = db.Prepare(
      "SELECT id, name, begin_ms, end_ms, tempo_percent, pitch_semitones, fine_tune_cents "
      "FROM loops WHERE file_id = ?1 ORDER BY id");
  loops.Bind(1, id);
  while (loops.Step() && loops.Row())
    practice.Loops.push_back(
        {loops.Integer(0), loops.Text(1), static_cast<int32_t>(loops.Integer(2)),
         static_cast<int32_t>(loops.Integer(3)), static_cast<int32_t>(loops.Integer(4)),
         static_cast<int32_t>(loops.Integer(5)), static_cast<int32_t>(loops.Integer(6))});
  if (!loops.Done()) return fail();
  TSqliteStatement markers =
      db.Prepare("SELECT id, name, ms FROM markers WHERE file_id = ?1 ORDER BY ms, id");
  markers.Bind(1, id);
  while (markers.Step() && markers.Row())
    practice.Markers.push_back(
        {markers.Integer(0), markers.Text(1), static_cast<int32_t>(markers.Integer(2))});
  if (!markers.Done()) return fail();
  row = TSqliteStatement();
  loops = TSqliteStatement();
  markers = TSqliteStatement();
  db.Execute("COMMIT");

  if (moved && !path.empty()) {
    // The place is a hint only: a hint that cannot be written (a full disk) costs nothing.
    TSqliteTransaction transaction(db);
    TSqliteStatement update = db.Prepare("UPDATE files SET path = ?1 WHERE id = ?2");
    update.BindBlob(1, path).Bind(2, id);
    if (transaction.Begun() && update.Run()) {
      update = TSqliteStatement();
      transaction.Commit();
    }
  }
  return practice;
}

bool TPracticeStore::Change(const TFileIdentity& file, const std::string* path,
                            const std::function<bool(int64_t fileRow)>& change) {
  FLastError.clear();
  TSqliteDatabase& db = FData->Db;
  bool done = false;
  {
    TSqliteTransaction transaction(db);
    if (transaction.Begun()) {
      std::optional<int64_t> row;
      bool failed = false;
      if (path)
        row = FData->FileRow(file, *path);
      else
        row = FData->KnownRow(file, failed);
      if (path ? row.has_value() : !failed) done = change(row.value_or(0)) && transaction.Commit();
    }
  }
  if (!done) FLastError = "The practice could not be stored in " + FPath + ": " + ErrorOf(db);
  return done;
}

bool TPracticeStore::SaveSection(const TFileIdentity& file, const std::string& path,
                                 int32_t beginMs, int32_t endMs) {
  return Change(file, &path, [&](int64_t row) {
    return FData->Db
        .Prepare("UPDATE files SET section_begin_ms = ?1, section_end_ms = ?2 WHERE id = ?3")
        .Bind(1, int64_t{beginMs})
        .Bind(2, int64_t{endMs})
        .Bind(3, row)
        .Run();
  });
}

bool TPracticeStore::SaveLoop(const TFileIdentity& file, const std::string& path,
                              TPracticeLoop& loop) {
  int64_t id = loop.Id;
  const bool saved = Change(file, &path, [&](int64_t row) {
    TSqliteDatabase& db = FData->Db;
    if (id != 0) {
      TSqliteStatement update = db.Prepare(
          "UPDATE loops SET name = ?1, begin_ms = ?2, end_ms = ?3, tempo_percent = ?4, "
          "pitch_semitones = ?5, fine_tune_cents = ?6 WHERE id = ?7 AND file_id = ?8");
      update.BindText(1, loop.Name)
          .Bind(2, int64_t{loop.BeginMs})
          .Bind(3, int64_t{loop.EndMs})
          .Bind(4, int64_t{loop.TempoPercent})
          .Bind(5, int64_t{loop.PitchSemitones})
          .Bind(6, int64_t{loop.FineTuneCents})
          .Bind(7, id)
          .Bind(8, row);
      if (!update.Run()) return false;
      if (db.Changes() == 1) return true;
      // Deleted meanwhile in another window: what the user asked for here is stored anew.
    }
    TSqliteStatement insert = db.Prepare(
        "INSERT INTO loops(file_id, name, begin_ms, end_ms, tempo_percent, pitch_semitones, "
        "fine_tune_cents) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    insert.Bind(1, row)
        .BindText(2, loop.Name)
        .Bind(3, int64_t{loop.BeginMs})
        .Bind(4, int64_t{loop.EndMs})
        .Bind(5, int64_t{loop.TempoPercent})
        .Bind(6, int64_t{loop.PitchSemitones})
        .Bind(7, int64_t{loop.FineTuneCents});
    if (!insert.Run()) return false;
    id = db.LastInsertId();
    return true;
  });
  // The loop learns its Id only once it is stored for good.
  if (saved) loop.Id = id;
  return saved;
}

bool TPracticeStore::DeleteLoop(const TFileIdentity& file, int64_t loopId) {
  return Change(file, nullptr, [&](int64_t row) {
    return FData->Db.Prepare("DELETE FROM loops WHERE id = ?1 AND file_id = ?2")
        .Bind(1, loopId)
        .Bind(2, row)
        .Run();
  });
}

bool TPracticeStore::SaveMarker(const TFileIdentity& file, const std::string& path,
                                TPracticeMarker& marker) {
  int64_t id = marker.Id;
  const bool saved = Change(file, &path, [&](int64_t row) {
    TSqliteDatabase& db = FData->Db;
    if (id != 0) {
      TSqliteStatement update =
          db.Prepare("UPDATE markers SET name = ?1, ms = ?2 WHERE id = ?3 AND file_id = ?4");
      update.BindText(1, marker.Name).Bind(2, int64_t{marker.Ms}).Bind(3, id).Bind(4, row);
      if (!update.Run()) return false;
      if (db.Changes() == 1) return true;
    }
    TSqliteStatement insert =
        db.Prepare("INSERT INTO markers(file_id, name, ms) VALUES(?1, ?2, ?3)");
    insert.Bind(1, row).BindText(2, marker.Name).Bind(3, int64_t{marker.Ms});
    if (!insert.Run()) return false;
    id = db.LastInsertId();
    return true;
  });
  if (saved) marker.Id = id;
  return saved;
}

bool TPracticeStore::DeleteMarker(const TFileIdentity& file, int64_t markerId) {
  return Change(file, nullptr, [&](int64_t row) {
    return FData->Db.Prepare("DELETE FROM markers WHERE id = ?1 AND file_id = ?2")
        .Bind(1, markerId)
        .Bind(2, row)
        .Run();
  });
}

bool TPracticeStore::SaveBeatsPerMinute(const TFileIdentity& file, const std::string& path,
                                        double bpm) {
  if (!std::isfinite(bpm) || bpm < 0) {
    FLastError = "Not a tempo: " + std::to_string(bpm);
    return false;
  }
  return Change(file, &path, [&](int64_t row) {
    return FData->Db.Prepare("UPDATE files SET bpm = ?1 WHERE id = ?2")
        .Bind(1, bpm)
        .Bind(2, row)
        .Run();
  });
}

bool TPracticeStore::SaveMusicalKey(const TFileIdentity& file, const std::string& path,
                                    const std::string& key) {
  return Change(file, &path, [&](int64_t row) {
    return FData->Db.Prepare("UPDATE files SET musical_key = ?1 WHERE id = ?2")
        .BindText(1, key)
        .Bind(2, row)
        .Run();
  });
}
