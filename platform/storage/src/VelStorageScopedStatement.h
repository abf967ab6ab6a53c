// One use of a prepared statement: it binds the parameters, steps, and when
// it goes out of scope resets the statement and clears its bindings, so
// that the next use starts clean and no transaction is held by a statement
// left half-read, whichever way the caller leaves.
//
// Each bind answers its SQLite result code; the first bind that fails is
// also kept, and Step answers it without running the statement, so that a
// statement never runs with a parameter left unbound (a NULL in place of
// bytes too large to bind) even when the caller checks only the step.
#ifndef VelStorageScopedStatement_h
#define VelStorageScopedStatement_h

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class VelStorageScopedStatement {
 public:
  explicit VelStorageScopedStatement(sqlite3_stmt* statement) : _statement(statement) {}
  ~VelStorageScopedStatement() {
    sqlite3_reset(_statement);
    sqlite3_clear_bindings(_statement);
  }
  VelStorageScopedStatement(const VelStorageScopedStatement&) = delete;
  VelStorageScopedStatement& operator=(const VelStorageScopedStatement&) = delete;

  // Parameter `index` (from 1). The text and bytes are the caller's, kept
  // until the statement is reset (so a temporary cannot be bound).
  int BindInt64(int index, int64_t value) { return _Keep(sqlite3_bind_int64(_statement, index, value)); }
  int BindText(int index, const std::string& text) {
    return _Keep(sqlite3_bind_text64(_statement, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8));
  }
  // Bytes (an empty blob, not NULL, when there are none).
  int BindBlob(int index, const std::vector<char>& bytes) {
    return _Keep(sqlite3_bind_blob64(_statement, index, bytes.empty() ? "" : bytes.data(), bytes.size(),
                                     SQLITE_STATIC));
  }
  int BindText(int index, std::string&&) = delete;
  int BindBlob(int index, std::vector<char>&&) = delete;

  // SQLITE_ROW, SQLITE_DONE, or a failure (a failed bind's code first).
  int Step() { return _bound == SQLITE_OK ? sqlite3_step(_statement) : _bound; }

  sqlite3_stmt* Get() const { return _statement; }

 private:
  int _Keep(int rc) {
    if (_bound == SQLITE_OK) _bound = rc;
    return rc;
  }

  sqlite3_stmt* _statement;
  int _bound = SQLITE_OK;  // the first failed bind's code
};

#endif
