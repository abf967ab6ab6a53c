// The open path. Opening checks, before SQLite touches the file, that it is
// one of ours; then it turns on SQLite's defensive options, checks the
// schema and the file's state row, and only then writes anything
// (docs/storage-open.md).
#include "VelStorageOpen.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "VelStorageFullCheck.h"
#include "VelStorageHeader.h"
#include "VelStoragePath.h"
#include "VelStorageRecovery.h"
#include "VelStorageSchema.h"
#include "VelStorageVfs.h"

// How long marking the file closed at its close waits for other connections.
static constexpr int kClosingWaitMs = 1000;

namespace {

bool WantFullSync() {
  const char* value = std::getenv("BRANNOCK_STORAGE_SYNC");
  return value && (std::strcmp(value, "FULL") == 0 || std::strcmp(value, "full") == 0);
}

}  // namespace

HRESULT VelStorageOpen::Reach(const std::string& path, bool writable, bool create, Found* found,
                              std::string* reason) {
  if (path.empty()) {
    *reason = "no path given";
    return E_FAIL;
  }
  found->exists = ::stat(path.c_str(), &found->info) == 0;
  if (!found->exists) {
    if (errno != ENOENT || !create || !writable) {
      *reason = errno == ENOENT ? "does not exist" : std::string("cannot be reached (") + std::strerror(errno) + ")";
      return E_FAIL;
    }
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat folderInfo;
    if (::stat(folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode)) {
      *reason = "cannot be made: its folder does not exist";
      return E_FAIL;
    }
  } else if (S_ISDIR(found->info.st_mode)) {
    *reason = "is a folder, not a storage file";
    return E_FAIL;
  } else if (!S_ISREG(found->info.st_mode)) {
    *reason = "is not a regular file";
    return E_FAIL;
  }
  return VelStoragePath::Check(path, writable, reason);
}

HRESULT VelStorageOpen::CheckHeader(const std::string& path, const Found& found, bool writable, bool create,
                                    std::string* reason) {
  HRESULT hr = VelStorageHeader::Check(path, uint64_t(found.info.st_size), reason);
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE && !(create && writable)) {
    *reason = "is empty, not a storage";
    return E_FAIL;
  }
  if (hr == S_FALSE && VelStorageVfs::Exists(path + "-wal")) {
    *reason = "not a storage (an empty file with a journal)";
    return E_FAIL;
  }
  return S_OK;
}

void VelStorageOpen::Discard(const std::string& path) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) VelStorageVfs::Delete(path + suffix);
}

HRESULT VelStorageOpen::Connect(VelStorageConnection& connection, VelStorageElements& elements, bool create,
                                bool whole, bool openHere, int* version, std::string* reason) {
  const std::string& path = connection.Path();
  const bool writable = connection.Writable();
  int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  flags |= writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
  if (create) flags |= SQLITE_OPEN_CREATE;
  // A reader of a closed recording (no journal beside it) opens it as
  // immutable: it takes no lock and makes no journal index, so reading
  // changes nothing beside the file and works in a folder, or on a medium,
  // that cannot be written. A journal a writer left is recovered first when
  // this process may write; a writer still at work keeps its journal, and
  // the reader then shares it the usual way.
  //
  // Another process with the file open holds a lock on it (SQLite's
  // connections in WAL mode keep one from open to close): its journal is
  // not one left behind, and is never recovered; the reader shares it and
  // reads the last transaction committed.
  bool others = openHere || VelStorageRecovery::InUse(path);
  bool journal = false;
  if (!writable) {
    // With no room on the disk the journal cannot go into the file: it is
    // read beside it, as it was left.
    if (!others && VelStorageRecovery::JournalLeft(path) && VelStorageRecovery::CanRecover(path) &&
        FAILED(VelStorageRecovery::Recover(path, reason)))
      return E_FAIL;
    reason->clear();
    journal = VelStorageRecovery::JournalLeft(path);
    if (journal && !others) others = VelStorageRecovery::InUse(path);  // a writer that began meanwhile
    // Sharing a journal without its index would make the index, a file of
    // this reader's beside another user's recording: refused instead.
    if (journal && !others && VelStorageVfs::Exists(path + "-wal") && !VelStorageVfs::Exists(path + "-shm")) {
      *reason = VelStorageRecovery::NeedsRecovery(path);
      return E_FAIL;
    }
  }
  const bool immutable = !journal && !writable;
  int rc = !immutable ? connection.Connect(path, flags, false)
                      : connection.Connect(VelStoragePath::Uri(path, "immutable=1"), flags | SQLITE_OPEN_URI, true);
  sqlite3* db = connection.Db();
  if (rc != SQLITE_OK) {
    *reason = std::string("cannot be opened (") + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) + ")";
    if (journal) *reason = VelStorageRecovery::NeedsRecovery(path) + " (" + sqlite3_errstr(rc) + ")";
    return E_FAIL;
  }
  if (FAILED(connection.Configure(reason))) return E_FAIL;
  if (writable && sqlite3_db_readonly(db, "main") == 1) {
    *reason = "is read-only";
    return E_ACCESSDENIED;
  }

  // A new or empty file gets the schema; anything else must already be ours.
  sqlite3_stmt* count = nullptr;
  rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &count, nullptr);
  int64_t objects = -1;
  if (rc == SQLITE_OK && sqlite3_step(count) == SQLITE_ROW) objects = sqlite3_column_int64(count, 0);
  sqlite3_finalize(count);
  if (objects < 0) {
    // A reader that may not make the journal's index cannot read a journal
    // left behind: that is not damage.
    int code = sqlite3_extended_errcode(db);
    bool cannotShare = (code & 0xFF) == SQLITE_READONLY || (code & 0xFF) == SQLITE_CANTOPEN;
    const int primary = code & 0xFF;
    if (journal && cannotShare)
      *reason = VelStorageRecovery::NeedsRecovery(path) + " (" + sqlite3_errmsg(db) + ")";
    else if (VelStorageRecovery::NoRoom(db, code))
      *reason = "cannot be opened: the disk is full";
    else if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
      *reason = std::string("damaged (") + sqlite3_errmsg(db) + ")";
    else
      *reason = std::string("cannot be read (") + sqlite3_errmsg(db) + ")";
    return E_FAIL;
  }
  if (objects == 0) {
    if (!create) {
      *reason = "not a storage (no element table)";
      return E_FAIL;
    }
    if (FAILED(VelStorageSchema::Make(db, reason))) return E_FAIL;
    elements.NamesConfirmed();  // nothing in it yet
  } else if (FAILED(VelStorageSchema::Check(db, reason, version))) {
    return E_FAIL;
  }
  if (FAILED(connection.Prepare(reason))) return E_FAIL;
  if (immutable) connection.BeginRead();  // kept until the file is closed
  // Checked before anything is written (the journal mode too): a file
  // refused here is left as it was.
  VelStorageState state;
  if (objects != 0 &&
      FAILED(_CheckState(connection, elements, whole || VelStorageFullCheck::Wanted(), others, &state, reason)))
    return E_FAIL;

  if (writable) {
    sqlite3_stmt* journalMode = nullptr;
    std::string mode;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &journalMode, nullptr) == SQLITE_OK &&
        sqlite3_step(journalMode) == SQLITE_ROW)
      mode = reinterpret_cast<const char*>(sqlite3_column_text(journalMode, 0));
    sqlite3_finalize(journalMode);
    if (mode != "wal") {
      *reason = std::string("cannot use a write-ahead journal (") + sqlite3_errmsg(db) + ")";
      return E_FAIL;
    }
    const bool fullSync = WantFullSync();
    const char* sync = fullSync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL";
    if (sqlite3_exec(db, sync, nullptr, nullptr, nullptr) != SQLITE_OK) {
      *reason = std::string("cannot be configured (") + sqlite3_errmsg(db) + ")";
      return E_FAIL;
    }
    connection.StartCheckpoints(fullSync);
    if (state.kind != VelStorageState::kOpen && FAILED(_MarkOpen(connection, reason))) return E_FAIL;
  }
  return S_OK;
}

