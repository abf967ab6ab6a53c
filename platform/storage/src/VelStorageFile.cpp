// The storage file on SQLite: one row per element (parent, name, type,
// creation order, CRC-32 and bytes of a stream). Opening checks, before
// SQLite touches the file, that it is one of ours; then it turns on
// SQLite's defensive options, checks the schema and the file's state row
// (the whole check of pages and rows when the file was not closed cleanly),
// and only then writes anything. What the open does not check, each read
// checks as it goes: the enumeration reads the table itself, in id order,
// and each lookup is checked against its row (docs/storage-open.md). Every
// statement is prepared once with bound parameters.
#include "VelStorageFile.h"

#include <pthread.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "VelReport.h"
#include "VelStorageCrc.h"
#include "VelStorageFullCheck.h"
#include "VelStorageHeader.h"
#include "VelStoragePath.h"
#include "VelStorageRecovery.h"
#include "VelStorageRegistry.h"
#include "VelStorageSchema.h"
#include "VelStorageState.h"
#include "VelStorageStreamOwner.h"

static const char kReportFile[] = VEL_STORAGE_SOURCE(VelStorageFile);

// How long the checkpoint at closing waits for other connections.
static constexpr int kClosingWaitMs = 1000;

namespace {

// The process id, asked of the kernel once per process: every call on a file
// checks it, so that a connection is never used across fork().
pid_t g_pid = 0;
void ForgetPid() { g_pid = 0; }
pid_t CurrentProcess() {
  static bool watched = (pthread_atfork(nullptr, nullptr, &ForgetPid), true);
  (void)watched;
  if (g_pid == 0) g_pid = ::getpid();
  return g_pid;
}

// SQLite keeps process-wide memory statistics behind one mutex, which every
// allocation of every connection takes: threads that record into files of
// their own would wait on each other there. The storage runtime does not
// use them; they are turned off before SQLite starts (when SQLite was
// started already by someone else in the process, they stay as they are).
void TurnOffMemoryStatistics() {
  static bool done = (sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0), true);
  (void)done;
}

// True when `text` is UTF-8 in form (lead bytes and their continuation
// bytes): every name the storage is given is, so a name that is not was
// damaged, and would not even name what it lists.
bool IsUtf8(const unsigned char* text, size_t size) {
  for (size_t at = 0; at < size;) {
    const unsigned char lead = text[at];
    size_t more;  // continuation bytes
    if (lead < 0x80)
      more = 0;
    else if (lead >= 0xC2 && lead <= 0xDF)
      more = 1;
    else if (lead >= 0xE0 && lead <= 0xEF)
      more = 2;
    else if (lead >= 0xF0 && lead <= 0xF4)
      more = 3;
    else
      return false;
    if (lead == 0 || more >= size - at) return false;
    for (size_t k = 1; k <= more; ++k)
      if ((text[at + k] & 0xC0) != 0x80) return false;
    at += more + 1;
  }
  return true;
}

bool WantFullSync() {
  const char* value = std::getenv("BRANNOCK_STORAGE_SYNC");
  return value && (std::strcmp(value, "FULL") == 0 || std::strcmp(value, "full") == 0);
}

}  // namespace

VelStorageFile::VelStorageFile(std::string path, bool writable)
    : _path(std::move(path)), _writable(writable), _pid(CurrentProcess()) {}

