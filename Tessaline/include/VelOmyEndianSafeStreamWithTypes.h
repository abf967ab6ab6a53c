// The typed record format of recorded queries and answers (described in
// VelOmyTypedRecordFormat.h), written to and read from a storage stream.
//
// One object serves one record in one direction. A writer calls WriteEndian,
// writes items and destroys the object, which closes the record with the end
// tag. A reader calls ReadEndian and reads items, or calls Extract once.
// Every count in a record is untrusted: a count that runs past the data, or
// a negative one, is a damaged record and fails the read. The fixed-size
// items of a stream held in memory are written and read in place by the
// inline paths at the end of this header.
#ifndef VelOmyEndianSafeStreamWithTypes_h
#define VelOmyEndianSafeStreamWithTypes_h

#include <cstdint>
#include <cstring>
#include <string>

#include "VelIComSidlOutputStream.h"
#include "VelOmyStreamHandler.h"
#include "VelOmyTypedRecordFormat.h"
#include "VelUnicodeString.h"
#include "VelVar.h"
#include "VelWOmxBinaryStream.h"

#include "BrannockExport.h"

class BRANNOCK_API VelOmyEndianSafeStreamWithTypes {
 public:
  // Binds to the handler's stream and positions it at its start (a fatal
  // report when that fails, also for a null handler).
  explicit VelOmyEndianSafeStreamWithTypes(VelOmyStreamHandler* stream);
  // For an owner that itself holds a reference on `stream` for longer than
  // this object lives (the typed storage streams): no reference is taken.
  struct Borrowed {};
  VelOmyEndianSafeStreamWithTypes(VelOmyStreamHandler* stream, Borrowed);
  // Closes the record with the end tag when this object wrote its mark.
  ~VelOmyEndianSafeStreamWithTypes();
  VelOmyEndianSafeStreamWithTypes(const VelOmyEndianSafeStreamWithTypes&) = delete;
  VelOmyEndianSafeStreamWithTypes& operator=(const VelOmyEndianSafeStreamWithTypes&) = delete;

  // Opens the record: writes its byte-order mark. E_UNEXPECTED when one was written or read
  // already; the stream's failure code otherwise.
  HRESULT WriteEndian();
  // Opens the record for reading: reads its byte-order mark (an unknown mark is E_FAIL); values are
  // converted when the writer's byte order was not this machine's.
  HRESULT ReadEndian();

  // Each write stores one whole item or, on failure, nothing of it.
  HRESULT WriteDouble(double value);
  HRESULT WriteInt(int value);
  // A text of more than 65535 bytes of UTF-8 is refused (E_INVALIDARG).
  HRESULT WriteString(const VelUnicodeString& value);
  // A negative length, or null data with a length, is refused (E_INVALIDARG).
  HRESULT WriteBinary(const char* data, int length);

  // The next item, which must be of the kind asked: E_FAIL and nothing
  // consumed when it is of another kind.
  HRESULT ReadDouble(double& value);
  // The next item as an int, as ReadDouble.
  HRESULT ReadInt(int& value);
  // The next item as a text, as ReadDouble.
  HRESULT ReadString(VelUnicodeString& value);
  // The next bytes of the current or next binary item: S_OK when more bytes
  // of the item follow, S_FALSE when the item is exhausted (and, right after
  // a binary item, when the next item is of another kind); `count` may be null.
  HRESULT ReadBinary(char* buffer, unsigned int capacity, unsigned int* count);
  // S_OK when another item follows, E_FAIL at the end.
  HRESULT StillHaveSomethigToRead();
  // Replays the whole record into `output`, from BeginStream to EndStream.
  // On a failing read or write, the output is left begun.
  HRESULT Extract(VelIComSidlOutputStream* output);

 private:
  static constexpr size_t kMaxStringBytes = 0xFFFF;
  // The items of the record as a source of VelOmyCopyTypedItem, for Extract.
  class _RecordItems;

  HRESULT _WriteDataType(int tag);
  HRESULT _WriteTagStep(int tag);  // _WriteDataType where the stream must grow
  [[noreturn]] static void _SeekFailed();
  HRESULT _ReadDataType();
  HRESULT _CheckDataType(int expected);
  HRESULT _ReadBinaryLength();
  HRESULT _ReadDouble(double& value);
  HRESULT _ReadInt(int& value);
  HRESULT _ReadString(VelUnicodeString& value);
  HRESULT _ReadBinary(char* buffer, unsigned int n);
  // A count that is cut short or runs past the data: reported, and nothing
  // more of the record is read. Answers `failure`.
  HRESULT _Damaged(int line, const char* what, HRESULT failure);

