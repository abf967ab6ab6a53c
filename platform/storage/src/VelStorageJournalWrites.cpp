// The journal-write VFS: a forwarding shim over the default VFS, with a
// write buffer on the `-wal` file.
#include "VelStorageJournalWrites.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace {

// A journal frame's header, before its page.
constexpr int kFrameHeader = 24;

// Appending writes of the journal not yet handed down: bytes from `start`.
struct Held {
  std::vector<char> bytes;
  sqlite3_int64 start = 0;
  // The end of the frames written so far (held or not): a frame header
  // before it is one rewritten in place (its checksum), never one appended.
  // The journal's header (at 0) starts the journal afresh.
  sqlite3_int64 end = 0;
  bool afterHeader = false;  // the last write held was a frame header
  bool commit = false;       // ... of a frame that ends a commit
};

struct File {
  sqlite3_file base;    // pMethods: this layer's methods
  sqlite3_file* real;   // the file of the VFS below, in memory of its own
  Held* held;           // the journal's buffer; null for every other file
};

File* Of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
sqlite3_file* Real(sqlite3_file* f) { return Of(f)->real; }

sqlite3_vfs g_vfs{};
sqlite3_vfs* g_registeredOver = nullptr;  // the default when this layer was registered

// The VFS below: the default one now.
sqlite3_vfs* Below() {
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  return vfs && vfs != &g_vfs ? vfs : g_registeredOver;
}

// Hands the held bytes down as one write. When that fails inside a write,
// they are dropped: the write fails, and SQLite gives up the transaction
// they belong to (they may hold the commit frame that write was to end,
// which must never reach the disk later). Any other call keeps
// them for the next try and fails: the transaction either goes on, and its
// commit writes them, or is given up, and they are frames past its end
// that SQLite writes over, as it does those of any transaction given up.
int Flush(sqlite3_file* f, bool dropOnFailure) {
  Held* held = Of(f)->held;
  if (!held || held->bytes.empty()) return SQLITE_OK;
  int rc = Real(f)->pMethods->xWrite(Real(f), held->bytes.data(), int(held->bytes.size()), held->start);
  if (rc != SQLITE_OK && !dropOnFailure) return rc;
  held->bytes.clear();
  held->afterHeader = false;
  held->commit = false;
  return rc;
}

// Writes the held bytes out before another call on the journal.
int Flush(sqlite3_file* f) { return Flush(f, false); }

void Hold(Held* held, const void* data, int amount) {
  const char* bytes = static_cast<const char*>(data);
  held->bytes.insert(held->bytes.end(), bytes, bytes + amount);
}

int Close(sqlite3_file* f) {
  File* file = Of(f);
  int rc = Flush(f, true);
  int closed = file->real->pMethods ? file->real->pMethods->xClose(file->real) : SQLITE_OK;
  sqlite3_free(file->real);
  delete file->held;
  file->real = nullptr;
  file->held = nullptr;
  f->pMethods = nullptr;
  return rc != SQLITE_OK ? rc : closed;
}

int Write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  Held* held = Of(f)->held;
  if (!held) return Real(f)->pMethods->xWrite(Real(f), data, amount, offset);
  if (held->bytes.size() + size_t(amount) > VelStorageJournalWrites::kBound) {
    int rc = Flush(f, true);
    if (rc != SQLITE_OK) return rc;
  }
  const bool appends = offset == held->start + sqlite3_int64(held->bytes.size());
  held->end = offset == 0 ? amount : std::max(held->end, offset + amount);
  if (held->afterHeader && appends) {
    // The page of the frame whose header is held.
    Hold(held, data, amount);
    held->afterHeader = false;
    if (held->commit) return Flush(f, true);
    return SQLITE_OK;
  }
  if (amount == kFrameHeader && !held->afterHeader && offset + amount == held->end &&
      (appends || held->bytes.empty())) {
    if (held->bytes.empty()) held->start = offset;
    Hold(held, data, amount);
    const unsigned char* header = static_cast<const unsigned char*>(data);
    held->afterHeader = true;
    held->commit = (header[4] | header[5] | header[6] | header[7]) != 0;  // the size after the commit
    return SQLITE_OK;
  }
  // The journal's header, a frame or a frame's header rewritten in place,
  // or a piece of one.
  int rc = Flush(f, true);
  if (rc != SQLITE_OK) return rc;
  return Real(f)->pMethods->xWrite(Real(f), data, amount, offset);
}

