// SQLite's `PRAGMA integrity_check` first (a damaged page fails before any
// row is trusted), then one scan of the rows, the bytes of streams not read.
#include "VelStorageFullCheck.h"

#include <sqlite3.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "VelStorageRecovery.h"

namespace {

// What a failed step of the check says: "damaged" for corruption only.
std::string Failure(sqlite3* db, int rc) {
  if (VelStorageRecovery::NoRoom(db, rc)) return "cannot be read: the disk is full";
  const int primary = rc & 0xFF;
  const std::string what = primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB ? "damaged (" : "cannot be read (";
  return what + sqlite3_errmsg(db) + ")";
}

}  // namespace

bool VelStorageFullCheck::Wanted() {
  const char* value = std::getenv("BRANNOCK_STORAGE_CHECK");
  return value && ::strcasecmp(value, "full") == 0;
}

HRESULT VelStorageFullCheck::Run(sqlite3* db, std::string* reason) {
  sqlite3_stmt* s = nullptr;
  // The pages, and the indexes against the table, must be sound before
  // anything relies on them: an index entry missing or left over would
  // make a listing shorter, or show an element twice, without a failure.
  // Reads every page once (the quick check alone did too); the index part
  // adds one lookup per row and index.
  int rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check(1)", -1, &s, nullptr);
  std::string verdict;
  if (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(s, 0);
    verdict = text ? reinterpret_cast<const char*>(text) : "";
  } else {
    // The check itself failed: only corruption is damage.
    *reason = Failure(db, sqlite3_extended_errcode(db));
    sqlite3_finalize(s);
    return E_FAIL;
  }
  sqlite3_finalize(s);
  if (verdict != "ok") {
    // A page the check could not read is a failing read, not damage.
    size_t code = verdict.find("error code=");
    if (code != std::string::npos) {
      *reason = std::string("cannot be read (") + sqlite3_errstr(std::atoi(verdict.c_str() + code + 11)) + ")";
      return E_FAIL;
    }
    for (size_t at = 0; (at = verdict.find('\n', at)) != std::string::npos;) verdict.replace(at, 1, "; ");
    *reason = "damaged (" + verdict + ")";
    return E_FAIL;
  }

  // Rows that SQLite finds sound but no storage makes: an unknown type, a
  // storage with bytes, an element under a parent that is not a storage
  // (a storage changed into a stream), an element that is its own parent
  // or made before its parent; and a state row (id 0) that is not one.
  // One scan of the table's rows, the bytes of streams not read; each
  // parent is looked up by its row id (the few storages' pages stay in the
  // cache), where a list of the storages would cost a second scan.
  rc = sqlite3_prepare_v2(db,
                          "SELECT count(*) FROM element AS e WHERE CASE WHEN id = 0 THEN"
                          " parent IS NOT 0 OR name IS NOT '' OR type IS NOT 0 OR typeof(data) != 'blob'"
                          " ELSE id < 0 OR parent >= id OR parent < 0 OR type NOT IN (1, 2)"
                          " OR typeof(parent) != 'integer' OR typeof(type) != 'integer'"
                          " OR typeof(name) != 'text' OR typeof(crc) != 'integer'"
                          " OR (type = 1 AND length(data) != 0) OR (type = 2 AND typeof(data) != 'blob')"
                          " OR (parent != 0 AND NOT EXISTS (SELECT 1 FROM element AS p"
                          " WHERE p.id = e.parent AND p.type = 1)) END",
                          -1, &s, nullptr);
  int64_t strange = -1;
  if (rc == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) strange = sqlite3_column_int64(s, 0);
  std::string error = Failure(db, sqlite3_extended_errcode(db));
  sqlite3_finalize(s);
  if (strange < 0) {
    *reason = error;
    return E_FAIL;
  }
  if (strange > 0) {
    *reason = "damaged (" + std::to_string(strange) + " element rows that no storage makes)";
    return E_FAIL;
  }
  return S_OK;
}
