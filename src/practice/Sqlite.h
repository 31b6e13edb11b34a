// Thin owners of SQLite's handles for the practice store: a connection, a prepared
// statement and a write transaction, each released by its destructor, with the error
// text of the connection kept beside every failure. A connection and its statements are
// used by one thread at a time (the thread of the store that owns them); a statement
// lives shorter than its connection, which does not move meanwhile.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TSqliteStatement;

class TSqliteDatabase {
 public:
  TSqliteDatabase() = default;
  // Opens (and with `create`, creates) the database at `path`; ":memory:" for one that
  // lives in memory only. Open() tells whether it worked, ErrorText() why not.
  TSqliteDatabase(const std::string& path, bool create);
  TSqliteDatabase(TSqliteDatabase&&) noexcept = default;
  TSqliteDatabase& operator=(TSqliteDatabase&&) noexcept = default;

  bool Open() const { return FHandle != nullptr; }
  sqlite3* Handle() const { return FHandle.get(); }
  // The result code and text of the last failure on this connection.
  int ErrorCode() const { return FErrorCode; }
  const std::string& ErrorText() const { return FErrorText; }
  // The system's error code behind that failure (errno), 0 when there was none.
  int SystemError() const { return FSystemError; }

  // Runs statements without results (or whose results are not wanted).
  bool Execute(const char* sql);
  // Prepares one statement; a statement that does not prepare has Ready() false.
  TSqliteStatement Prepare(std::string_view sql);
  // Takes the failure of the last call on the connection as its own.
  bool Fail();
  int64_t LastInsertId() const { return sqlite3_last_insert_rowid(FHandle.get()); }
  int Changes() const { return sqlite3_changes(FHandle.get()); }

 private:
  struct TClose {
    void operator()(sqlite3* handle) const { sqlite3_close_v2(handle); }
  };
  std::unique_ptr<sqlite3, TClose> FHandle;
  int FErrorCode = SQLITE_OK;
  int FSystemError = 0;
  std::string FErrorText;
};

class TSqliteStatement {
 public:
  TSqliteStatement() = default;
  TSqliteStatement(TSqliteDatabase& database, std::string_view sql);
  TSqliteStatement(TSqliteStatement&&) noexcept = default;
  TSqliteStatement& operator=(TSqliteStatement&&) noexcept = default;

  bool Ready() const { return FHandle != nullptr; }

  // Parameters by position, from 1. Texts and blobs are copied by SQLite.
  TSqliteStatement& Bind(int index, int64_t value);
  TSqliteStatement& Bind(int index, double value);
  TSqliteStatement& BindText(int index, std::string_view value);
  TSqliteStatement& BindBlob(int index, std::string_view value);

  // One step: true with a row to read (Row()) or at the end (Done()); false on a failure,
  // which is then the database's.
  bool Step();
  bool Row() const { return FLast == SQLITE_ROW; }
  bool Done() const { return FLast == SQLITE_DONE; }
  // Runs a statement without rows to its end.
  bool Run() { return Step() && Done(); }

  int64_t Integer(int column) const;
  double Real(int column) const;
  std::string Text(int column) const;

 private:
  struct TFinalize {
    void operator()(sqlite3_stmt* handle) const { sqlite3_finalize(handle); }
  };
  TSqliteDatabase* FDatabase = nullptr;
  std::unique_ptr<sqlite3_stmt, TFinalize> FHandle;
  int FLast = SQLITE_OK;
};

// A write transaction taken at once (BEGIN IMMEDIATE), so a writer waits for another
// process's writer through the busy timeout at its start instead of failing midway when
// it would turn from reader into writer. Rolled back unless committed.
class TSqliteTransaction {
 public:
  explicit TSqliteTransaction(TSqliteDatabase& database);
  ~TSqliteTransaction();
  TSqliteTransaction(const TSqliteTransaction&) = delete;
  TSqliteTransaction& operator=(const TSqliteTransaction&) = delete;

  bool Begun() const { return FBegun; }
  bool Commit();

 private:
  TSqliteDatabase& FDatabase;
  bool FBegun = false;
};