HRESULT VelStorageOpen::_CheckState(VelStorageConnection& connection, VelStorageElements& elements, bool whole,
                                    bool others, VelStorageState* state, std::string* reason) {
  sqlite3* db = connection.Db();
  // One read transaction for the state and the checks (an immutable file
  // is inside its kept one).
  const bool own = connection.Idle();
  if (own && connection.Run(connection.Statements().begin) != SQLITE_DONE) {
    *reason = std::string("cannot be read (") + sqlite3_errmsg(db) + ")";
    return E_FAIL;
  }
  HRESULT hr = VelStorageState::Read(db, state, reason);
  const bool clean = SUCCEEDED(hr) && state->ClosedAsFound(db);
  if (SUCCEEDED(hr) && (whole || !(clean || others))) {
    hr = VelStorageFullCheck::Run(db, reason);
    if (SUCCEEDED(hr)) elements.NamesConfirmed();
  }
  if (SUCCEEDED(hr) && clean && connection.Immutable()) elements.SetLastId(state->lastId);
  if (own) connection.Run(connection.Statements().commit);
  return hr;
}

HRESULT VelStorageOpen::_MarkOpen(VelStorageConnection& connection, std::string* reason) {
  // Marked open before anything is written: a writer that does not finish
  // leaves a file that its next open checks whole.
  int rc = connection.Run(connection.Statements().beginWrite);
  if (rc == SQLITE_DONE) rc = VelStorageState::WriteOpen(connection.Db());
  if (rc == SQLITE_OK) rc = connection.Run(connection.Statements().commit);
  if (rc != SQLITE_DONE) {
    std::string why = connection.Why(rc);
    connection.Rollback();
    *reason = "cannot be written (" + why + ")";
    return E_FAIL;
  }
  return S_OK;
}

HRESULT VelStorageOpen::CheckWhole(VelStorageConnection& connection, std::string* reason) {
  const bool own = connection.Idle();
  if (own && connection.Run(connection.Statements().begin) != SQLITE_DONE) {
    *reason = std::string("cannot be read (") + sqlite3_errmsg(connection.Db()) + ")";
    return E_FAIL;
  }
  HRESULT hr = VelStorageFullCheck::Run(connection.Db(), reason);
  if (own) connection.Run(connection.Statements().commit);
  return hr;
}

void VelStorageOpen::MarkClosed(VelStorageConnection& connection) {
  if (!connection.Idle()) return;  // a transaction left open: not a clean close
  sqlite3_busy_timeout(connection.Db(), kClosingWaitMs);
  int rc = connection.Run(connection.Statements().beginWrite);
  if (rc == SQLITE_DONE) rc = VelStorageState::WriteClosed(connection.Db());
  if (rc == SQLITE_OK) rc = connection.Run(connection.Statements().commit);
  if (rc != SQLITE_DONE) connection.Rollback();
}
