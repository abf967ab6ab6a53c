// The open path's calls through the default VFS.
#include "VelStorageVfs.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// The default VFS as it is now (a test may put another in front).
sqlite3_vfs* Vfs() { return sqlite3_vfs_find(nullptr); }

bool Access(const std::string& path, int flags) {
  sqlite3_vfs* vfs = Vfs();
  int result = 0;
  return vfs && vfs->xAccess(vfs, path.c_str(), flags, &result) == SQLITE_OK && result != 0;
}

// The VFS's full name of `path`, which xOpen expects; empty when there is none.
std::string FullName(sqlite3_vfs* vfs, const std::string& path) {
  std::string full(size_t(vfs->mxPathname) + 1, '\0');
  // SQLITE_OK_SYMLINK: a link on the way was followed, as open() would.
  if ((vfs->xFullPathname(vfs, path.c_str(), vfs->mxPathname + 1, &full[0]) & 0xFF) != SQLITE_OK) return "";
  full.resize(std::strlen(full.c_str()));
  return full;
}

}  // namespace

bool VelStorageVfs::Exists(const std::string& path) { return Access(path, SQLITE_ACCESS_EXISTS); }

bool VelStorageVfs::CanWrite(const std::string& path) { return Access(path, SQLITE_ACCESS_READWRITE); }

int VelStorageVfs::Read(const std::string& path, void* buffer, int size, int64_t offset, std::string* why) {
  sqlite3_vfs* vfs = Vfs();
  if (!vfs) {
    *why = sqlite3_errstr(SQLITE_ERROR);
    return SQLITE_ERROR;
  }
  const std::string full = FullName(vfs, path);
  if (full.empty()) {
    *why = sqlite3_errstr(SQLITE_CANTOPEN);
    return SQLITE_CANTOPEN;
  }
  // The VFS keeps the name until the file is closed: `full` outlives it.
  why->clear();
  std::unique_ptr<char[]> space(new char[size_t(vfs->szOsFile)]());
  auto* file = reinterpret_cast<sqlite3_file*>(space.get());
  errno = 0;
  int rc = vfs->xOpen(vfs, full.c_str(), file, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, nullptr);
  if (rc != SQLITE_OK) {
    const int error = vfs->xGetLastError ? vfs->xGetLastError(vfs, 0, nullptr) : 0;
    *why = error != 0 ? std::strerror(error) : sqlite3_errstr(rc);
    if (file->pMethods) file->pMethods->xClose(file);
    return rc;
  }
  rc = file->pMethods->xRead(file, buffer, size, offset);
  file->pMethods->xClose(file);
  return rc;
}

void VelStorageVfs::Delete(const std::string& path) {
  sqlite3_vfs* vfs = Vfs();
  if (vfs) vfs->xDelete(vfs, path.c_str(), 0);  // a file that is not there is no failure
}
