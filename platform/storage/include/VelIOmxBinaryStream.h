// A raw byte stream that a binary stream can be laid over: the collections
// library's own streams implement it.
#ifndef VelIOmxBinaryStream_h
#define VelIOmxBinaryStream_h

#include <cstdint>

#include "VelResult.h"
#include "VelStream.h"

class VEL_STORAGE_API VelIOmxBinaryStream {
 public:
  virtual ~VelIOmxBinaryStream() = default;
  // Reads up to `size` bytes; gives the number read (S_FALSE when short).
  virtual HRESULT ReadRaw(void* buffer, uint32_t size, uint32_t* read) = 0;
  // Writes `size` bytes at the position.
  virtual HRESULT WriteRaw(const void* data, uint32_t size) = 0;
  // Origins as VelStream's: 0 beginning, 1 current, 2 end.
  virtual HRESULT SeekRaw(int64_t offset, int origin, uint64_t* newPosition) = 0;
  // The size in bytes.
  virtual uint64_t SizeRaw() = 0;
  // Shared streams (VelOmxMemoryStream) count references; a stream kept
  // alive by its owner answers 1 and is never deleted by a release.
  virtual unsigned long AddRef() { return 1; }
  // Each counts references for shared streams; see AddRef.
  virtual unsigned long Release() { return 1; }
};

#endif
