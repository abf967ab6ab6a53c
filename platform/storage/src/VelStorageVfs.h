// The file-system calls the open path makes before (and beside) SQLite's
// own, made through SQLite's default VFS rather than the OS: the same layer
// as every read and write of the file, so that a VFS put in front of it (a
// test's fault injection, an encrypting or a tracing one) sees them too.
// Names and their journals are the VFS's view: a journal that exists is
// one that is not empty, as SQLite itself decides it.
//
// What the VFS has no call for stays with the OS: what kind of file a path
// is and which (stat, for the registry's device and inode), a folder's
// rights, and the probe of another process's lock.
#ifndef VelStorageVfs_h
#define VelStorageVfs_h

#include <cstddef>
#include <cstdint>
#include <string>

class VelStorageVfs {
 public:
  // True when a file `path` exists and is not empty.
  static bool Exists(const std::string& path);
  // True when the file `path` may be read and written.
  static bool CanWrite(const std::string& path);
  // Reads `size` bytes at `offset` of the file `path` into `buffer`: an
  // SQLite result code (SQLITE_IOERR_SHORT_READ when the file is shorter).
  // When the file cannot be opened, `why` says so: the system's words for
  // its error, or SQLite's for its result; it is empty otherwise.
  static int Read(const std::string& path, void* buffer, int size, int64_t offset, std::string* why);
  // Removes the file `path` when it is there.
  static void Delete(const std::string& path);
};

#endif
