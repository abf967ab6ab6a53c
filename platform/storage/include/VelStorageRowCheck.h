// The check kept in every element row of a storage file, for readers of the
// file's pages that do not go through the storage runtime (salvage). It is
// the CRC-32 (IEEE, zlib's values) of the parent's id as 8 little-endian
// bytes, the name with a terminating zero byte, then the stream's bytes (none
// for a storage).
#ifndef VelStorageRowCheck_h
#define VelStorageRowCheck_h

#include <cstddef>
#include <cstdint>

#include "VelStream.h"

VEL_STORAGE_API uint32_t VelStorageRowCheck(int64_t parent, const char* name, size_t nameSize, const void* data,
                                            size_t size);

#endif
