// The collections library's binary stream: raw bytes, 4- and 8-byte values
// in the writer's byte order, strings (a 16-bit byte count, then UTF-8) and
// a one-byte byte-order mark. It lies over a platform stream, over another
// raw stream, or over memory. Each operation returns the stream, which then
// holds the operation's result code.
#ifndef VelWOmxBinaryStream_h
#define VelWOmxBinaryStream_h

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "VelIOmxBinaryStream.h"
#include "VelResult.h"
#include "VelStream.h"
#include "VelUnicodeString.h"

// Seek origins of the binary stream.
#define OMX_SEEK_BEG 1
// Seek from the position.
#define OMX_SEEK_CUR 2
// Seek from the end.
#define OMX_SEEK_END 3

// The byte-order marks written by WriteEndian.
#define OMX_ENDIAN_LITTLE 0x4C  // 'L'
// The mark of a big-endian writer.
#define OMX_ENDIAN_BIG 0x42     // 'B'

class VEL_STORAGE_API VelWOmxBinaryStream {
 public:
  // Unbound: every operation fails with E_UNEXPECTED until CreateMemoryStream.
  VelWOmxBinaryStream() = default;
  // Over a platform stream, which the caller keeps alive.
  explicit VelWOmxBinaryStream(VelStream* stream) : _stream(stream) {}
  // Over another raw stream, which the caller keeps alive.
  explicit VelWOmxBinaryStream(VelIOmxBinaryStream* raw) : _raw(raw) {}
  VelWOmxBinaryStream(const VelWOmxBinaryStream&) = delete;
  VelWOmxBinaryStream& operator=(const VelWOmxBinaryStream&) = delete;
  virtual ~VelWOmxBinaryStream() = default;

  // Lays the stream over memory of its own: with (null, -1) an empty stream
  // that grows with what is written; with a buffer and a size, a stream
  // that reads a copy of those bytes.
  VelWOmxBinaryStream& CreateMemoryStream(const void* buffer, int64_t size);
  // The memory stream made by CreateMemoryStream, or null.
  VelStream* GetMemoryStream() const { return _memory.get(); }

  // Writes this machine's byte-order mark.
  VelWOmxBinaryStream& WriteEndian();
  // Reads a mark; 4- and 8-byte values are converted afterwards when the
  // writer's byte order was not this machine's. An unknown mark is E_FAIL.
  VelWOmxBinaryStream& ReadEndian();

  // Writes `n` bytes.
  VelWOmxBinaryStream& WriteBytes(const void* data, size_t n);
  // Reads exactly n bytes; E_FAIL when fewer are there (LastCount() tells how many).
  VelWOmxBinaryStream& ReadBytes(void* buffer, size_t n);

  // A 1-, 2-, 4- or 8-byte value in this machine's order.
  VelWOmxBinaryStream& WriteCType(const void* value, int size);
  // Reads a 1-, 2-, 4- or 8-byte value, converted to this machine's order.
  VelWOmxBinaryStream& ReadCType(void* value, int size);

  // A 16-bit byte count in the writer's order, then the UTF-8 bytes. A text
  // of more than 65535 bytes is refused with E_INVALIDARG, nothing written.
  VelWOmxBinaryStream& WriteString(const VelUnicodeString& text, int option = 0);
  // E_FAIL when the count is more than what the stream still holds.
  VelWOmxBinaryStream& ReadString(VelUnicodeString& text, int option = 0);

  // Copies `other` from its current position to its end.
  VelWOmxBinaryStream& WriteStream(VelWOmxBinaryStream& other);

  // origin OMX_SEEK_BEG (1) the beginning, OMX_SEEK_CUR the position, OMX_SEEK_END the end.
  VelWOmxBinaryStream& Seek(int origin, int64_t offset);
  // Sets the compatibility mode (0, the default, is the current format) and clears the result code.
  VelWOmxBinaryStream& SetCompatibilityMode(int mode) {
    _compatibilityMode = mode;
    _result = S_OK;
    return *this;
  }

