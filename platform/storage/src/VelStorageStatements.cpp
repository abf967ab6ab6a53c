// The element table's statements. The enumeration and the verifying one
// read the table without an index, so that a damaged index can neither
// shorten a listing nor lead a lookup to another element.
#include "VelStorageStatements.h"

#include <sqlite3.h>

// Stops at the first statement that fails and leaves the earlier ones prepared, for Finalize to
// release. Calling it again without Finalize between would overwrite, and so leak, the statements
// held.
HRESULT VelStorageStatements::Prepare(sqlite3* db, std::string* reason) {
  // The id conditions keep the state row out: it has parent 0 and an empty name, so find would
  // match it for an empty name under the root without "id > 0". In insertPair, OR FAIL keeps a
  // first row already made when the second breaks a constraint, which _InsertPair's caller relies
  // on.
  struct {
    sqlite3_stmt** statement;
    const char* sql;
  } statements[] = {
      {&find,
       "SELECT id, type, name, length(data) FROM element WHERE parent = ?1 AND name = ?2 AND id > "
       "0"},
      {&insert, "INSERT INTO element(parent, name, type, crc, data) VALUES (?1, ?2, ?3, ?4, x'')"},
      {&insertData,
       "INSERT INTO element(parent, name, type, crc, data) VALUES (?1, ?2, 2, ?3, ?4)"},
      {&insertPair,
       "INSERT OR FAIL INTO element(parent, name, type, crc, data) VALUES (?1, ?2, 2, ?3, ?4), (?5, ?6, 2, ?7, ?8)"},
      {&scan, "SELECT id, type, name, length(data), parent FROM element NOT INDEXED WHERE id > ?1 ORDER BY id"},
      {&load, "SELECT type, crc, typeof(data) = 'blob', length(data) FROM element WHERE id = ?1"},
      {&store, "UPDATE element SET crc = ?1, data = ?2 WHERE id = ?3 AND type = 2"},
      {&verify, "SELECT parent, name, type, length(data) FROM element NOT INDEXED WHERE id = ?1"},
      {&child, "SELECT 1 FROM element WHERE parent = ?1 LIMIT 1"},
      {&names,
       "SELECT (SELECT count(*) FROM element INDEXED BY sqlite_autoindex_element_1 WHERE parent >= 0),"
       " (SELECT count(*) FROM element WHERE id = 0), (SELECT coalesce(max(id), 0) FROM element)"},
      {&begin, "BEGIN"},
      {&beginWrite, "BEGIN IMMEDIATE"},
      {&upgrade, "UPDATE element SET type = type WHERE 0"},
      {&commit, "COMMIT"},
      {&rollback, "ROLLBACK"},
  };
  for (auto& s : statements) {
    if (sqlite3_prepare_v3(db, s.sql, -1, SQLITE_PREPARE_PERSISTENT, s.statement, nullptr) !=
        SQLITE_OK) {
      *reason = std::string("cannot be read (") + sqlite3_errmsg(db) + ")";
      return E_FAIL;
    }
  }
  return S_OK;
}

void VelStorageStatements::Finalize() {
  // A new statement has to be added to this list as well as to the table in Prepare; one left out
  // stays open and keeps sqlite3_close from closing the connection.
  for (sqlite3_stmt** s : {&find, &insert, &insertData, &insertPair, &scan, &load, &store, &verify, &child, &names,
                           &begin, &beginWrite, &upgrade, &commit, &rollback}) {
    // Finalizing a null pointer does nothing, so this also serves after a Prepare that stopped
    // halfway, and a second call is harmless.
    sqlite3_finalize(*s);
    *s = nullptr;
  }
}
