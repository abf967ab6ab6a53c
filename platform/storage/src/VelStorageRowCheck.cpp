// The row check of an element row (the layout is described in the header).
#include "VelStorageRowCheck.h"

#include "VelStorageCrc.h"

uint32_t VelStorageRowCheck(int64_t parent, const char* name, size_t nameSize, const void* data, size_t size) {
  unsigned char head[8];
  for (int i = 0; i < 8; ++i) head[i] = static_cast<unsigned char>(uint64_t(parent) >> (8 * i));
  uint32_t crc = VelStorageCrc32(head, sizeof head);
  crc = VelStorageCrc32(name, nameSize, crc);
  const char zero = 0;
  crc = VelStorageCrc32(&zero, 1, crc);
  return VelStorageCrc32(data, size, crc);
}
