// The element row of a storage file and the check kept in it: the one
// description of the row layout, for the storage runtime that writes and
// reads rows and for readers of the file's pages that do not go through it
// (the tools' salvage and page reader).
//
// The element table (SQLite, every schema version):
//
//   element(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL,
//           name TEXT NOT NULL, type INTEGER NOT NULL,
//           crc INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(parent, name))
//
//   id      the row id: given one after another, never taken back, so it is
//           the order in which elements were made. 0 is the file's state
//           row (below); elements start at 1.
//   parent  the id of the storage the element is under (0: the root).
//   name    the element's name as given, UTF-8, 1 to 4096 bytes, no zero
//           byte; stored without a terminator.
//   type    2 for a stream, 1 for a storage.
//   crc     the row check below, an integer from 0 to 2^32 - 1.
//   data    a stream's bytes; empty for a storage.
//
// The row check is the CRC-32 (IEEE 802.3, reflected, the values of zlib's
// crc32) over, in this order:
//
//   1. parent, as 8 bytes little-endian (two's complement);
//   2. name's bytes, then one zero byte;
//   3. data's bytes (none for a storage).
//
// The id and the type are not covered: a row moved under another parent
// or renamed fails its check, its place in the order does not.
//
// The state row (id 0, parent 0, name "", type 0) keeps how the last writer
// left the file in its 24 data bytes (VelStorageState); its crc is the row
// check of those bytes under parent 0 and the empty name.
#ifndef VelStorageRowCheck_h
#define VelStorageRowCheck_h

#include <cstddef>
#include <cstdint>

#include "VelStream.h"

// The row check of the row (parent, name of `nameSize` bytes, `size` bytes of data).
VEL_STORAGE_API uint32_t VelStorageRowCheck(int64_t parent, const char* name, size_t nameSize, const void* data,
                                            size_t size);

#endif
