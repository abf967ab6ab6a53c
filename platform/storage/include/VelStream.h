// A stream of a structured storage: a sequence of bytes with a position.
// An open stream works on its bytes in memory; a stream that belongs to a
// storage file writes them back through its owner (Commit, or when the
// last handle on it is released). A stream made on its own lives in memory
// only.
#ifndef VelStream_h
#define VelStream_h

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "VelResult.h"

#include "VelStorageExport.h"

// Seek origins.
#define VEL_STREAM_SEEK_SET 0
// Seek from the position.
#define VEL_STREAM_SEEK_CUR 1
// Seek from the end.
#define VEL_STREAM_SEEK_END 2

// Where a stream's bytes are written back; implemented by the storage.
class VEL_STORAGE_API VelStreamOwner {
 public:
  virtual ~VelStreamOwner() = default;
  // Writes the bytes of `stream` back to the storage, in one transaction; a failure code leaves the
  // stream dirty.
  virtual HRESULT WriteBack(class VelStream* stream) = 0;
  // Writes back several streams of this owner's storage file in one
  // transaction (each stream's owner belongs to the same file); the
  // default writes them back one by one.
  virtual HRESULT WriteBackTogether(class VelStream* const* streams, size_t count);
  // Owners that can write back together answer the same key.
  virtual const void* GroupKey() const { return this; }
};

class VEL_STORAGE_API VelStream {
 public:
  VelStream() = default;
  // A memory stream that starts with `bytes`.
  explicit VelStream(std::string bytes) : _bytes(bytes.begin(), bytes.end()) {}
  VelStream(const VelStream&) = delete;
  VelStream& operator=(const VelStream&) = delete;
  ~VelStream() = default;

  // Reads up to `size` bytes at the position; gives the number read. S_OK
  // when all were read, S_FALSE when the end came first.
  HRESULT Read(void* buffer, uint32_t size, uint32_t* read) {
    size_t available = _position < _bytes.size() ? _bytes.size() - _position : 0;
    size_t n = size < available ? size : available;
    if (n) std::memcpy(buffer, _bytes.data() + _position, n);
    _position += n;
    if (read) *read = uint32_t(n);
    return n == size ? S_OK : S_FALSE;
  }
  // Writes `size` bytes at the position, growing the stream as needed.
  HRESULT Write(const void* data, uint32_t size, uint32_t* written) {
    if (_readOnly) {
      if (written) *written = 0;
      return E_ACCESSDENIED;
    }
    size_t end = _position + size;
    if (end > _bytes.size()) GrowTo(end);
    if (size) std::memcpy(_bytes.data() + _position, data, size);
    _position = end;
    _dirty = true;
    if (written) *written = size;
    return S_OK;
  }
  // Moves the position: origin 0 from the beginning, 1 from the current
  // position, 2 from the end. A position before the beginning is refused
  // with E_INVALIDARG; one past the end is allowed (a write fills the gap
  // with zeros).
  HRESULT Seek(int64_t offset, int origin, uint64_t* newPosition) {
    int64_t base;
    switch (origin) {
      case VEL_STREAM_SEEK_SET: base = 0; break;
      case VEL_STREAM_SEEK_CUR: base = int64_t(_position); break;
      case VEL_STREAM_SEEK_END: base = int64_t(_bytes.size()); break;
      default: return E_INVALIDARG;
    }
    int64_t target = base + offset;
    if (target < 0) return E_INVALIDARG;
    _position = size_t(target);
    if (newPosition) *newPosition = uint64_t(_position);
    return S_OK;
  }
  // The size in bytes.
  uint64_t Size() const { return _bytes.size(); }
  // The position, in bytes from the beginning.
  uint64_t Position() const { return _position; }
  // Cuts or extends (with zeros) the stream to `size` bytes.
  HRESULT SetSize(uint64_t size) {
    if (_readOnly) return E_ACCESSDENIED;
    _bytes.resize(size_t(size));
    _dirty = true;
    return S_OK;
  }
  // Writes the bytes back to the owning storage; S_OK for a memory stream.
  HRESULT Commit() {
    if (!_owner || !_dirty) return S_OK;
    HRESULT hr = _owner->WriteBack(this);
    if (SUCCEEDED(hr)) _dirty = false;
    return hr;
  }

  // The bytes, for the owning storage and for fast readers.
  const std::vector<char>& Bytes() const { return _bytes; }
  // The bytes, for writing in place: the stream becomes dirty.
  std::vector<char>& MutableBytes() { _dirty = true; return _bytes; }
  // True when the bytes changed since they were last written back.
  bool IsDirty() const { return _dirty; }
  // True when the stream refuses writes.
  bool IsReadOnly() const { return _readOnly; }

  // Grows the stream to `size` bytes (zeros). The memory doubles, as a
  // vector's does, except when one write needs more than double: then it
  // leaves room for a few small items past `size`, so that a large item
  // followed by a small one (a binary, then the end tag) does not copy the
  // bytes a second time.
  void GrowTo(size_t size) {
    if (size > _bytes.capacity()) {
      size_t doubled = 2 * _bytes.size();
      _bytes.reserve(size > doubled ? size + kRoomAfterLargeWrite : doubled);
    }
    _bytes.resize(size);
  }

  // --- for the storage that owns the stream ---
  void _SetOwner(VelStreamOwner* owner) { _owner = owner; }
  // The owning storage, or null for a memory stream.
  VelStreamOwner* _Owner() const { return _owner; }
  // Makes the stream refuse writes (E_ACCESSDENIED), or take them again.
  void _SetReadOnly(bool readOnly) { _readOnly = readOnly; }
  // Marks the bytes as written back.
  void _SetClean() { _dirty = false; }

 private:
  static constexpr size_t kRoomAfterLargeWrite = 64;

  std::vector<char> _bytes;
  size_t _position = 0;
  VelStreamOwner* _owner = nullptr;
  bool _dirty = false;
  bool _readOnly = false;
};

#endif