  // The fast paths below work on a stream in memory, in place; these are the
  // ways of every other case (another kind pending, a stream that is not in
  // memory or cannot be written, a refusal), step by step.
  HRESULT _WriteItem(int tag, uint64_t payload, size_t size);
  HRESULT _WriteStringItem(const std::string& bytes);
  HRESULT _WriteBinaryItem(const char* data, int length);
  HRESULT _ReadDoubleItem(double& value);
  HRESULT _ReadIntItem(int& value);
  HRESULT _ReadStringItem(VelUnicodeString& value);
  HRESULT _ReadBinaryItem(char* buffer, unsigned int capacity, unsigned int* count);
  // Copies a few bytes (a short string's) without a call to memcpy.
  static void _CopyBytes(char* to, const char* from, size_t n);
  // The payload of the next item when it is of kind `tag` and its `size`
  // bytes (tag included) are in memory: the item is then consumed. Null otherwise.
  const char* _PeekItem(int tag, size_t size);
  template <class T>
  T _Load(const char* payload) const;

  // The reference held on the handler (null when borrowed).
  VelVar<VelOmyStreamHandler> _Handler;
  VelOmsStreamHelper _StreamHelper;
  int _Remaining = 0;
  int _Pending = 0;
  bool _Writing = false;
  bool _LastWasBinary = false;
};

// --- the hot paths, inline ---

// Construction, the mark and the end tag are a record's own cost, paid
// once per query and answer: inline like the items.
inline VelOmyEndianSafeStreamWithTypes::VelOmyEndianSafeStreamWithTypes(VelOmyStreamHandler* stream,
                                                                        Borrowed)
    : _StreamHelper(stream ? stream->GetStream() : nullptr) {
  _StreamHelper.SetCompatibilityMode(0);
  if (FAILED(_StreamHelper.Seek(OMX_SEEK_BEG, 0))) [[unlikely]] _SeekFailed();
}

inline VelOmyEndianSafeStreamWithTypes::~VelOmyEndianSafeStreamWithTypes() {
  if (_Writing) _WriteDataType(VelOmyEndianSafeStreamEnd);
}

inline HRESULT VelOmyEndianSafeStreamWithTypes::WriteEndian() {
  _Writing = true;
  return _StreamHelper.WriteEndian();
}

inline HRESULT VelOmyEndianSafeStreamWithTypes::_WriteDataType(int tag) {
  if (char* room = _StreamHelper.WriteInPlace(1)) [[likely]] {  // a record written over an older one
    *room = static_cast<char>(tag);
    return S_OK;
  }
  return _WriteTagStep(tag);
}

