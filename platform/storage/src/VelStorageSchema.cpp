// The element table: parent, name, type, the CRC-32 of a stream's row and
// its bytes; in version 1, the index that keeps each storage's elements in
// the order made.
#include "VelStorageSchema.h"

#include <sqlite3.h>


namespace {

const char kTableSql[] =
    "CREATE TABLE element(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL, "
    "type INTEGER NOT NULL, crc INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(parent, name))";
const char kIndexSql[] = "CREATE INDEX element_order ON element(parent, id)";  // version 1 only

}  // namespace

HRESULT VelStorageSchema::Make(sqlite3* db, std::string* reason) {
  // Made in the rollback journal, so that the main file holds the header
  // (and our application id) from the first commit on; WAL comes after.
  std::string sql = std::string("BEGIN IMMEDIATE; ") + kTableSql +
                    "; PRAGMA application_id=" + std::to_string(kApplicationId) +
                    "; PRAGMA user_version=" + std::to_string(kVersion) + "; COMMIT;";
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    *reason = std::string("cannot be made a storage (") + (error ? error : sqlite3_errmsg(db)) + ")";
    sqlite3_free(error);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return E_FAIL;
  }
  return S_OK;
}

HRESULT VelStorageSchema::Check(sqlite3* db, std::string* reason, int* known) {
  sqlite3_stmt* s = nullptr;
  int64_t id = -1;
  int64_t version = -1;
  if (sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
    id = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
    version = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  if (id != int64_t(kApplicationId)) {
    *reason = "not a storage (a database of another program)";
    return E_FAIL;
  }
  if (version < kOldestVersion || version > kVersion) {
    *reason = "not a storage of a known version (version " + std::to_string(version) + ")";
    return E_FAIL;
  }
  *known = int(version);

  // Exactly our table and its indexes: no trigger, view or other table.
  int rc = sqlite3_prepare_v2(db, "SELECT type, name, sql FROM sqlite_master ORDER BY name", -1, &s, nullptr);
  int seen = 0;
  bool good = rc == SQLITE_OK;
  while (good && (rc = sqlite3_step(s)) == SQLITE_ROW) {
    const char* type = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    const char* name = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
    const char* sql = reinterpret_cast<const char*>(sqlite3_column_text(s, 2));
    std::string t = type ? type : "", n = name ? name : "", q = sql ? sql : "";
    ++seen;
    if (t == "table" && n == "element")
      good = q == kTableSql;
    else if (t == "index" && n == "element_order" && version == 1)
      good = q == kIndexSql;
    else if (t == "index" && n == "sqlite_autoindex_element_1")
      good = sql == nullptr;
    else
      good = false;
  }
  if (good && rc != SQLITE_DONE) {
    *reason = std::string("damaged (") + sqlite3_errmsg(db) + ")";
    sqlite3_finalize(s);
    return E_FAIL;
  }
  sqlite3_finalize(s);
  if (!good || seen != (version == 1 ? 3 : 2)) {
    *reason = "not a storage (unknown schema)";
    return E_FAIL;
  }

  return S_OK;
}
