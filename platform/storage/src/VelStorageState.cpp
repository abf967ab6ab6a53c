// The state row read and written with plain statements, prepared at each use:
// an open reads it once and a writer writes it twice.
#include "VelStorageState.h"

#include <sqlite3.h>

#include <cstring>

#include "VelStorageRowCheck.h"

namespace {

// Lowest byte first whatever the host's own byte order, so the row reads the same on each machine:
// 258 (0x0102) is stored as 2, 1 and six zeros.
void Put64(unsigned char* at, uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint64_t Get64(const unsigned char* at) {
  uint64_t value = 0;
  // The byte is widened before the shift; as a plain int it could not be shifted by the 32 to 56
  // bits that the upper four bytes need.
  for (int i = 0; i < 8; ++i) value |= uint64_t(at[i]) << (8 * i);
  return value;
}

// One integer a statement without parameters answers, or -1.
int64_t Single(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  int64_t value = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW &&
      sqlite3_column_type(s, 0) == SQLITE_INTEGER)
    value = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  return value;
}

int Write(sqlite3* db, VelStorageState::Kind kind, uint64_t pages, int64_t lastId) {
  // The zero fill matters: bytes 1 to 7 are not set below, and Read refuses a row in which they
  // are not zero.
  unsigned char bytes[VelStorageState::kBytes] = {};
  bytes[0] = kind;
  Put64(bytes + 8, pages);
  Put64(bytes + 16, uint64_t(lastId));
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db,
                              "INSERT OR REPLACE INTO element(id, parent, name, type, crc, data)"
                              " VALUES (0, 0, '', 0, ?1, ?2)",
                              -1, &s, nullptr);
  if (rc == SQLITE_OK) {
    // The check takes the same parent, name and bytes that Read passes when it computes it again;
    // a change on one side alone would make each row read as damaged.
    sqlite3_bind_int64(s, 1, VelStorageRowCheck(0, "", 0, bytes, sizeof bytes));
    // The bytes are bound without a copy, so this buffer has to live until the statement is
    // finalized below.
    sqlite3_bind_blob(s, 2, bytes, int(sizeof bytes), SQLITE_STATIC);
    rc = sqlite3_step(s);
    // A finished statement answers SQLITE_DONE, turned into SQLITE_OK because WriteClosed takes
    // any other code as a failure.
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  sqlite3_finalize(s);
  return rc;
}

}  // namespace

HRESULT VelStorageState::Read(sqlite3* db, VelStorageState* state, std::string* reason) {
  *state = VelStorageState();
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT parent, name, type, crc, data FROM element WHERE id = 0", -1, &s, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(s);
  if (rc == SQLITE_DONE) {
    sqlite3_finalize(s);
    return S_OK;  // a file made before the row existed
  }
  // Either the prepare or the step may have failed. Extended codes are masked to their primary
  // one, and the message is taken before the finalize, which may change it.
  if (rc != SQLITE_ROW) {
    *reason = (rc & 0xFF) == SQLITE_CORRUPT ? std::string("damaged (") + sqlite3_errmsg(db) + ")"
                                            : std::string("cannot be read (") + sqlite3_errmsg(db) + ")";
    sqlite3_finalize(s);
    return E_FAIL;
  }
  // The blob belongs to the statement and is gone once it is finalized, so the fields are copied
  // into the state before that.
  const void* data = sqlite3_column_blob(s, 4);
  const size_t size = size_t(sqlite3_column_bytes(s, 4));
  // The order counts: the size is compared before the check is computed, and no byte is looked at
  // until both agree.
  bool sound = sqlite3_column_type(s, 0) == SQLITE_INTEGER && sqlite3_column_int64(s, 0) == 0 &&
               sqlite3_column_type(s, 1) == SQLITE_TEXT && sqlite3_column_bytes(s, 1) == 0 &&
               sqlite3_column_type(s, 2) == SQLITE_INTEGER && sqlite3_column_int64(s, 2) == kRowType &&
               sqlite3_column_type(s, 3) == SQLITE_INTEGER && sqlite3_column_type(s, 4) == SQLITE_BLOB &&
               size == kBytes &&
               uint32_t(sqlite3_column_int64(s, 3)) == VelStorageRowCheck(0, "", 0, data, size);
  if (sound) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    static const unsigned char kZero[7] = {};
    // A matching check is not enough: a kind of 0 or 3 is refused too, so kNone comes only from a
    // missing row.
    sound = (bytes[0] == kOpen || bytes[0] == kClosed) && std::memcmp(bytes + 1, kZero, 7) == 0;
    if (sound) {
      state->kind = Kind(bytes[0]);
      state->pages = Get64(bytes + 8);
      state->lastId = int64_t(Get64(bytes + 16));
    }
  }
  sqlite3_finalize(s);
  if (!sound) {
    *reason = "damaged (the file's state row fails its check)";
    return E_FAIL;
  }
  return S_OK;
}

int VelStorageState::WriteOpen(sqlite3* db) { return Write(db, kOpen, 0, 0); }

int VelStorageState::WriteClosed(sqlite3* db) {
  // The row is written again when writing it changed the page count (it
  // keeps its size, so a second write changes nothing more).
  int64_t pages = -1;
  for (int pass = 0; pass < 2; ++pass) {
    pages = Single(db, "PRAGMA page_count");
    const int64_t last = Single(db, "SELECT coalesce(max(id), 0) FROM element");
    // A query can fail with no error on the connection, as when its value is not an integer;
    // SQLITE_ERROR then keeps the caller from taking the row as written.
    if (pages < 0 || last < 0) return sqlite3_errcode(db) == SQLITE_OK ? SQLITE_ERROR : sqlite3_errcode(db);
    int rc = Write(db, kClosed, uint64_t(pages), last);
    if (rc != SQLITE_OK) return rc;
    // If the file had 10 pages and the row took an eleventh, the first pass stored 10; the second
    // stores 11, finds 11 and ends.
    if (Single(db, "PRAGMA page_count") == pages) break;
  }
  return SQLITE_OK;
}

bool VelStorageState::ClosedAsFound(sqlite3* db) const {
  // An open row holds zeros for both numbers, so they are compared only when the kind is closed.
  if (kind != kClosed) return false;
  return Single(db, "PRAGMA page_count") == int64_t(pages) &&
         Single(db, "SELECT coalesce(max(id), 0) FROM element") == lastId;
}
