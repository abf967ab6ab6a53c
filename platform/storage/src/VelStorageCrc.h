// CRC-32 (IEEE) of a stream's bytes, kept beside them in the file so that a
// damaged stream row reads as a failure rather than as wrong bytes.
#ifndef VelStorageCrc_h
#define VelStorageCrc_h

#include <cstddef>
#include <cstdint>

// Chains like zlib's crc32: Crc(b, Crc(a)) is the CRC of a then b.
uint32_t VelStorageCrc32(const void* data, size_t size, uint32_t crc = 0);

// The same values through tables only, on any processor: what the fast path
// is held to.
uint32_t VelStorageCrc32Tables(const void* data, size_t size, uint32_t crc = 0);

#endif
