// A raw byte stream in memory, shared by reference count (one reference for
// its creator; the last Release deletes it). Stored by the collections'
// maps, and read or written through a VelWOmxBinaryStream laid over it.
#ifndef VelOmxMemoryStream_h
#define VelOmxMemoryStream_h

#include <atomic>

#include "VelIOmxBinaryStream.h"
#include "VelStream.h"

class VEL_STORAGE_API VelOmxMemoryStream : public VelIOmxBinaryStream {
 public:
  // With (null, -1) an empty stream that grows with what is written; with a
  // buffer and a size, a stream that starts with a copy of those bytes.
  static VelOmxMemoryStream* Create(const void* buffer, int64_t size);

  HRESULT ReadRaw(void* buffer, uint32_t size, uint32_t* read) override { return _stream.Read(buffer, size, read); }
  // Writes at the position, growing the stream.
  HRESULT WriteRaw(const void* data, uint32_t size) override { return _stream.Write(data, size, nullptr); }
  HRESULT SeekRaw(int64_t offset, int origin, uint64_t* newPosition) override {
    return _stream.Seek(offset, origin, newPosition);
  }
  // The size in bytes.
  uint64_t SizeRaw() override { return _stream.Size(); }
  unsigned long AddRef() override { return ++_references; }
  // Gives back one reference; the last one deletes the stream.
  unsigned long Release() override {
    unsigned long left = --_references;
    if (left == 0) delete this;
    return left;
  }

  // The stream's bytes as a platform stream, valid as long as the object.
  VelStream* GetStream() { return &_stream; }

 private:
  VelOmxMemoryStream() = default;
  ~VelOmxMemoryStream() override = default;

  VelStream _stream;
  std::atomic<unsigned long> _references{1};
};

#endif