  // The result code of the last operation.
  HRESULT GetResult() const { return _result; }
  // The result code of the last operation.
  operator HRESULT() const { return _result; }
  // The number of bytes the last read or write moved.
  size_t LastCount() const { return _lastCount; }
  // Bytes between the position and the end (0 when unbound).
  uint64_t Remaining() const;
  // True when values read are converted (the writer's order differs).
  bool IsSwapping() const { return _swap; }

  // Fast path for readers of a stream in memory: the next n bytes in place,
  // or null when fewer than n are held or the stream is not in memory. The
  // position does not move and the result code is not changed; the pointer
  // is good until the stream is next written.
  const char* PeekBytes(size_t n) const;
  // As PeekBytes, all the bytes held from the position on: their count goes
  // to `n`. Null (and 0) when the stream is not in memory or at its end.
  const char* PeekAvailable(size_t* n) const;
  // Moves the position n bytes forward over bytes that PeekBytes showed.
  void SkipBytes(size_t n);
  // Fast path for writers of a stream in memory: room for n > 0 bytes at the
  // position, in place, for the caller to fill at once; the position moves
  // past them. Null when the stream would have to grow first (GrowInPlace),
  // is not in memory or is read-only. The result code is not changed.
  char* WriteInPlace(size_t n);
  // As WriteInPlace, growing the stream to hold the n bytes. Null when the
  // stream is not in memory or is read-only (WriteBytes then answers the
  // failure).
  char* GrowInPlace(size_t n);

 protected:
  HRESULT RawRead(void* buffer, size_t n, size_t* read);
  // Writes `n` bytes at the position; S_OK or the stream's failure.
  HRESULT RawWrite(const void* data, size_t n);

 private:
  VelStream* Target() const { return _stream ? _stream : _memory.get(); }

  VelStream* _stream = nullptr;
  VelIOmxBinaryStream* _raw = nullptr;
  std::unique_ptr<VelStream> _memory;
  HRESULT _result = S_OK;
  size_t _lastCount = 0;
  bool _swap = false;
  int _compatibilityMode = 0;
};

// The binary stream over a platform stream, with byte-order marks.
class VEL_STORAGE_API VelOmsStreamHelper : public VelWOmxBinaryStream {
 public:
  // The binary stream over `stream`, which the caller keeps alive.
  explicit VelOmsStreamHelper(VelStream* stream) : VelWOmxBinaryStream(stream) {}
};

// --- the hot paths, inline ---

inline HRESULT VelWOmxBinaryStream::RawRead(void* buffer, size_t n, size_t* read) {
  *read = 0;
  if (VelStream* s = Target()) {
    if (n > UINT32_MAX) return E_INVALIDARG;
    uint32_t got = 0;
    HRESULT hr = s->Read(buffer, uint32_t(n), &got);
    *read = got;
    return FAILED(hr) ? hr : (got == n ? S_OK : E_FAIL);
  }
  if (_raw) {
    if (n > UINT32_MAX) return E_INVALIDARG;
    uint32_t got = 0;
    HRESULT hr = _raw->ReadRaw(buffer, uint32_t(n), &got);
    *read = got;
    return FAILED(hr) ? hr : (got == n ? S_OK : E_FAIL);
  }
  return E_UNEXPECTED;
}

inline HRESULT VelWOmxBinaryStream::RawWrite(const void* data, size_t n) {
  if (n > UINT32_MAX) return E_INVALIDARG;
  if (VelStream* s = Target()) return s->Write(data, uint32_t(n), nullptr);
  if (_raw) return _raw->WriteRaw(data, uint32_t(n));
  return E_UNEXPECTED;
}

inline VelWOmxBinaryStream& VelWOmxBinaryStream::WriteBytes(const void* data, size_t n) {
  if (n && !data) {
    _result = E_INVALIDARG;
    _lastCount = 0;
    return *this;
  }
  _result = RawWrite(data, n);
  _lastCount = SUCCEEDED(_result) ? n : 0;
  return *this;
}

