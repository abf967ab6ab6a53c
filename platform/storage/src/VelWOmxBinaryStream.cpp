// The binary stream: byte-order marks, strings, copies, seeks, memory.
#include "VelWOmxBinaryStream.h"

#include <bit>
#include <vector>

namespace {
// Reads and writes length-prefixed strings, raw copies and in-memory bytes through one stream
// object. Most methods return the stream itself so that calls can be chained, and leave the
// outcome in _result, which the caller has to check. ReadEndian belongs before the values it
// governs, as the mark it reads decides _swap.
constexpr unsigned char kNativeMark =
    std::endian::native == std::endian::little ? OMX_ENDIAN_LITTLE : OMX_ENDIAN_BIG;
}

VelWOmxBinaryStream& VelWOmxBinaryStream::CreateMemoryStream(const void* buffer, int64_t size) {
  _stream = nullptr;
  _raw = nullptr;
  if (buffer && size >= 0)
    _memory = std::make_unique<VelStream>(std::string(static_cast<const char*>(buffer), size_t(size)));
  else
    _memory = std::make_unique<VelStream>();
  // Bytes count as being in this machine's order until ReadEndian finds another mark.
  _swap = false;
  _result = S_OK;
  return *this;
}

VelWOmxBinaryStream& VelWOmxBinaryStream::ReadEndian() {
  unsigned char mark = 0;
  ReadBytes(&mark, 1);
  if (FAILED(_result)) return *this;
  if (mark != OMX_ENDIAN_LITTLE && mark != OMX_ENDIAN_BIG) {
    _result = E_FAIL;
    return *this;
  }
  _swap = mark != kNativeMark;
  return *this;
}

VelWOmxBinaryStream& VelWOmxBinaryStream::WriteString(const VelUnicodeString& text, int /*option*/) {
  const std::string& bytes = text.GetUTF8();
  // The count is 16 bits wide: 65535 bytes still fit, while 65536 would be stored as 0.
  if (bytes.size() > 0xFFFF) {
    _result = E_INVALIDARG;
    _lastCount = 0;
    return *this;
  }
  uint16_t count = uint16_t(bytes.size());
  // One write for count and bytes, so that a failure leaves nothing half written.
  char small[256];
  // Up to 254 bytes of text fit the stack buffer with the two-byte count; 255 make 257 and go
  // through the heap.
  if (bytes.size() + 2 <= sizeof small) {
    std::memcpy(small, &count, 2);
    std::memcpy(small + 2, bytes.data(), bytes.size());
    return WriteBytes(small, bytes.size() + 2);
  }
  std::vector<char> buffer(bytes.size() + 2);
  std::memcpy(buffer.data(), &count, 2);
  std::memcpy(buffer.data() + 2, bytes.data(), bytes.size());
  return WriteBytes(buffer.data(), buffer.size());
}

VelWOmxBinaryStream& VelWOmxBinaryStream::ReadString(VelUnicodeString& text, int /*option*/) {
  uint16_t count = 0;
  ReadCType(&count, 2);
  if (FAILED(_result)) return *this;
  // The count comes from the stream, so it is checked against what is left before memory is
  // reserved for it.
  if (count > Remaining()) {
    _result = E_FAIL;
    return *this;
  }
  std::string bytes(count, '\0');
  ReadBytes(bytes.data(), count);
  if (FAILED(_result)) return *this;
  text = VelUnicodeString(std::move(bytes));
  return *this;
}

VelWOmxBinaryStream& VelWOmxBinaryStream::WriteStream(VelWOmxBinaryStream& other) {
  char buffer[64 * 1024];
  for (;;) {
    size_t got = 0;
    uint64_t left = other.Remaining();
    if (left == 0) break;
    // The remainder is asked for again on each round: 100 KB goes as 64 KB and then 36 KB when the
    // reads come back full.
    size_t n = left < sizeof buffer ? size_t(left) : sizeof buffer;
    HRESULT hr = other.RawRead(buffer, n, &got);
    if (got) {
      HRESULT w = RawWrite(buffer, got);
      if (FAILED(w)) {
        _result = w;
        return *this;
      }
    }
    if (FAILED(hr) || got == 0) break;
  }
  _result = S_OK;
  return *this;
}

uint64_t VelWOmxBinaryStream::Remaining() const {
  // A position beyond the end gives 0, where the plain subtraction would wrap to a huge count.
  if (VelStream* s = Target()) return s->Position() < s->Size() ? s->Size() - s->Position() : 0;
  if (_raw) {
    uint64_t position = 0;
    if (FAILED(_raw->SeekRaw(0, VEL_STREAM_SEEK_CUR, &position))) return 0;
    uint64_t size = _raw->SizeRaw();
    return position < size ? size - position : 0;
  }
  return 0;
}

// Hands out the n bytes at the position for the caller to fill directly, with the position already
// moved past them. At position 10 of 12 bytes, n = 8 grows the stream to 18. The pointer lasts
// only until the bytes are next reallocated.
char* VelWOmxBinaryStream::GrowInPlace(size_t n) {
  VelStream* s = Target();
  if (!s || s->IsReadOnly() || n > UINT32_MAX) return nullptr;
  uint64_t position = s->Position();
  const std::vector<char>& bytes = s->MutableBytes();
  if (position > bytes.size() || bytes.size() - position < n) s->GrowTo(size_t(position + n));
  s->Seek(int64_t(n), VEL_STREAM_SEEK_CUR, nullptr);
  // The address is taken after GrowTo, since growing may move the bytes.
  return s->MutableBytes().data() + position;
}