inline void VelOmyEndianSafeStreamWithTypes::_CopyBytes(char* to, const char* from, size_t n) {
  if (n >= 8 && n <= 16) {  // two copies that may overlap
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4 && n < 8) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 16) {
    std::memcpy(to, from, n);
  } else {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

inline const char* VelOmyEndianSafeStreamWithTypes::_PeekItem(int tag, size_t size) {
  if (_Pending != 0) return nullptr;
  size_t held;
  const char* item = _StreamHelper.PeekAvailable(&held);
  if (held < size || static_cast<unsigned char>(item[0]) != tag) return nullptr;
  _StreamHelper.SkipBytes(size);
  _LastWasBinary = false;
  return item + 1;
}

template <class T>
inline T VelOmyEndianSafeStreamWithTypes::_Load(const char* payload) const {
  static_assert(sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
  T value;
  std::memcpy(&value, payload, sizeof value);
  if (_StreamHelper.IsSwapping()) [[unlikely]] {
    if constexpr (sizeof(T) == 2) {
      uint16_t bits;
      std::memcpy(&bits, &value, 2);
      bits = __builtin_bswap16(bits);
      std::memcpy(&value, &bits, 2);
    } else if constexpr (sizeof(T) == 4) {
      uint32_t bits;
      std::memcpy(&bits, &value, 4);
      bits = __builtin_bswap32(bits);
      std::memcpy(&value, &bits, 4);
    } else {
      uint64_t bits;
      std::memcpy(&bits, &value, 8);
      bits = __builtin_bswap64(bits);
      std::memcpy(&value, &bits, 8);
    }
  }
  return value;
}

inline HRESULT VelOmyEndianSafeStreamWithTypes::WriteDouble(double value) {
  if (char* item = _StreamHelper.WriteInPlace(1 + sizeof value)) [[likely]] {
    item[0] = VelOmyEndianSafeStreamDouble;
    std::memcpy(item + 1, &value, sizeof value);
    return S_OK;
  }
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return _WriteItem(VelOmyEndianSafeStreamDouble, bits, sizeof value);
}

inline HRESULT VelOmyEndianSafeStreamWithTypes::WriteInt(int value) {
  if (char* item = _StreamHelper.WriteInPlace(1 + sizeof value)) [[likely]] {
    item[0] = VelOmyEndianSafeStreamInt;
    std::memcpy(item + 1, &value, sizeof value);
    return S_OK;
  }
  return _WriteItem(VelOmyEndianSafeStreamInt, uint32_t(value), sizeof value);
}

inline HRESULT VelOmyEndianSafeStreamWithTypes::WriteString(const VelUnicodeString& value) {
  const std::string& bytes = value.GetUTF8();
  if (bytes.size() <= kMaxStringBytes) [[likely]] {
    if (char* item = _StreamHelper.WriteInPlace(3 + bytes.size())) [[likely]] {
      uint16_t count = static_cast<uint16_t>(bytes.size());
      item[0] = VelOmyEndianSafeStreamString;
      std::memcpy(item + 1, &count, 2);
      _CopyBytes(item + 3, bytes.data(), bytes.size());
      return S_OK;
    }
  }
  return _WriteStringItem(bytes);
}

inline HRESULT VelOmyEndianSafeStreamWithTypes::WriteBinary(const char* data, int length) {
  if (length >= 0 && (data || length == 0)) [[likely]] {
    if (char* item = _StreamHelper.WriteInPlace(5 + size_t(length))) [[likely]] {
      item[0] = VelOmyEndianSafeStreamBinary;
      std::memcpy(item + 1, &length, 4);
      if (length) std::memcpy(item + 5, data, size_t(length));
      return S_OK;
    }
  }
  return _WriteBinaryItem(data, length);
}

inline HRESULT VelOmyEndianSafeStreamWithTypes::ReadDouble(double& value) {
  if (const char* payload = _PeekItem(VelOmyEndianSafeStreamDouble, 1 + sizeof value)) [[likely]] {
    value = _Load<double>(payload);
    return S_OK;
  }
  return _ReadDoubleItem(value);
}

inline HRESULT VelOmyEndianSafeStreamWithTypes::ReadInt(int& value) {
  if (const char* payload = _PeekItem(VelOmyEndianSafeStreamInt, 1 + sizeof value)) [[likely]] {
    value = _Load<int>(payload);
    return S_OK;
  }
  return _ReadIntItem(value);
}

inline HRESULT VelOmyEndianSafeStreamWithTypes::ReadString(VelUnicodeString& value) {
  if (_Pending == 0) [[likely]] {
    size_t held;
    const char* item = _StreamHelper.PeekAvailable(&held);
    if (held >= 3 && item[0] == VelOmyEndianSafeStreamString) [[likely]] {
      size_t size = 3 + size_t(_Load<uint16_t>(item + 1));
      if (size <= held) [[likely]] {
        HRESULT hr = value.BuildFromUTF8(item + 3, size - 3);
        _StreamHelper.SkipBytes(size);
        _LastWasBinary = false;
        return FAILED(hr) ? hr : S_OK;
      }
    }
  }
  return _ReadStringItem(value);
}

// A whole binary item that fits the buffer, in one step; everything else
// (a piece of an item, another kind, a damaged count) step by step.
inline HRESULT VelOmyEndianSafeStreamWithTypes::ReadBinary(char* buffer, unsigned int capacity,
                                                           unsigned int* count) {
  if (_Pending == 0 && _Remaining == 0) [[likely]] {
    size_t held;
    const char* item = _StreamHelper.PeekAvailable(&held);
    if (held >= 5 && item[0] == VelOmyEndianSafeStreamBinary) [[likely]] {
      int length = _Load<int>(item + 1);
      if (length >= 0 && unsigned(length) <= capacity && size_t(length) <= held - 5 &&
          (buffer || length == 0)) [[likely]] {
        if (length) std::memcpy(buffer, item + 5, size_t(length));
        _StreamHelper.SkipBytes(5 + size_t(length));
        _LastWasBinary = true;
        if (count) *count = unsigned(length);
        return S_FALSE;  // the item is exhausted
      }
    }
  }
  return _ReadBinaryItem(buffer, capacity, count);
}

#endif