inline VelWOmxBinaryStream& VelWOmxBinaryStream::ReadBytes(void* buffer, size_t n) {
  if (n && !buffer) {
    _result = E_INVALIDARG;
    _lastCount = 0;
    return *this;
  }
  _result = RawRead(buffer, n, &_lastCount);
  return *this;
}

inline const char* VelWOmxBinaryStream::PeekBytes(size_t n) const {
  VelStream* s = Target();
  if (!s || n > UINT32_MAX) return nullptr;
  uint64_t position = s->Position();
  if (position + n > s->Size()) return nullptr;  // no overflow, as in WriteInPlace
  return s->Bytes().data() + position;
}

inline const char* VelWOmxBinaryStream::PeekAvailable(size_t* n) const {
  *n = 0;
  VelStream* s = Target();
  if (!s) return nullptr;
  uint64_t position = s->Position(), size = s->Size();
  if (position >= size) return nullptr;
  *n = size_t(size - position);
  return s->Bytes().data() + position;
}

inline void VelWOmxBinaryStream::SkipBytes(size_t n) {
  if (VelStream* s = Target()) s->Seek(int64_t(n), VEL_STREAM_SEEK_CUR, nullptr);
}

inline char* VelWOmxBinaryStream::WriteInPlace(size_t n) {
  VelStream* s = Target();
  if (s && !s->IsReadOnly()) [[likely]] {
    uint64_t position = s->Position();
    std::vector<char>& bytes = s->MutableBytes();
    // No overflow: a position is below 2^63 and n below 2^32 here.
    if (n > 0 && n <= UINT32_MAX && position + n <= bytes.size()) [[likely]] {
      s->Seek(int64_t(n), VEL_STREAM_SEEK_CUR, nullptr);
      char* room = bytes.data() + position;
      if (!room) __builtin_unreachable();  // the vector holds n > 0 bytes
      return room;
    }
  }
  return nullptr;
}

inline VelWOmxBinaryStream& VelWOmxBinaryStream::WriteEndian() {
  unsigned char mark = (std::endian::native == std::endian::little ? OMX_ENDIAN_LITTLE : OMX_ENDIAN_BIG);
  if (char* room = WriteInPlace(1)) {
    *room = char(mark);
    _result = S_OK;
    _lastCount = 1;
  } else {
    WriteBytes(&mark, 1);
  }
  if (SUCCEEDED(_result)) _swap = false;
  return *this;
}

inline VelWOmxBinaryStream& VelWOmxBinaryStream::Seek(int origin, int64_t offset) {
  int platformOrigin;
  switch (origin) {
    case OMX_SEEK_BEG: platformOrigin = VEL_STREAM_SEEK_SET; break;
    case OMX_SEEK_CUR: platformOrigin = VEL_STREAM_SEEK_CUR; break;
    case OMX_SEEK_END: platformOrigin = VEL_STREAM_SEEK_END; break;
    default:
      _result = E_INVALIDARG;
      return *this;
  }
  if (VelStream* s = Target())
    _result = s->Seek(offset, platformOrigin, nullptr);
  else if (_raw)
    _result = _raw->SeekRaw(offset, platformOrigin, nullptr);
  else
    _result = E_UNEXPECTED;
  return *this;
}

inline VelWOmxBinaryStream& VelWOmxBinaryStream::WriteCType(const void* value, int size) {
  if (size != 1 && size != 2 && size != 4 && size != 8) {
    _result = E_INVALIDARG;
    return *this;
  }
  return WriteBytes(value, size_t(size));
}

inline VelWOmxBinaryStream& VelWOmxBinaryStream::ReadCType(void* value, int size) {
  if (size != 1 && size != 2 && size != 4 && size != 8) {
    _result = E_INVALIDARG;
    return *this;
  }
  unsigned char bytes[8];
  ReadBytes(bytes, size_t(size));
  if (FAILED(_result)) return *this;
  if (_swap) {
    for (int i = 0; i < size / 2; ++i) {
      unsigned char t = bytes[i];
      bytes[i] = bytes[size - 1 - i];
      bytes[size - 1 - i] = t;
    }
  }
  std::memcpy(value, bytes, size_t(size));
  return *this;
}

#endif
