// The header of an SQLite file read through the VFS, without SQLite's pager:
// the magic, our application id, the page size and, when it is final, the
// page count and the list of free pages.
#include "VelStorageHeader.h"

#include <sqlite3.h>

#include <cstring>

#include "VelStorageSchema.h"
#include "VelStorageVfs.h"

namespace {

uint32_t BigEndian32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

}  // namespace

HRESULT VelStorageHeader::Check(const std::string& path, uint64_t size, std::string* reason) {
  if (size == 0) return S_FALSE;
  if (size < 100) {
    *reason = "not a storage (too short for a storage file)";
    return E_FAIL;
  }
  unsigned char header[100];
  std::string why;
  if (VelStorageVfs::Read(path, header, int(sizeof header), 0, &why) != SQLITE_OK) {
    *reason = why.empty() ? "cannot be read (short read of the header)" : "cannot be read (" + why + ")";
    return E_FAIL;
  }
  if (std::memcmp(header, "SQLite format 3", 16) != 0) {
    *reason = "not a storage (not an SQLite database)";
    return E_FAIL;
  }
  if (BigEndian32(header + 68) != VelStorageSchema::kApplicationId) {
    *reason = "not a storage (a database of another program)";
    return E_FAIL;
  }
  uint32_t pageSize = uint32_t(header[16]) << 8 | header[17];
  if (pageSize == 1) pageSize = 65536;
  if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0) {
    *reason = "damaged (bad page size)";
    return E_FAIL;
  }
  // The page count is valid when the "version valid for" matches the change
  // counter, and final when no journal of a crashed writer is left to replay.
  bool replay = VelStorageVfs::Exists(path + "-wal");  // and not empty
  if (!replay && BigEndian32(header + 92) == BigEndian32(header + 24)) {
    uint64_t pages = BigEndian32(header + 28);
    if (size % pageSize != 0 || size < pages * pageSize) {
      *reason = "damaged (the file is cut short)";
      return E_FAIL;
    }
    // The list of free pages: its first page and its length within the
    // file, and one only with the other. A writer takes pages from it, so a
    // damaged one would have it write over pages in use.
    const uint32_t trunk = BigEndian32(header + 32), free = BigEndian32(header + 36);
    if (trunk > pages || free >= pages || (trunk == 0) != (free == 0)) {
      *reason = "damaged (the list of free pages is not sound)";
      return E_FAIL;
    }
  }
  return S_OK;
}