VelStorageFile::~VelStorageFile() {
  if (!_db) return;
  if (_pid != CurrentProcess()) return;  // the parent's connection: never touched in a child
  if (_writable && !_pending.Empty()) _FlushPending();
  sqlite3_blob_close(_blob);
  _blob = nullptr;
  _EndRead();
  delete _checkpointer;  // its checkpoint under way ends first
  _checkpointer = nullptr;
  if (_writable) _MarkClosed();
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

std::shared_ptr<VelStorageFile> VelStorageFile::Open(const std::string& path, bool writable, bool create,
                                                    bool whole) {
  TurnOffMemoryStatistics();  // before anything starts SQLite
  if (path.empty()) {
    VelStorageReport(kReportFile, __LINE__, path, "no path given");
    return nullptr;
  }
  struct stat info;
  bool exists = ::stat(path.c_str(), &info) == 0;
  if (!exists) {
    if (errno != ENOENT || !create || !writable) {
      VelStorageReport(kReportFile, __LINE__, path,
                       errno == ENOENT ? "does not exist" : std::string("cannot be reached (") + std::strerror(errno) + ")");
      return nullptr;
    }
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat folderInfo;
    if (::stat(folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode)) {
      VelStorageReport(kReportFile, __LINE__, path, "cannot be made: its folder does not exist");
      return nullptr;
    }
  } else if (S_ISDIR(info.st_mode)) {
    VelStorageReport(kReportFile, __LINE__, path, "is a folder, not a storage file");
    return nullptr;
  } else if (!S_ISREG(info.st_mode)) {
    VelStorageReport(kReportFile, __LINE__, path, "is not a regular file");
    return nullptr;
  }

  std::string tooLong;
  if (FAILED(VelStoragePath::Check(path, writable, &tooLong))) {
    VelStorageReport(kReportFile, __LINE__, path, tooLong);
    return nullptr;
  }

  VelStorageRegistry& registry = VelStorageRegistry::Instance();
  std::lock_guard<std::mutex> lock(registry.Mutex());
  if (exists) {
    std::shared_ptr<VelStorageFile> open = registry.Find(info.st_dev, info.st_ino);
    if (open && open->_pid == CurrentProcess() && (open->_writable || !writable)) {
      std::string reason;
      if (whole && FAILED(open->_CheckWhole(&reason))) {
        VelStorageReport(kReportFile, __LINE__, path, reason);
        return nullptr;
      }
      return open;
    }
    std::string reason;
    HRESULT hr = VelStorageHeader::Check(path, uint64_t(info.st_size), &reason);
    if (FAILED(hr)) {
      VelStorageReport(kReportFile, __LINE__, path, reason);
      return nullptr;
    }
    if (hr == S_FALSE && !(create && writable)) {
      VelStorageReport(kReportFile, __LINE__, path, "is empty, not a storage");
      return nullptr;
    }
    if (hr == S_FALSE && ::access((path + "-wal").c_str(), F_OK) == 0) {
      VelStorageReport(kReportFile, __LINE__, path, "not a storage (an empty file with a journal)");
      return nullptr;
    }
  }

  std::shared_ptr<VelStorageFile> file(new VelStorageFile(path, writable));
  std::string reason;
  if (FAILED(file->_Open(create && writable, whole, &reason))) {
    if ((!exists || info.st_size == 0) && reason.find("limit") == std::string::npos) reason += _WriteLimit(path);
    file.reset();
    // A file this open made and could not make a storage is not left behind.
    if (!exists)
      for (const char* suffix : {"", "-journal", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
    VelStorageReport(kReportFile, __LINE__, path, reason);
    return nullptr;
  }
  struct stat made;
  if (::stat(path.c_str(), &made) == 0) registry.Add(made.st_dev, made.st_ino, file);
  return file;
}

HRESULT VelStorageFile::_Open(bool create, bool whole, std::string* reason) {
  int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  flags |= _writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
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
  bool others = VelStorageRecovery::InUse(_path);
  bool journal = false;
  if (!_writable) {
    // With no room on the disk the journal cannot go into the file: it is
    // read beside it, as it was left.
    if (!others && VelStorageRecovery::JournalLeft(_path) && VelStorageRecovery::CanRecover(_path) &&
        FAILED(VelStorageRecovery::Recover(_path, reason)))
      return E_FAIL;
    reason->clear();
    journal = VelStorageRecovery::JournalLeft(_path);
    if (journal && !others) others = VelStorageRecovery::InUse(_path);  // a writer that began meanwhile
    // Sharing a journal without its index would make the index, a file of
    // this reader's beside another user's recording: refused instead.
    if (journal && !others && ::access((_path + "-wal").c_str(), F_OK) == 0 &&
        ::access((_path + "-shm").c_str(), F_OK) != 0) {
      *reason = VelStorageRecovery::NeedsRecovery(_path);
      return E_FAIL;
    }
  }
  _immutable = !journal && !_writable;
  int rc = !_immutable
               ? sqlite3_open_v2(_path.c_str(), &_db, flags, nullptr)
               : sqlite3_open_v2(VelStoragePath::Uri(_path, "immutable=1").c_str(), &_db, flags | SQLITE_OPEN_URI,
                                 nullptr);
  if (rc != SQLITE_OK) {
    *reason = std::string("cannot be opened (") + (_db ? sqlite3_errmsg(_db) : sqlite3_errstr(rc)) + ")";
    if (journal) *reason = VelStorageRecovery::NeedsRecovery(_path) + " (" + sqlite3_errstr(rc) + ")";
    return E_FAIL;
  }
  if (FAILED(_Configure(reason))) return E_FAIL;
  if (_writable && sqlite3_db_readonly(_db, "main") == 1) {
    *reason = "is read-only";
    return E_ACCESSDENIED;
  }

  // A new or empty file gets the schema; anything else must already be ours.
  sqlite3_stmt* count = nullptr;
  rc = sqlite3_prepare_v2(_db, "SELECT count(*) FROM sqlite_master", -1, &count, nullptr);
  int64_t objects = -1;
  if (rc == SQLITE_OK && sqlite3_step(count) == SQLITE_ROW) objects = sqlite3_column_int64(count, 0);
  sqlite3_finalize(count);
  if (objects < 0) {
    // A reader that may not make the journal's index cannot read a journal
    // left behind: that is not damage.
    int code = sqlite3_extended_errcode(_db);
    bool cannotShare = (code & 0xFF) == SQLITE_READONLY || (code & 0xFF) == SQLITE_CANTOPEN;
    const int primary = code & 0xFF;
    if (journal && cannotShare)
      *reason = VelStorageRecovery::NeedsRecovery(_path) + " (" + sqlite3_errmsg(_db) + ")";
    else if (VelStorageRecovery::NoRoom(_db, code))
      *reason = "cannot be opened: the disk is full";
    else if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
      *reason = std::string("damaged (") + sqlite3_errmsg(_db) + ")";
    else
      *reason = std::string("cannot be read (") + sqlite3_errmsg(_db) + ")";
    return E_FAIL;
  }
  if (objects == 0) {
    if (!create) {
      *reason = "not a storage (no element table)";
      return E_FAIL;
    }
    if (FAILED(VelStorageSchema::Make(_db, reason))) return E_FAIL;
    _namesConfirmed = true;  // nothing in it yet
  } else if (FAILED(VelStorageSchema::Check(_db, reason, &_version))) {
    return E_FAIL;
  }
  if (FAILED(_statements.Prepare(_db, reason))) return E_FAIL;
  if (_immutable) _BeginRead();  // kept until the file is closed
  // Checked before anything is written (the journal mode too): a file
  // refused here is left as it was.
  VelStorageState state;
  if (objects != 0 && FAILED(_CheckState(whole || VelStorageFullCheck::Wanted(), others, &state, reason)))
    return E_FAIL;

  if (_writable) {
    sqlite3_stmt* journal = nullptr;
    std::string mode;
    if (sqlite3_prepare_v2(_db, "PRAGMA journal_mode=WAL", -1, &journal, nullptr) == SQLITE_OK &&
        sqlite3_step(journal) == SQLITE_ROW)
      mode = reinterpret_cast<const char*>(sqlite3_column_text(journal, 0));
    sqlite3_finalize(journal);
    if (mode != "wal") {
      *reason = std::string("cannot use a write-ahead journal (") + sqlite3_errmsg(_db) + ")";
      return E_FAIL;
    }
    const bool fullSync = WantFullSync();
    const char* sync = fullSync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL";
    if (sqlite3_exec(_db, sync, nullptr, nullptr, nullptr) != SQLITE_OK) {
      *reason = std::string("cannot be configured (") + sqlite3_errmsg(_db) + ")";
      return E_FAIL;
    }
    // The journal is checkpointed in the background rather than in the
    // commit that fills it (each checkpoint syncs the file). Closing
    // checkpoints all of it.
    _checkpointer = new VelStorageCheckpointer(_path, fullSync);
    sqlite3_wal_hook(_db, &VelStorageFile::_JournalGrew, this);
    if (state.kind != VelStorageState::kOpen && FAILED(_MarkOpen(reason))) return E_FAIL;
  }
  _opened = true;
  return S_OK;
}

HRESULT VelStorageFile::_CheckState(bool whole, bool others, VelStorageState* state, std::string* reason) {
  // One read transaction for the state and the checks (an immutable file
  // is inside its kept one).
  const bool own = sqlite3_get_autocommit(_db) != 0;
  if (own && _Run(_statements.begin) != SQLITE_DONE) {
    *reason = std::string("cannot be read (") + sqlite3_errmsg(_db) + ")";
    return E_FAIL;
  }
  HRESULT hr = VelStorageState::Read(_db, state, reason);
  const bool clean = SUCCEEDED(hr) && state->ClosedAsFound(_db);
  if (SUCCEEDED(hr) && (whole || !(clean || others))) {
    hr = VelStorageFullCheck::Run(_db, reason);
    _namesConfirmed = SUCCEEDED(hr);
  }
  if (SUCCEEDED(hr) && clean && _immutable) _lastId = state->lastId;
  if (own) _Run(_statements.commit);
  return hr;
}

HRESULT VelStorageFile::_MarkOpen(std::string* reason) {
  // Marked open before anything is written: a writer that does not finish
  // leaves a file that its next open checks whole.
  int rc = _Run(_statements.beginWrite);
  if (rc == SQLITE_DONE) rc = VelStorageState::WriteOpen(_db);
  if (rc == SQLITE_OK) rc = _Run(_statements.commit);
  if (rc != SQLITE_DONE) {
    std::string why = _Why(rc);
    _Rollback();
    *reason = "cannot be written (" + why + ")";
    return E_FAIL;
  }
  return S_OK;
}

HRESULT VelStorageFile::_CheckWhole(std::string* reason) {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  if (!_Usable(__LINE__)) return E_UNEXPECTED;
  const bool own = sqlite3_get_autocommit(_db) != 0;
  if (own && _Run(_statements.begin) != SQLITE_DONE) {
    *reason = std::string("cannot be read (") + sqlite3_errmsg(_db) + ")";
    return E_FAIL;
  }
  HRESULT hr = VelStorageFullCheck::Run(_db, reason);
  if (own) _Run(_statements.commit);
  return hr;
}

void VelStorageFile::_MarkClosed() {
  if (!_opened || !sqlite3_get_autocommit(_db)) return;  // a transaction left open: not a clean close
  sqlite3_busy_timeout(_db, kClosingWaitMs);
  int rc = _Run(_statements.beginWrite);
  if (rc == SQLITE_DONE) rc = VelStorageState::WriteClosed(_db);
  if (rc == SQLITE_OK) rc = _Run(_statements.commit);
  if (rc != SQLITE_DONE) _Rollback();
}

int VelStorageFile::_JournalGrew(void* file, sqlite3* db, const char* name, int pages) {
  auto* self = static_cast<VelStorageFile*>(file);
  if (self->_checkpointer) self->_checkpointer->Grown(db, name, pages);
  return SQLITE_OK;
}

HRESULT VelStorageFile::_Configure(std::string* reason) {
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

bool VelStorageFile::_Usable(int line) {
  if (_db && _pid == CurrentProcess()) return true;
  VelStorageReport(kReportFile, line, _path,
                   _db ? "opened by the parent process; a connection is never used across fork()"
                       : "is not open");
  return false;
}

std::string VelStorageFile::_Why(int rc) {
  std::string reason = sqlite3_errmsg(_db);
  const int primary = rc & 0xFF;
  const std::string limit =
      primary == SQLITE_FULL || rc == SQLITE_IOERR_WRITE || rc == SQLITE_IOERR_TRUNCATE ? _WriteLimit(_path) : "";
  if (!limit.empty()) return reason + limit;
  // SQLite's "database or disk is full" (or a bare I/O error) says less.
  if (VelStorageRecovery::NoRoom(_db, rc)) return "the disk is full";
  return reason;
}

HRESULT VelStorageFile::_Fail(int line, const std::string& what, int rc) {
  const int primary = rc & 0xFF;
  VelStorageReport(kReportFile, line, _path, what + " (" + _Why(rc) + ")");
  switch (primary) {
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return E_ACCESSDENIED;
    case SQLITE_NOMEM: return E_OUTOFMEMORY;
    default: return E_FAIL;
  }
}

std::string VelStorageFile::_WriteLimit(const std::string& path) {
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

HRESULT VelStorageFile::_ReadRow(sqlite3_stmt* s, Element* element) {
  if (sqlite3_column_type(s, 0) != SQLITE_INTEGER || sqlite3_column_type(s, 1) != SQLITE_INTEGER ||
      sqlite3_column_type(s, 2) != SQLITE_TEXT) {
    VelStorageReport(kReportFile, __LINE__, _path, "damaged (an element row of the wrong types)");
    return E_FAIL;
  }
  int64_t type = sqlite3_column_int64(s, 1);
  if (type != STGTY_STREAM && type != STGTY_STORAGE) {
    VelStorageReport(kReportFile, __LINE__, _path, "damaged (an element of unknown type)");
    return E_FAIL;
  }
  if (type == STGTY_STORAGE && sqlite3_column_int64(s, 3) != 0) {
    VelStorageReport(kReportFile, __LINE__, _path, "damaged (a storage with bytes)");
    return E_FAIL;
  }
  const unsigned char* name = sqlite3_column_text(s, 2);
  if (!IsUtf8(name, size_t(sqlite3_column_bytes(s, 2)))) {
    VelStorageReport(kReportFile, __LINE__, _path, "damaged (an element name that is not UTF-8)");
    return E_FAIL;
  }
  element->id = sqlite3_column_int64(s, 0);
  element->type = uint32_t(type);
  element->name.assign(name ? reinterpret_cast<const char*>(name) : "", size_t(sqlite3_column_bytes(s, 2)));
  int64_t size = sqlite3_column_int64(s, 3);
  element->size = size > 0 ? uint64_t(size) : 0;
  return S_OK;
}

HRESULT VelStorageFile::Find(int64_t parent, const std::string& name, Element* element) {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  if (!_Usable(__LINE__)) return E_UNEXPECTED;
  HRESULT hr = _Find(parent, name, element);
  _Settle();
  return hr;
}

HRESULT VelStorageFile::_Find(int64_t parent, const std::string& name, Element* element) {
  if (const VelStoragePending::Stream* p = _pending.Find(parent, name)) {
    element->id = p->key;
    element->type = STGTY_STREAM;
    element->name = name;
    element->size = 0;
    return S_OK;
  }
  if (_hasListed && parent == _listedParent && name == _listed.name) {
    *element = _listed;
    return S_OK;
  }
  _BeginRead();
  sqlite3_stmt* s = _statements.find;
  sqlite3_bind_int64(s, 1, parent);
  sqlite3_bind_text(s, 2, name.data(), int(name.size()), SQLITE_STATIC);
  int rc = sqlite3_step(s);
  HRESULT hr;
  if (rc == SQLITE_ROW)
    hr = _ReadRow(s, element);
  else if (rc == SQLITE_DONE)
    hr = S_FALSE;
  else
    hr = _Fail(__LINE__, "cannot be read", rc);
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  if (hr == S_OK) hr = _Verify(parent, *element);
  return hr;
}

int VelStorageFile::_Run(sqlite3_stmt* statement) {
  int rc = sqlite3_step(statement);
  sqlite3_reset(statement);
  return rc;
}

void VelStorageFile::_BeginRead() {
  if (_reading || !sqlite3_get_autocommit(_db)) return;  // inside a transaction already
  _reading = _Run(_statements.begin) == SQLITE_DONE;
}

void VelStorageFile::_EndRead() {
  if (!_reading) return;
  _reading = false;
  if (!sqlite3_get_autocommit(_db)) _Run(_statements.commit);  // it wrote nothing: nothing to lose
}

void VelStorageFile::_Settle() {
  if (_pending.Empty() && !_immutable) _EndRead();
}

HRESULT VelStorageFile::_BeginWrite(int line) {
  if (_reading) {
    _reading = false;
    int rc = _Run(_statements.upgrade);
    if (rc == SQLITE_DONE) return S_OK;
    _Run(_statements.rollback);
    // Another connection wrote since the lookups read: begin afresh (a name
    // it made meanwhile is taken over by the insert).
    if ((rc & 0xFF) != SQLITE_BUSY) return _Fail(line, "cannot be written", rc);
  }
  int rc = _Run(_statements.beginWrite);
  if (rc != SQLITE_DONE) return _Fail(line, "cannot be written", rc);
  return S_OK;
}

HRESULT VelStorageFile::_Commit(int line) {
  int rc = _Run(_statements.commit);
  if (rc != SQLITE_DONE) return _Fail(line, "cannot be written", rc);
  return S_OK;
}

void VelStorageFile::_Rollback() {
  if (!sqlite3_get_autocommit(_db)) _Run(_statements.rollback);
}

HRESULT VelStorageFile::Make(int64_t parent, const std::string& name, uint32_t type, Element* element) {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  if (!_Usable(__LINE__)) return E_UNEXPECTED;
  if (!_writable) {
    VelStorageReport(kReportFile, __LINE__, _path, "is open for reading only; \"" + name + "\" cannot be made");
    return E_ACCESSDENIED;
  }
  sqlite3_stmt* s = _statements.insert;
  sqlite3_bind_int64(s, 1, parent);
  sqlite3_bind_text(s, 2, name.data(), int(name.size()), SQLITE_STATIC);
  sqlite3_bind_int64(s, 3, type);
  sqlite3_bind_int64(s, 4, RowCheck(parent, name, "", 0));
  int rc = sqlite3_step(s);
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  if (rc != SQLITE_DONE) return _Fail(__LINE__, "cannot make \"" + name + "\"", rc);
  element->id = sqlite3_last_insert_rowid(_db);
  element->type = type;
  element->name = name;
  element->size = 0;
  return S_OK;
}

HRESULT VelStorageFile::FindOrMake(int64_t parent, const std::string& name, uint32_t type, bool make,
                                   Element* element, bool* made) {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  *made = false;
  if (!make || !_writable) return Find(parent, name, element);
  if (!_Usable(__LINE__)) return E_UNEXPECTED;
  if (type == STGTY_STREAM) {
    // A new stream gets its row with its first write-back; the lookup's
    // transaction is kept for it.
    HRESULT found = _Find(parent, name, element);
    if (found == S_FALSE && FAILED(_ConfirmNames())) found = E_FAIL;
    if (found != S_FALSE) {
      _Settle();
      return found;
    }
    element->id = _pending.Add(parent, name);
    element->type = STGTY_STREAM;
    element->name = name;
    element->size = 0;
    *made = true;
    return S_OK;
  }
  if (!_pending.Empty()) {
    HRESULT flushed = _FlushPending();
    if (FAILED(flushed)) return flushed;
  }
  // One write transaction: the element cannot be made twice, and the
  // file's locks are taken once.
  HRESULT hr = _BeginWrite(__LINE__);
  if (FAILED(hr)) return hr;
  hr = _Find(parent, name, element);
  if (hr == S_FALSE && SUCCEEDED(hr = _ConfirmNames())) {
    hr = Make(parent, name, type, element);
    *made = SUCCEEDED(hr);
  }
  if (SUCCEEDED(hr)) {
    hr = _Commit(__LINE__);
    if (FAILED(hr)) *made = false;
  }
  if (FAILED(hr)) _Rollback();
  return hr;
}

HRESULT VelStorageFile::Next(int64_t parent, int64_t after, Element* element) {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  if (!_Usable(__LINE__)) return E_UNEXPECTED;
  if (!_pending.Empty() && _writable) {
    HRESULT flushed = _FlushPending();  // the enumeration shows every element made
    if (FAILED(flushed)) return flushed;
  }
  // The table itself, in id order from the element listed last: ids are
  // given one after another and never taken back, so every row from there
  // on is seen, and a row lost, moved or put under something that is not an
  // earlier storage is a failure, never a shorter listing. Rows of other
  // storages are passed over (a storage's elements mostly follow each
  // other, so a step reads few of them).
  // An element is made after its storage: the scan starts there at the earliest.
  if (after < parent) after = parent;
  sqlite3_stmt* s = _statements.scan;
  sqlite3_bind_int64(s, 1, after);
  int64_t expected = after + 1;
  HRESULT hr = S_FALSE;
  const char* damage = nullptr;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    const int64_t id = sqlite3_column_int64(s, 0);
    const int64_t under = sqlite3_column_int64(s, 4);
    if (sqlite3_column_type(s, 4) != SQLITE_INTEGER) {
      damage = "damaged (an element row of the wrong types)";
    } else if (id != expected) {
      damage = id < expected ? "damaged (the elements are out of order)" : "damaged (an element row is missing)";
    } else if (under < 0 || under >= id) {
      damage = "damaged (an element is not under an earlier storage)";
    } else if (under == parent) {
      hr = _ReadRow(s, element);
      break;
    } else {
      HRESULT storage = _IsStorage(under);
      if (FAILED(storage)) {
        hr = storage;
        break;
      }
      if (storage == S_FALSE) damage = "damaged (an element is under a stream)";
    }
    if (damage) break;
    ++expected;
  }
  if (!damage && rc != SQLITE_ROW && rc != SQLITE_DONE) hr = _Fail(__LINE__, "cannot be read", rc);
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  // A file that cannot change since its last writer closed it ends where
  // that writer left it.
  if (!damage && rc == SQLITE_DONE && _lastId >= 0 && expected - 1 != _lastId)
    damage = "damaged (element rows are missing at the end)";
  if (damage) {
    VelStorageReport(kReportFile, __LINE__, _path, damage);
    hr = E_FAIL;
  }
  _hasListed = hr == S_OK && _immutable;
  if (_hasListed) {
    _listedParent = parent;
    _listed = *element;
  }
  return hr;
}

HRESULT VelStorageFile::_IsStorage(int64_t id) {
  if (id == kRootId) return S_OK;
  if (_storageIds.count(id)) return S_OK;
  sqlite3_stmt* s = _statements.verify;
  sqlite3_bind_int64(s, 1, id);
  int rc = sqlite3_step(s);
  bool storage = rc == SQLITE_ROW && sqlite3_column_type(s, 2) == SQLITE_INTEGER &&
                 sqlite3_column_int64(s, 2) == STGTY_STORAGE;
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return _Fail(__LINE__, "cannot be read", rc);
  if (!storage) return S_FALSE;
  _storageIds.insert(id);
  return S_OK;
}

HRESULT VelStorageFile::_ConfirmNames() {
  if (_namesConfirmed) return S_OK;
  sqlite3_stmt* s = _statements.names;
  int rc = sqlite3_step(s);
  bool same = false;
  if (rc == SQLITE_ROW) {
    // Ids run from 1 to the largest, beside the state row's 0.
    const int64_t entries = sqlite3_column_int64(s, 0);
    const int64_t rows = sqlite3_column_int64(s, 1) + sqlite3_column_int64(s, 2);
    same = entries == rows;
  }
  sqlite3_reset(s);
  if (rc != SQLITE_ROW) return _Fail(__LINE__, "cannot be read", rc);
  if (!same) {
    VelStorageReport(kReportFile, __LINE__, _path, "damaged (the name index does not match its table)");
    return E_FAIL;
  }
  _namesConfirmed = true;
  return S_OK;
}

HRESULT VelStorageFile::_Verify(int64_t parent, const Element& element) {
  sqlite3_stmt* s = _statements.verify;
  sqlite3_bind_int64(s, 1, element.id);
  int rc = sqlite3_step(s);
  bool same = false;
  if (rc == SQLITE_ROW) {
    const unsigned char* name = sqlite3_column_text(s, 1);
    same = element.id > 0 && element.id != parent && sqlite3_column_type(s, 0) == SQLITE_INTEGER &&
           sqlite3_column_int64(s, 0) == parent && sqlite3_column_int64(s, 2) == int64_t(element.type) &&
           sqlite3_column_int64(s, 3) == int64_t(element.size) &&
           name && size_t(sqlite3_column_bytes(s, 1)) == element.name.size() &&
           std::memcmp(name, element.name.data(), element.name.size()) == 0;
  }
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return _Fail(__LINE__, "cannot be read", rc);
  if (!same) {
    VelStorageReport(kReportFile, __LINE__, _path, "damaged (an index does not match its table)");
    return E_FAIL;
  }
  return S_OK;
}

uint32_t VelStorageFile::RowCheck(int64_t parent, const std::string& name, const void* data, size_t size) {
  unsigned char head[8];
  for (int i = 0; i < 8; ++i) head[i] = static_cast<unsigned char>(uint64_t(parent) >> (8 * i));
  uint32_t crc = VelStorageCrc32(head, sizeof head);
  crc = VelStorageCrc32(name.data(), name.size() + 1, crc);  // with its terminating zero
  return VelStorageCrc32(data, size, crc);
}

std::shared_ptr<VelStream> VelStorageFile::OpenStream(int64_t parent, int64_t id, const std::string& name, bool writable,
                                                      bool fresh) {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  if (!_Usable(__LINE__)) return nullptr;
  id = _pending.RowId(id);
  auto found = _streams.find(id);
  if (found != _streams.end()) {
    if (std::shared_ptr<VelStream> open = found->second.lock()) {
      if (writable && _writable) open->_SetReadOnly(false);
      return open;
    }
  }

  std::unique_ptr<VelStream> stream(new VelStream());
  if (!fresh && !_Load(parent, _pending.RowId(id), name, stream.get())) return nullptr;
  stream->_SetClean();
  if (fresh) stream->MutableBytes();  // its release makes its row, even when nothing is written
  stream->_SetReadOnly(!(writable && _writable));

  // The last reference writes the bytes back, then lets the file go.
  auto* owner = new VelStorageStreamOwner(shared_from_this(), parent, id, name);
  stream->_SetOwner(owner);
  std::shared_ptr<VelStream> shared(stream.release(), [owner](VelStream* last) {
    last->Commit();
    owner->file->_ForgetStream(owner->id, last);
    delete last;
    delete owner;
  });
  _streams[id] = shared;
  return shared;
}

bool VelStorageFile::_Load(int64_t parent, int64_t id, const std::string& name, VelStream* stream) {
  // A storage turned stream by damage would read as an empty stream and
  // hide what is under it.
  sqlite3_stmt* c = _statements.child;
  sqlite3_bind_int64(c, 1, id);
  int found = sqlite3_step(c);
  sqlite3_reset(c);
  sqlite3_clear_bindings(c);
  if (found == SQLITE_ROW) {
    VelStorageReport(kReportFile, __LINE__, _path, "damaged (stream \"" + name + "\" has elements under it)");
    return false;
  }
  if (found != SQLITE_DONE) {
    _Fail(__LINE__, "cannot read stream \"" + name + "\"", found);
    return false;
  }
  sqlite3_stmt* s = _statements.load;
  sqlite3_bind_int64(s, 1, id);
  int rc = sqlite3_step(s);
  std::string damage;
  if (rc == SQLITE_ROW) {
    if (sqlite3_column_type(s, 0) != SQLITE_INTEGER || sqlite3_column_int64(s, 0) != STGTY_STREAM ||
        sqlite3_column_type(s, 1) != SQLITE_INTEGER || sqlite3_column_int64(s, 2) != 1) {
      damage = "damaged (the row of stream \"" + name + "\" is not a stream)";
    } else {
      // The bytes go straight from the file into the stream (the statement
      // keeps the read transaction, so the row cannot change meanwhile):
      // reading a stream costs one copy of it, not SQLite's copy and ours.
      const int64_t size = sqlite3_column_int64(s, 3);
      const uint32_t crc = uint32_t(sqlite3_column_int64(s, 1));
      std::vector<char>& bytes = stream->MutableBytes();
      rc = _ReadBlob(id, size, &bytes);
      if (rc == SQLITE_OK) {
        rc = SQLITE_ROW;
        if (RowCheck(parent, name, bytes.data(), bytes.size()) != crc) {
          damage = "damaged (the bytes of stream \"" + name + "\" fail their check)";
          std::vector<char>().swap(bytes);
        }
      } else {
        std::vector<char>().swap(bytes);
        if ((rc & 0xFF) == SQLITE_CORRUPT) damage = "damaged (the bytes of stream \"" + name + "\" cannot be read)";
      }
    }
  } else if (rc == SQLITE_DONE) {
    damage = "damaged (stream \"" + name + "\" vanished)";
  }
  if (!damage.empty()) {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    VelStorageReport(kReportFile, __LINE__, _path, damage);
    return false;
  }
  if (rc != SQLITE_ROW) {
    _Fail(__LINE__, "cannot read stream \"" + name + "\"", rc);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return false;
  }
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  return true;
}

int VelStorageFile::_ReadBlob(int64_t id, int64_t size, std::vector<char>* bytes) {
  if (size < 0) return SQLITE_CORRUPT;
  try {
    bytes->assign(size_t(size), '\0');
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
  if (size == 0) return SQLITE_OK;
  sqlite3_blob* blob = nullptr;
  int rc = SQLITE_ERROR;
  if (_blob) {
    rc = sqlite3_blob_reopen(_blob, id);
    if (rc == SQLITE_OK) {
      blob = _blob;
    } else {
      // An aborted handle is good for nothing but closing; the fresh open
      // below gives the failure its own message.
      sqlite3_blob_close(_blob);
      _blob = nullptr;
    }
  }
  if (!blob) rc = sqlite3_blob_open(_db, "main", "element", "data", id, 0, &blob);
  if (rc == SQLITE_OK && sqlite3_blob_bytes(blob) != size) rc = SQLITE_CORRUPT;
  constexpr int64_t kChunk = int64_t(1) << 24;
  for (int64_t at = 0; rc == SQLITE_OK && at < size; at += kChunk) {
    int n = int(size - at < kChunk ? size - at : kChunk);
    rc = sqlite3_blob_read(blob, bytes->data() + at, n, int(at));
  }
  if (_immutable && rc == SQLITE_OK && _reading) {
    _blob = blob;  // the kept read transaction keeps the handle good
  } else {
    sqlite3_blob_close(blob);
    if (blob == _blob) _blob = nullptr;
  }
  return rc;
}

void VelStorageFile::_ForgetStream(int64_t id, VelStream* /*stream*/) {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  id = _pending.RowId(id);
  auto found = _streams.find(id);
  if (found != _streams.end() && found->second.expired()) _streams.erase(found);
  // A new stream whose bytes never reached the file (its last write-back
  // failed, and was reported) gets no row later: the write-back of another
  // stream would make it, empty, and a reader would take that for a
  // stream that was stored.
  if (id < 0) _pending.Forget(id);
  _Settle();  // the lookup's transaction was kept for it
}

HRESULT VelStorageFile::WriteBack(int64_t parent, int64_t* id, const std::string& name,
                                  const std::vector<char>& bytes) {
  WriteBackItem item{parent, id, &name, &bytes};
  return WriteBackTogether(&item, 1);
}

HRESULT VelStorageFile::WriteBackTogether(const WriteBackItem* items, size_t count) {
  // The connection and the mode are set once, at the open.
  if (!_Usable(__LINE__)) return E_UNEXPECTED;  // a forked child never joins the parent's line
  if (!_writable) {
    VelStorageReport(kReportFile, __LINE__, _path, "is open for reading only; its streams are not written");
    return E_ACCESSDENIED;
  }
  return _commits.Submit(items, count, this);
}

void VelStorageFile::WriteBatch(VelStorageCommitQueue::Request* const* requests, size_t count) {
  std::lock_guard<std::recursive_mutex> lock(_mutex);
  if (count == 1) {
    requests[0]->result = _WriteBack(requests[0]->items, requests[0]->count);
    return;
  }
  std::vector<WriteBackItem> all;
  for (size_t i = 0; i < count; ++i) all.insert(all.end(), requests[i]->items, requests[i]->items + requests[i]->count);
  HRESULT hr = _WriteBack(all.data(), all.size());
  for (size_t i = 0; i < count; ++i) requests[i]->result = hr;
  if (SUCCEEDED(hr)) return;
  // The batch failed as a whole: each write-back on its own, so that each
  // caller learns of its own (one that cannot be stored fails no other).
  for (size_t i = 0; i < count; ++i) requests[i]->result = _WriteBack(requests[i]->items, requests[i]->count);
}

HRESULT VelStorageFile::_WriteBack(const WriteBackItem* items, size_t count) {
  bool anyNew = false;
  for (size_t i = 0; i < count; ++i) anyNew = anyNew || _pending.RowId(*items[i].id) < 0;
  if (count == 1 && !anyNew && !_reading) {  // one statement, one transaction
    *items[0].id = _pending.RowId(*items[0].id);
    return _UpdateStream(items[0].parent, *items[0].id, *items[0].name, *items[0].bytes);
  }
  // New streams get their rows in the order they were made: each pending
  // stream up to the last one written here, with its bytes when it is
  // written here (one INSERT), empty otherwise; streams already in the
  // file are updated.
  std::vector<const WriteBackItem*> byPending(_pending.Size(), nullptr);
  std::vector<const WriteBackItem*> updates;
  size_t consumed = 0;  // the pending streams whose rows this transaction makes
  for (size_t i = 0; i < count; ++i) {
    int64_t id = _pending.RowId(*items[i].id);
    if (id >= 0) {
      updates.push_back(&items[i]);
      continue;
    }
    size_t at = _pending.IndexOf(id, 0);
    if (at == _pending.Size()) {
      __OmyAssertionFailed(kReportFile, __LINE__, "a new stream is not known to its file");
      return E_UNEXPECTED;
    }
    byPending[at] = &items[i];
    if (at + 1 > consumed) consumed = at + 1;
  }
  HRESULT hr = _BeginWrite(__LINE__);
  if (FAILED(hr)) return hr;
  std::map<int64_t, int64_t> made;
  for (size_t j = 0; j < consumed && SUCCEEDED(hr); ++j) {
    const VelStoragePending::Stream& p = _pending.At(j);
    int64_t rows[2] = {0, 0};
    // Two rows (an exchange's records) in one statement when they can be.
    if (j + 1 < consumed) {
      const VelStoragePending::Stream& q = _pending.At(j + 1);
      const std::vector<char>* both[] = {byPending[j] ? byPending[j]->bytes : nullptr,
                                         byPending[j + 1] ? byPending[j + 1]->bytes : nullptr};
      hr = _InsertPair(p, both[0], q, both[1], rows);
      if (hr == S_OK) {
        made[p.key] = rows[0];
        made[q.key] = rows[1];
        ++j;
        continue;
      }
      if (FAILED(hr)) break;
    }
    hr = _InsertStream(p.parent, p.name, byPending[j] ? byPending[j]->bytes : nullptr, &rows[0]);
    made[p.key] = rows[0];
  }
  for (size_t i = 0; i < updates.size() && SUCCEEDED(hr); ++i) {
    const WriteBackItem& item = *updates[i];
    hr = _UpdateStream(item.parent, _pending.RowId(*item.id), *item.name, *item.bytes);
  }
  if (SUCCEEDED(hr)) hr = _Commit(__LINE__);
  if (FAILED(hr)) {
    _Rollback();
    return hr;
  }
  _Made(made, consumed);
  for (size_t i = 0; i < count; ++i) *items[i].id = _pending.RowId(*items[i].id);
  return S_OK;
}

void VelStorageFile::_Made(const std::map<int64_t, int64_t>& made, size_t consumed) {
  for (const auto& m : made) {
    auto open = _streams.find(m.first);
    if (open != _streams.end()) {
      _streams[m.second] = open->second;
      _streams.erase(open);
    }
  }
  _pending.Made(made, consumed);
}

HRESULT VelStorageFile::_UpdateStream(int64_t parent, int64_t id, const std::string& name,
                                      const std::vector<char>& bytes) {
  sqlite3_stmt* s = _statements.store;
  sqlite3_bind_int64(s, 1, RowCheck(parent, name, bytes.data(), bytes.size()));
  sqlite3_bind_blob64(s, 2, bytes.empty() ? "" : bytes.data(), bytes.size(), SQLITE_STATIC);
  sqlite3_bind_int64(s, 3, id);
  int rc = sqlite3_step(s);
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  if (rc != SQLITE_DONE) return _Fail(__LINE__, "cannot write stream \"" + name + "\"", rc);
  if (sqlite3_changes(_db) != 1) {
    VelStorageReport(kReportFile, __LINE__, _path, "damaged (the row of stream \"" + name + "\" is gone)");
    return E_FAIL;
  }
  return S_OK;
}

HRESULT VelStorageFile::_InsertStream(int64_t parent, const std::string& name, const std::vector<char>* bytes,
                                      int64_t* id) {
  static const std::vector<char> kEmpty;
  const std::vector<char>& data = bytes ? *bytes : kEmpty;
  sqlite3_stmt* s = _statements.insertData;
  sqlite3_bind_int64(s, 1, parent);
  sqlite3_bind_text(s, 2, name.data(), int(name.size()), SQLITE_STATIC);
  sqlite3_bind_int64(s, 3, RowCheck(parent, name, data.data(), data.size()));
  sqlite3_bind_blob64(s, 4, data.empty() ? "" : data.data(), data.size(), SQLITE_STATIC);
  int rc = sqlite3_step(s);
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  if (rc == SQLITE_DONE) {
    *id = sqlite3_last_insert_rowid(_db);
    return S_OK;
  }
  if ((rc & 0xFF) != SQLITE_CONSTRAINT) return _Fail(__LINE__, "cannot make \"" + name + "\"", rc);
  // Another process made the same name meanwhile: take its row over.
  Element element;
  sqlite3_stmt* f = _statements.find;
  sqlite3_bind_int64(f, 1, parent);
  sqlite3_bind_text(f, 2, name.data(), int(name.size()), SQLITE_STATIC);
  rc = sqlite3_step(f);
  HRESULT hr = rc == SQLITE_ROW ? _ReadRow(f, &element) : _Fail(__LINE__, "cannot make \"" + name + "\"", rc);
  sqlite3_reset(f);
  sqlite3_clear_bindings(f);
  if (FAILED(hr)) return hr;
  if (element.type != STGTY_STREAM) {
    VelStorageReport(kReportFile, __LINE__, _path, "\"" + name + "\" is a storage, not a stream");
    return E_FAIL;
  }
  *id = element.id;
  if (!bytes) return S_OK;
  return _UpdateStream(parent, element.id, name, data);
}

HRESULT VelStorageFile::_InsertPair(const VelStoragePending::Stream& first, const std::vector<char>* firstBytes,
                                    const VelStoragePending::Stream& second, const std::vector<char>* secondBytes,
                                    int64_t* ids) {
  static const std::vector<char> kEmpty;
  sqlite3_stmt* s = _statements.insertPair;
  const VelStoragePending::Stream* streams[] = {&first, &second};
  const std::vector<char>* bytes[] = {firstBytes ? firstBytes : &kEmpty, secondBytes ? secondBytes : &kEmpty};
  for (int i = 0; i < 2; ++i) {
    const std::vector<char>& data = *bytes[i];
    sqlite3_bind_int64(s, 4 * i + 1, streams[i]->parent);
    sqlite3_bind_text(s, 4 * i + 2, streams[i]->name.data(), int(streams[i]->name.size()), SQLITE_STATIC);
    sqlite3_bind_int64(s, 4 * i + 3, RowCheck(streams[i]->parent, streams[i]->name, data.data(), data.size()));
    sqlite3_bind_blob64(s, 4 * i + 4, data.empty() ? "" : data.data(), data.size(), SQLITE_STATIC);
  }
  const int rc = sqlite3_step(s);
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  if (rc == SQLITE_DONE && sqlite3_changes(_db) == 2) {
    ids[1] = sqlite3_last_insert_rowid(_db);
    ids[0] = ids[1] - 1;  // ids are given one after another
    return S_OK;
  }
  // A name made meanwhile by another process: one row at a time (the first
  // row may be made already: it is then taken over like the other's).
  if ((rc & 0xFF) == SQLITE_CONSTRAINT) return S_FALSE;
  return _Fail(__LINE__, "cannot make \"" + first.name + "\"", rc);
}

HRESULT VelStorageFile::_InsertPending(size_t count, std::map<int64_t, int64_t>* made) {
  for (size_t i = 0; i < count && i < _pending.Size(); ++i) {
    int64_t row = 0;
    HRESULT hr = _InsertStream(_pending.At(i).parent, _pending.At(i).name, nullptr, &row);
    if (FAILED(hr)) return hr;
    (*made)[_pending.At(i).key] = row;
  }
  return S_OK;
}

HRESULT VelStorageFile::_FlushPending() {
  if (_pending.Empty()) return S_OK;
  HRESULT hr = _BeginWrite(__LINE__);
  if (FAILED(hr)) return hr;
  std::map<int64_t, int64_t> made;
  hr = _InsertPending(_pending.Size(), &made);
  if (SUCCEEDED(hr)) hr = _Commit(__LINE__);
  if (FAILED(hr)) {
    _Rollback();
    return hr;
  }
  _Made(made, _pending.Size());
  return S_OK;
}
