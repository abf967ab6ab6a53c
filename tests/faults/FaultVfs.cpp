// The shim keeps the wrapped file right after its own header and forwards
// every call; a call of the armed kind is counted and, when its turn comes,
// answered with the failure code the unix VFS gives for the errno a failing
// disk, a full quota or a refused lock produces.
#include "FaultVfs.h"

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

struct State {
  sqlite3_vfs* base = nullptr;
  sqlite3_vfs vfs{};
  std::atomic<int64_t> calls[kFaultKinds]{};
  std::atomic<int64_t> failed{0};
  int armed = -1;  // the armed kind, -1 for none
  int64_t nth = 0;
  int64_t count = 0;  // FaultVfs::kForever: no end
  // Waits for a lock that another connection held, and their watchers.
  std::mutex waitMutex;
  std::condition_variable waitSeen;
  int64_t lockWaits = 0;
  bool stopAwaiting = false;
};
State g_state;

// True when the last lock call of this thread was refused by the shim
// itself (the lock fault), not by a connection that holds the lock.
thread_local bool t_refusedHere = false;

struct FaultFile {
  sqlite3_file base;  // pMethods: the shim's methods
  sqlite3_file* real;  // the wrapped file, right after this header
};

// Counts a call of `kind`: true when this one must fail.
bool Fails(FaultKind kind) {
  int k = int(kind);
  int64_t n = ++g_state.calls[k];
  if (g_state.armed != k) return false;
  bool fail = n >= g_state.nth && (g_state.count == FaultVfs::kForever || n < g_state.nth + g_state.count);
  if (fail) ++g_state.failed;
  return fail;
}

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<FaultFile*>(f)->real; }

int Close(sqlite3_file* f) {
  sqlite3_file* real = Real(f);
  int rc = real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
  f->pMethods = nullptr;
  return rc;
}
int Read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
  if (Fails(FaultKind::kRead)) return SQLITE_IOERR_READ;  // EIO
  return Real(f)->pMethods->xRead(Real(f), buffer, amount, offset);
}
int Write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  if (Fails(FaultKind::kWrite)) return SQLITE_FULL;  // ENOSPC, EDQUOT, EFBIG
  return Real(f)->pMethods->xWrite(Real(f), data, amount, offset);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (Fails(FaultKind::kTruncate)) return SQLITE_IOERR_TRUNCATE;
  return Real(f)->pMethods->xTruncate(Real(f), size);
}
int Sync(sqlite3_file* f, int flags) {
  if (Fails(FaultKind::kSync)) return SQLITE_IOERR_FSYNC;
  return Real(f)->pMethods->xSync(Real(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
  if (Fails(FaultKind::kFileSize)) return SQLITE_IOERR_FSTAT;
  return Real(f)->pMethods->xFileSize(Real(f), size);
}
int Lock(sqlite3_file* f, int level) {
  t_refusedHere = Fails(FaultKind::kLock);
  if (t_refusedHere) return SQLITE_BUSY;  // held by another process
  return Real(f)->pMethods->xLock(Real(f), level);
}
int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); }
int FileControl(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int DeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
  // A refused lock on the shared index answers as the unix VFS does.
  if (flags & SQLITE_SHM_LOCK) {
    t_refusedHere = Fails(FaultKind::kLock);
    if (t_refusedHere) return SQLITE_BUSY;
  }
  return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int ShmUnmap(sqlite3_file* f, int deleteFlag) { return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag); }
int Fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  return Real(f)->pMethods->xFetch(Real(f), offset, amount, out);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) { return Real(f)->pMethods->xUnfetch(Real(f), offset, p); }

