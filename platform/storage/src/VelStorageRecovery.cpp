// Recovery is SQLite's own: a read-write connection replays the write-ahead
// journal into its index (or rolls a hot rollback journal back), the
// checkpoint copies every committed page into the file, and the last
// connection to close removes the journal and its index.
#include "VelStorageRecovery.h"

#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "VelStorageVfs.h"

namespace {

// SQLite's lock bytes of a database file: the pending byte, the reserved
// byte and the 510 shared bytes after them, at 1 GiB into the file.
constexpr off_t kLockBytes = 0x40000000;
constexpr off_t kLockLength = 512;

}  // namespace

bool VelStorageRecovery::JournalLeft(const std::string& path) {
  return VelStorageVfs::Exists(path + "-wal") || VelStorageVfs::Exists(path + "-journal");
}

bool VelStorageRecovery::InUse(const std::string& path) {
  // The VFS has no call that probes another process's lock: the OS is asked.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock probe = {};
  probe.l_type = F_WRLCK;  // would conflict with any lock another process holds
  probe.l_whence = SEEK_SET;
  probe.l_start = kLockBytes;
  probe.l_len = kLockLength;
  const bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

bool VelStorageRecovery::CanRecover(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  // The VFS has no call for a folder's rights: to make files in it.
  return VelStorageVfs::CanWrite(path) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

HRESULT VelStorageRecovery::Recover(const std::string& path, std::string* reason) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
                           nullptr);
  if (rc == SQLITE_OK) {
    // A writer that begins meanwhile is waited for, not failed.
    sqlite3_busy_timeout(db, 5000);
    int ok = 0;
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &ok);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &ok);
    // Reading the schema replays (or rolls back) the journal.
    rc = sqlite3_exec(db, "PRAGMA mmap_size=0; SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
  }
  if (rc == SQLITE_OK) {
    rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    // A writer that began meanwhile keeps the journal: it is shared, not recovered.
    if ((rc & 0xFF) == SQLITE_BUSY) rc = SQLITE_OK;
  }
  const bool noRoom = rc != SQLITE_OK && db && NoRoom(db, rc);
  if (rc != SQLITE_OK) *reason = std::string("cannot be recovered (") + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) + ")";
  if (noRoom) *reason = "cannot be recovered: the disk is full";
  if (sqlite3_close(db) != SQLITE_OK && rc == SQLITE_OK) {
    *reason = "cannot be recovered (the journal cannot be closed)";
    rc = SQLITE_ERROR;
  }
  if (noRoom) return S_FALSE;
  return rc == SQLITE_OK ? S_OK : E_FAIL;
}

bool VelStorageRecovery::NoRoom(sqlite3* db, int rc) {
  if ((rc & 0xFF) == SQLITE_FULL) return true;
  if ((rc & 0xFF) != SQLITE_IOERR) return false;
  const int error = sqlite3_system_errno(db);
  return error == ENOSPC || error == EDQUOT;
}

std::string VelStorageRecovery::NeedsRecovery(const std::string& path) {
  return "needs recovery: a journal (" + path + "-wal or -journal) was left by a writer that did not finish; "
         "open the file once for writing, by a user who may write it and its folder, to recover it";
}
