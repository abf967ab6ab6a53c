// The storage file's SQLite connection: set-up, transactions, and the words
// of its failures.
#include "VelStorageConnection.h"

#include <pthread.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "VelStorageJournalWrites.h"
#include "VelStorageRecovery.h"
#include "VelStorageReport.h"

static const char kReportFile[] = VEL_STORAGE_SOURCE(VelStorageConnection);

// How long the checkpoint at closing waits for other connections.
static constexpr int kClosingWaitMs = 1000;

namespace {

// Every call on a file checks the process id, so that a connection is never
// used across fork().
pid_t g_pid = 0;
void ForgetPid() { g_pid = 0; }

}  // namespace

pid_t VelStorageConnection::CurrentProcess() {
  static bool watched = (pthread_atfork(nullptr, nullptr, &ForgetPid), true);
  (void)watched;
  if (g_pid == 0) g_pid = ::getpid();
  return g_pid;
}

VelStorageConnection::VelStorageConnection(std::string path, bool writable)
    : _path(std::move(path)), _writable(writable), _pid(CurrentProcess()) {}

VelStorageConnection::~VelStorageConnection() {
  if (!Made()) return;  // the parent's connection: never touched in a child
  StopCheckpoints();
  _statements.Finalize();
  if (_writable) {
    // Another process may be in the middle of an exchange on this file: its
    // transaction is not waited for long (data is safe in the journal either
    // way, and the last one to close the file checkpoints it all).
    sqlite3_busy_timeout(_db, kClosingWaitMs);
    const int rc = sqlite3_wal_checkpoint_v2(_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    if (rc != SQLITE_OK && VelStorageRecovery::NoRoom(_db, rc))
      VelStorageReport(kReportFile, __LINE__, _path,
                       "cannot be made one file at its close: the disk is full (what was written is kept in its "
                       "journal, " + _path + "-wal, which goes into the file at its next open with room)");
  }
  sqlite3_close(_db);
}

int VelStorageConnection::Connect(const std::string& uri, int flags, bool immutable) {
  _immutable = immutable;
  // The journal's frames go down one write per commit (and the VFS below
  // is the default one at the time each file is opened).
  return sqlite3_open_v2(uri.c_str(), &_db, flags, VelStorageJournalWrites::Name());
}

HRESULT VelStorageConnection::Configure(std::string* reason) {
  // Files come from elsewhere (mailed recordings): SQLite's defensive setup.
  int ok = 0;
  bool good = sqlite3_db_config(_db, SQLITE_DBCONFIG_DEFENSIVE, 1, &ok) == SQLITE_OK && ok == 1;
  good = good && sqlite3_db_config(_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &ok) == SQLITE_OK;
  good = good && sqlite3_db_config(_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &ok) == SQLITE_OK;
  good = good && sqlite3_db_config(_db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, &ok) == SQLITE_OK;
  good = good && sqlite3_exec(_db,
                              "PRAGMA cell_size_check=ON; PRAGMA trusted_schema=OFF; PRAGMA mmap_size=0;",
                              nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!good) {
    *reason = std::string("cannot be configured (") + sqlite3_errmsg(_db) + ")";
    return E_FAIL;
  }
  sqlite3_extended_result_codes(_db, 1);
  sqlite3_busy_timeout(_db, 10000);
  sqlite3_limit(_db, SQLITE_LIMIT_ATTACHED, 0);
  return S_OK;
}

void VelStorageConnection::StartCheckpoints(bool fullSync) {
  // The journal is checkpointed in the background rather than in the
  // commit that fills it (each checkpoint syncs the file). Closing
  // checkpoints all of it.
  _checkpointer = new VelStorageCheckpointer(_path, fullSync);
  sqlite3_wal_hook(_db, &VelStorageConnection::_JournalGrew, this);
}

void VelStorageConnection::StopCheckpoints() {
  delete _checkpointer;  // its checkpoint under way ends first
  _checkpointer = nullptr;
}

int VelStorageConnection::_JournalGrew(void* self, sqlite3* db, const char* name, int pages) {
  auto* connection = static_cast<VelStorageConnection*>(self);
  if (connection->_checkpointer) connection->_checkpointer->Grown(db, name, pages);
  return SQLITE_OK;
}

bool VelStorageConnection::Usable(VelStorageSite site) const {
  if (Made()) return true;
  VelStorageReport(site.source, site.line, _path,
                   _db ? "opened by the parent process; a connection is never used across fork()"
                       : "is not open");
  return false;
}

std::string VelStorageConnection::Why(int rc) const {
  std::string reason = sqlite3_errmsg(_db);
  const int primary = rc & 0xFF;
  const std::string limit =
      primary == SQLITE_FULL || rc == SQLITE_IOERR_WRITE || rc == SQLITE_IOERR_TRUNCATE ? WriteLimit(_path) : "";
  if (!limit.empty()) return reason + limit;
  // SQLite's "database or disk is full" (or a bare I/O error) says less.
  if (VelStorageRecovery::NoRoom(_db, rc)) return "the disk is full";
  return reason;
}

HRESULT VelStorageConnection::Fail(VelStorageSite site, const std::string& what, int rc) const {
  const int primary = rc & 0xFF;
  VelStorageReport(site.source, site.line, _path, what + " (" + Why(rc) + ")");
  switch (primary) {
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return E_ACCESSDENIED;
    case SQLITE_NOMEM: return E_OUTOFMEMORY;
    default: return E_FAIL;
  }
}

std::string VelStorageConnection::WriteLimit(const std::string& path) {
  // A write past the file-size limit fails with EFBIG, which SQLite only
  // calls a disk I/O error: say which limit it was.
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return "";
  uint64_t largest = 0;
  for (const std::string& file : {path, path + "-wal"}) {
    struct stat info;
    if (::stat(file.c_str(), &info) == 0 && uint64_t(info.st_size) > largest) largest = uint64_t(info.st_size);
  }
  // Within the largest page of the limit: the next write would have passed it.
  if (largest + 65536 + 24 < uint64_t(limit.rlim_cur)) return "";
  return "; the file-size limit of " + std::to_string(uint64_t(limit.rlim_cur)) + " bytes is reached";
}

int VelStorageConnection::Run(sqlite3_stmt* statement) {
  int rc = sqlite3_step(statement);
  sqlite3_reset(statement);
  return rc;
}

bool VelStorageConnection::Idle() const { return sqlite3_get_autocommit(_db) != 0; }

void VelStorageConnection::BeginRead() {
  if (_reading || !Idle()) return;  // inside a transaction already
  _reading = Run(_statements.begin) == SQLITE_DONE;
}

void VelStorageConnection::EndRead() {
  if (!_reading) return;
  _reading = false;
  if (!Idle()) Run(_statements.commit);  // it wrote nothing: nothing to lose
}

HRESULT VelStorageConnection::BeginWrite(VelStorageSite site) {
  if (_reading) {
    _reading = false;
    int rc = Run(_statements.upgrade);
    if (rc == SQLITE_DONE) return S_OK;
    Run(_statements.rollback);
    // Another connection wrote since the lookups read: begin afresh (a name
    // it made meanwhile is taken over by the insert).
    if ((rc & 0xFF) != SQLITE_BUSY) return Fail(site, "cannot be written", rc);
  }
  int rc = Run(_statements.beginWrite);
  if (rc != SQLITE_DONE) return Fail(site, "cannot be written", rc);
  return S_OK;
}

HRESULT VelStorageConnection::Commit(VelStorageSite site) {
  int rc = Run(_statements.commit);
  if (rc != SQLITE_DONE) return Fail(site, "cannot be written", rc);
  return S_OK;
}

void VelStorageConnection::Rollback() {
  if (!Idle()) Run(_statements.rollback);
}
