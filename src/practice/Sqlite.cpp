#include "practice/Sqlite.h"

#include "util/RegularFile.h"

TSqliteDatabase::TSqliteDatabase(const std::string& path, bool create) {
  sqlite3* handle = nullptr;
  // Each connection is used by one thread at a time: no mutex of SQLite's own is needed.
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
  const int code = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
  // A handle comes back even when the opening failed, to tell why.
  FHandle.reset(handle);
  if (code != SQLITE_OK) {
    FErrorCode = code;
    FErrorText = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(code);
    if (const int error = handle ? sqlite3_system_errno(handle) : 0; error != 0)
      FErrorText += " (" + SystemErrorText(error) + ")";
    FHandle.reset();
    return;
  }
  // Codes such as SQLITE_IOERR_WRITE instead of their family alone.
  sqlite3_extended_result_codes(handle, 1);
}

bool TSqliteDatabase::Fail() {
  FErrorCode = sqlite3_extended_errcode(FHandle.get());
  FErrorText = sqlite3_errmsg(FHandle.get());
  // Now: a rollback after it makes calls of its own.
  FSystemError = sqlite3_system_errno(FHandle.get());
  return false;
}

bool TSqliteDatabase::Execute(const char* sql) {
  if (!FHandle) return false;
  char* message = nullptr;
  const int code = sqlite3_exec(FHandle.get(), sql, nullptr, nullptr, &message);
  if (code == SQLITE_OK) return true;
  FErrorCode = sqlite3_extended_errcode(FHandle.get());
  FErrorText = message ? message : sqlite3_errstr(code);
  FSystemError = sqlite3_system_errno(FHandle.get());
  sqlite3_free(message);
  return false;
}

TSqliteStatement TSqliteDatabase::Prepare(std::string_view sql) {
  return TSqliteStatement(*this, sql);
}

TSqliteStatement::TSqliteStatement(TSqliteDatabase& database, std::string_view sql)
    : FDatabase(&database) {
  sqlite3_stmt* handle = nullptr;
  if (!database.Handle()) return;
  if (sqlite3_prepare_v2(database.Handle(), sql.data(), static_cast<int>(sql.size()), &handle,
                         nullptr) != SQLITE_OK) {
    sqlite3_finalize(handle);
    database.Fail();
    return;
  }
  FHandle.reset(handle);
}

TSqliteStatement& TSqliteStatement::Bind(int index, int64_t value) {
  if (FHandle) sqlite3_bind_int64(FHandle.get(), index, value);
  return *this;
}

TSqliteStatement& TSqliteStatement::Bind(int index, double value) {
  if (FHandle) sqlite3_bind_double(FHandle.get(), index, value);
  return *this;
}

TSqliteStatement& TSqliteStatement::BindText(int index, std::string_view value) {
  if (FHandle)
    sqlite3_bind_text64(FHandle.get(), index, value.data(), value.size(), SQLITE_TRANSIENT,
                        SQLITE_UTF8);
  return *this;
}

TSqliteStatement& TSqliteStatement::BindBlob(int index, std::string_view value) {
  // A zero-length blob, not NULL, for an empty value.
  if (FHandle)
    sqlite3_bind_blob64(FHandle.get(), index, value.empty() ? "" : value.data(), value.size(),
                        SQLITE_TRANSIENT);
  return *this;
}

bool TSqliteStatement::Step() {
  if (!FHandle) return false;
  FLast = sqlite3_step(FHandle.get());
  if (FLast == SQLITE_ROW || FLast == SQLITE_DONE) return true;
  return FDatabase->Fail();
}

int64_t TSqliteStatement::Integer(int column) const {
  return sqlite3_column_int64(FHandle.get(), column);
}

double TSqliteStatement::Real(int column) const {
  return sqlite3_column_double(FHandle.get(), column);
}

std::string TSqliteStatement::Text(int column) const {
  // Blob or text alike: the bytes as stored.
  const void* bytes = sqlite3_column_blob(FHandle.get(), column);
  const int size = sqlite3_column_bytes(FHandle.get(), column);
  return bytes ? std::string(static_cast<const char*>(bytes), static_cast<size_t>(size))
               : std::string();
}

TSqliteTransaction::TSqliteTransaction(TSqliteDatabase& database) : FDatabase(database) {
  FBegun = FDatabase.Execute("BEGIN IMMEDIATE");
}

TSqliteTransaction::~TSqliteTransaction() {
  // A failed statement or commit may have ended the transaction already; then there is
  // nothing to roll back, and the connection's error (the one that counts) is kept.
  if (FBegun && !sqlite3_get_autocommit(FDatabase.Handle()))
    sqlite3_exec(FDatabase.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

bool TSqliteTransaction::Commit() {
  if (!FBegun) return false;
  if (!FDatabase.Execute("COMMIT")) return false;
  FBegun = false;
  return true;
}