const sqlite3_io_methods kMethods = {
    3,           Close,          Read,       Write,       Truncate,   Sync,    FileSize, Lock, Unlock,
    CheckReservedLock, FileControl, SectorSize, DeviceCharacteristics, ShmMap, ShmLock, ShmBarrier, ShmUnmap,
    Fetch,       Unfetch,
};

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  FaultFile* file = reinterpret_cast<FaultFile*>(f);
  file->base.pMethods = nullptr;
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  if (Fails(FaultKind::kOpen)) return SQLITE_CANTOPEN;  // EACCES, EMFILE
  int rc = g_state.base->xOpen(g_state.base, name, file->real, flags, outFlags);
  if (rc == SQLITE_OK) file->base.pMethods = &kMethods;
  return rc;
}
int Delete(sqlite3_vfs*, const char* name, int syncDir) {
  if (Fails(FaultKind::kDelete)) return SQLITE_IOERR_DELETE;
  return g_state.base->xDelete(g_state.base, name, syncDir);
}
int Access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return g_state.base->xAccess(g_state.base, name, flags, out);
}
int FullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return g_state.base->xFullPathname(g_state.base, name, size, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) { return g_state.base->xDlOpen(g_state.base, name); }
void DlError(sqlite3_vfs*, int size, char* out) { g_state.base->xDlError(g_state.base, size, out); }
void (*DlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return g_state.base->xDlSym(g_state.base, handle, symbol);
}
void DlClose(sqlite3_vfs*, void* handle) { g_state.base->xDlClose(g_state.base, handle); }
int Randomness(sqlite3_vfs*, int size, char* out) { return g_state.base->xRandomness(g_state.base, size, out); }
// SQLite waits for a lock through here (its busy handler, and its retries to
// begin a read of the journal), a bounded number of times. A lock the shim
// refused is retried at once, so that a test never sleeps for a fault (and
// a persistent refusal ends the wait quickly). A lock that another
// connection holds is waited for as asked, as on any system: the storage's
// checkpoint thread holds the journal's locks for moments, and a waiter
// whose sleeps took no time would run out of retries, and fail, whenever
// that thread is off its core for a while.
int Sleep(sqlite3_vfs*, int micros) {
  if (t_refusedHere) return micros;
  {
    std::lock_guard<std::mutex> lock(g_state.waitMutex);
    ++g_state.lockWaits;
  }
  g_state.waitSeen.notify_all();
  return g_state.base->xSleep(g_state.base, micros);
}
int CurrentTime(sqlite3_vfs*, double* out) { return g_state.base->xCurrentTime(g_state.base, out); }
int GetLastError(sqlite3_vfs*, int size, char* out) { return g_state.base->xGetLastError(g_state.base, size, out); }
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  return g_state.base->xCurrentTimeInt64(g_state.base, out);
}

}  // namespace

const char* FaultKindName(FaultKind kind) {
  static const char* const kNames[kFaultKinds] = {"open", "read",  "write",     "truncate",
                                                  "sync", "lock",  "file size", "delete"};
  return kNames[int(kind)];
}

FaultVfs::FaultVfs() {
  sqlite3_initialize();
  g_state.base = sqlite3_vfs_find(nullptr);
  sqlite3_vfs& v = g_state.vfs;
  v = sqlite3_vfs{};
  v.iVersion = 2;
  v.szOsFile = int(sizeof(FaultFile)) + g_state.base->szOsFile;
  v.mxPathname = g_state.base->mxPathname;
  v.zName = "brannock-fault";
  v.xOpen = Open;
  v.xDelete = Delete;
  v.xAccess = Access;
  v.xFullPathname = FullPathname;
  v.xDlOpen = DlOpen;
  v.xDlError = DlError;
  v.xDlSym = DlSym;
  v.xDlClose = DlClose;
  v.xRandomness = Randomness;
  v.xSleep = Sleep;
  v.xCurrentTime = CurrentTime;
  v.xGetLastError = GetLastError;
  v.xCurrentTimeInt64 = CurrentTimeInt64;
  Disarm();
  sqlite3_vfs_register(&v, 1);
}

FaultVfs::~FaultVfs() {
  Disarm();
  sqlite3_vfs_unregister(&g_state.vfs);
  sqlite3_vfs_register(g_state.base, 1);
}

void FaultVfs::Arm(FaultKind kind, int64_t nth, int64_t count) {
  Disarm();
  g_state.armed = int(kind);
  g_state.nth = nth;
  g_state.count = count;
}

void FaultVfs::Disarm() {
  g_state.armed = -1;
  for (auto& c : g_state.calls) c = 0;
  g_state.failed = 0;
  std::lock_guard<std::mutex> lock(g_state.waitMutex);
  g_state.lockWaits = 0;
  g_state.stopAwaiting = false;
}

int64_t FaultVfs::Calls(FaultKind kind) const { return g_state.calls[int(kind)]; }
int64_t FaultVfs::Failed() const { return g_state.failed; }

bool FaultVfs::AwaitLockWait() {
  std::unique_lock<std::mutex> lock(g_state.waitMutex);
  g_state.waitSeen.wait(lock, [] { return g_state.lockWaits > 0 || g_state.stopAwaiting; });
  return g_state.lockWaits > 0;
}

void FaultVfs::StopAwaiting() {
  {
    std::lock_guard<std::mutex> lock(g_state.waitMutex);
    g_state.stopAwaiting = true;
  }
  g_state.waitSeen.notify_all();
}
