// The element table's statements. The verifying one reads the table without
// an index, so that an index can be checked against it.
#include "VelStorageStatements.h"

#include <sqlite3.h>

HRESULT VelStorageStatements::Prepare(sqlite3* db, std::string* reason) {
  struct {
    sqlite3_stmt** statement;
    const char* sql;
  } statements[] = {
      {&find, "SELECT id, type, name, length(data) FROM element WHERE parent = ?1 AND name = ?2 AND id > 0"},
      {&insert, "INSERT INTO element(parent, name, type, crc, data) VALUES (?1, ?2, ?3, ?4, x'')"},
      {&insertData, "INSERT INTO element(parent, name, type, crc, data) VALUES (?1, ?2, 2, ?3, ?4)"},
      {&insertPair,
       "INSERT INTO element(parent, name, type, crc, data) VALUES (?1, ?2, 2, ?3, ?4), (?5, ?6, 2, ?7, ?8)"
       " RETURNING id, parent, name"},
      {&next,
       "SELECT id, type, name, length(data) FROM element WHERE parent = ?1 AND id > ?2 ORDER BY id LIMIT 1"},
      {&nextNear,
       "SELECT id, type, name, length(data) FROM element NOT INDEXED"
       " WHERE id > ?2 AND id <= ?3 AND parent = ?1 ORDER BY id LIMIT 1"},
      {&nextFar,
       "SELECT id, type, name, length(data) FROM element INDEXED BY sqlite_autoindex_element_1"
       " WHERE parent = ?1 AND id > ?2 ORDER BY id LIMIT 1"},
      {&lastId, "SELECT max(id) FROM element"},
      {&load, "SELECT type, crc, typeof(data) = 'blob', length(data) FROM element WHERE id = ?1"},
      {&store, "UPDATE element SET crc = ?1, data = ?2 WHERE id = ?3 AND type = 2"},
      {&verify, "SELECT parent, name, type FROM element NOT INDEXED WHERE id = ?1"},
      {&begin, "BEGIN"},
      {&beginWrite, "BEGIN IMMEDIATE"},
      {&upgrade, "UPDATE element SET type = type WHERE 0"},
      {&commit, "COMMIT"},
      {&rollback, "ROLLBACK"},
  };
  for (auto& s : statements) {
    if (sqlite3_prepare_v3(db, s.sql, -1, SQLITE_PREPARE_PERSISTENT, s.statement, nullptr) != SQLITE_OK) {
      *reason = std::string("cannot be read (") + sqlite3_errmsg(db) + ")";
      return E_FAIL;
    }
  }
  return S_OK;
}

void VelStorageStatements::Finalize() {
  for (sqlite3_stmt** s : {&find, &insert, &insertData, &insertPair, &next, &nextNear, &nextFar, &lastId, &load,
                           &store, &verify, &begin, &beginWrite, &upgrade, &commit, &rollback}) {
    sqlite3_finalize(*s);
    *s = nullptr;
  }
}