int Read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
  int rc = Flush(f);
  return rc != SQLITE_OK ? rc : Real(f)->pMethods->xRead(Real(f), buffer, amount, offset);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  int rc = Flush(f);
  if (Of(f)->held) Of(f)->held->end = std::min(Of(f)->held->end, size);
  return rc != SQLITE_OK ? rc : Real(f)->pMethods->xTruncate(Real(f), size);
}
int Sync(sqlite3_file* f, int flags) {
  int rc = Flush(f);
  return rc != SQLITE_OK ? rc : Real(f)->pMethods->xSync(Real(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
  int rc = Flush(f);
  return rc != SQLITE_OK ? rc : Real(f)->pMethods->xFileSize(Real(f), size);
}
int Lock(sqlite3_file* f, int level) {
  int rc = Flush(f);
  return rc != SQLITE_OK ? rc : Real(f)->pMethods->xLock(Real(f), level);
}
int Unlock(sqlite3_file* f, int level) {
  int rc = Flush(f);
  return rc != SQLITE_OK ? rc : Real(f)->pMethods->xUnlock(Real(f), level);
}
int CheckReservedLock(sqlite3_file* f, int* out) {
  int rc = Flush(f);
  return rc != SQLITE_OK ? rc : Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}
int FileControl(sqlite3_file* f, int op, void* arg) {
  int rc = Flush(f);
  return rc != SQLITE_OK ? rc : Real(f)->pMethods->xFileControl(Real(f), op, arg);
}
// Questions about the device: nothing written, nothing to report.
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int DeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  int rc = Flush(f);
  return rc != SQLITE_OK ? rc : Real(f)->pMethods->xShmMap(Real(f), region, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
  int rc = Flush(f);
  return rc != SQLITE_OK ? rc : Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) {
  Flush(f);  // kept for the next call on a failure
  Real(f)->pMethods->xShmBarrier(Real(f));
}
int ShmUnmap(sqlite3_file* f, int deleteFlag) {
  int rc = Flush(f);
  return rc != SQLITE_OK ? rc : Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag);
}
int Fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  int rc = Flush(f);
  return rc != SQLITE_OK ? rc : Real(f)->pMethods->xFetch(Real(f), offset, amount, out);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) {
  int rc = Flush(f);
  return rc != SQLITE_OK ? rc : Real(f)->pMethods->xUnfetch(Real(f), offset, p);
}

// The methods of a file, of the version of the file below (SQLite decides
// from it whether the file can have a journal index, or be mapped).
constexpr sqlite3_io_methods MethodsOfVersion(int version) {
  return {version,   Close,      Read,   Write,   Truncate,   Sync,  FileSize, Lock, Unlock, CheckReservedLock,
          FileControl, SectorSize, DeviceCharacteristics, ShmMap, ShmLock, ShmBarrier, ShmUnmap, Fetch, Unfetch};
}
constexpr sqlite3_io_methods kMethods[] = {MethodsOfVersion(1), MethodsOfVersion(2), MethodsOfVersion(3)};

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  File* file = Of(f);
  file->base.pMethods = nullptr;
  file->real = nullptr;
  file->held = nullptr;
  sqlite3_vfs* below = Below();
  if (!below) return SQLITE_ERROR;
  file->real = static_cast<sqlite3_file*>(sqlite3_malloc64(sqlite3_uint64(below->szOsFile)));
  if (!file->real) return SQLITE_NOMEM;
  std::memset(file->real, 0, size_t(below->szOsFile));
  int rc = below->xOpen(below, name, file->real, flags, outFlags);
  if (rc == SQLITE_OK && !file->real->pMethods) rc = SQLITE_CANTOPEN;
  if (rc == SQLITE_OK && (flags & SQLITE_OPEN_WAL)) {
    file->held = new (std::nothrow) Held;
    if (!file->held) rc = SQLITE_NOMEM;
  }
  if (rc != SQLITE_OK) {
    if (file->real->pMethods) file->real->pMethods->xClose(file->real);
    sqlite3_free(file->real);
    file->real = nullptr;
    return rc;
  }
  int version = file->real->pMethods->iVersion;
  file->base.pMethods = &kMethods[(version < 1 ? 1 : version > 3 ? 3 : version) - 1];
  return SQLITE_OK;
}

// Everything but opening a file goes to the VFS below as it is.
int Delete(sqlite3_vfs*, const char* name, int syncDir) { return Below()->xDelete(Below(), name, syncDir); }
int Access(sqlite3_vfs*, const char* name, int flags, int* out) { return Below()->xAccess(Below(), name, flags, out); }
int FullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return Below()->xFullPathname(Below(), name, size, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) { return Below()->xDlOpen(Below(), name); }
void DlError(sqlite3_vfs*, int size, char* out) { Below()->xDlError(Below(), size, out); }
void (*DlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return Below()->xDlSym(Below(), handle, symbol);
}
void DlClose(sqlite3_vfs*, void* handle) { Below()->xDlClose(Below(), handle); }
int Randomness(sqlite3_vfs*, int size, char* out) { return Below()->xRandomness(Below(), size, out); }
int Sleep(sqlite3_vfs*, int micros) { return Below()->xSleep(Below(), micros); }
int CurrentTime(sqlite3_vfs*, double* out) { return Below()->xCurrentTime(Below(), out); }
int GetLastError(sqlite3_vfs*, int size, char* out) {
  return Below()->xGetLastError ? Below()->xGetLastError(Below(), size, out) : 0;
}
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  sqlite3_vfs* below = Below();
  if (below->iVersion >= 2 && below->xCurrentTimeInt64) return below->xCurrentTimeInt64(below, out);
  double days = 0;
  int rc = below->xCurrentTime(below, &days);
  *out = sqlite3_int64(days * 86400000.0);
  return rc;
}

const char* Register() {
  g_registeredOver = sqlite3_vfs_find(nullptr);
  if (!g_registeredOver) return nullptr;  // SQLite could not start: the open fails as it would
  sqlite3_vfs& v = g_vfs;
  v.iVersion = 2;
  v.szOsFile = int(sizeof(File));
  v.mxPathname = g_registeredOver->mxPathname;
  v.zName = "brannock-journal-writes";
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
  if (sqlite3_vfs_register(&v, 0) != SQLITE_OK) return nullptr;
  return v.zName;
}

}  // namespace

const char* VelStorageJournalWrites::Name() {
  static const char* name = Register();
  return name;
}
