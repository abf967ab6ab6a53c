// The typed record format: writing items behind a byte-order mark, reading
// them back checked by kind, and replaying a whole record into an output
// stream. Reads of a stream held in memory take the item in place (one look
// at tag and payload); other streams go through the binary stream step by
// step. Both ways leave the same state behind.
#include "VelOmyEndianSafeStreamWithTypes.h"

#include <cstring>
#include <vector>

#include "VelOmyReport.h"

static const char kReportFile[] = VEL_BRANNOCK_SOURCE(VelOmyEndianSafeStreamWithTypes);

namespace {

constexpr size_t kMaxStringBytes = 0xFFFF;

template <class T>
T Swapped(T value) {
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  for (size_t i = 0; i < sizeof(T) / 2; ++i) {
    unsigned char t = bytes[i];
    bytes[i] = bytes[sizeof(T) - 1 - i];
    bytes[sizeof(T) - 1 - i] = t;
  }
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

template <class T>
T Load(const char* p, bool swap) {
  T value;
  std::memcpy(&value, p, sizeof(T));
  return swap ? Swapped(value) : value;
}

}  // namespace

VelOmyEndianSafeStreamWithTypes::VelOmyEndianSafeStreamWithTypes(VelOmyStreamHandler* stream)
    : _Handler(stream), _StreamHelper(stream ? stream->GetStream() : nullptr) {
  _StreamHelper.SetCompatibilityMode(0);
  if (FAILED(_StreamHelper.Seek(OMX_SEEK_BEG, 0)))
    VelFatalError("AssertionFailed:SUCCEEDED(_StreamHelper.Seek(OMX_SEEK_BEG, 0))", nullptr,
                  nullptr, nullptr, kReportFile, __LINE__);
}

VelOmyEndianSafeStreamWithTypes::~VelOmyEndianSafeStreamWithTypes() {
  if (_Writing) _WriteDataType(VelOmyEndianSafeStreamEnd);
}

HRESULT VelOmyEndianSafeStreamWithTypes::WriteEndian() {
  _Writing = true;
  return _StreamHelper.WriteEndian();
}

HRESULT VelOmyEndianSafeStreamWithTypes::ReadEndian() {
  _Writing = false;
  return _StreamHelper.ReadEndian();
}

// --- writing ---

HRESULT VelOmyEndianSafeStreamWithTypes::_WriteDataType(int tag) {
  unsigned char byte = static_cast<unsigned char>(tag);
  return _StreamHelper.WriteBytes(&byte, 1);
}

HRESULT VelOmyEndianSafeStreamWithTypes::_WriteItem(const void* item, size_t size) {
  HRESULT hr = _StreamHelper.WriteBytes(item, size);
  if (FAILED(hr)) VelOmyReport();
  return hr;
}

HRESULT VelOmyEndianSafeStreamWithTypes::WriteDouble(double value) {
  char item[1 + sizeof value];
  item[0] = VelOmyEndianSafeStreamDouble;
  std::memcpy(item + 1, &value, sizeof value);
  return _WriteItem(item, sizeof item);
}

HRESULT VelOmyEndianSafeStreamWithTypes::WriteInt(int value) {
  char item[1 + sizeof value];
  item[0] = VelOmyEndianSafeStreamInt;
  std::memcpy(item + 1, &value, sizeof value);
  return _WriteItem(item, sizeof item);
}

HRESULT VelOmyEndianSafeStreamWithTypes::WriteString(const VelUnicodeString& value) {
  const std::string& bytes = value.GetUTF8();
  if (bytes.size() > kMaxStringBytes) {
    // The 16-bit count cannot hold it; writing nothing keeps the record readable.
    VelOmyReportMessage("String of more than 65535 bytes of UTF-8 cannot be recorded");
    return E_INVALIDARG;
  }
  uint16_t count = static_cast<uint16_t>(bytes.size());
  char item[256];
  if (3 + bytes.size() <= sizeof item) {
    item[0] = VelOmyEndianSafeStreamString;
    std::memcpy(item + 1, &count, 2);
    std::memcpy(item + 3, bytes.data(), bytes.size());
    return _WriteItem(item, 3 + bytes.size());
  }
  item[0] = VelOmyEndianSafeStreamString;
  std::memcpy(item + 1, &count, 2);
  HRESULT hr = _WriteItem(item, 3);
  if (FAILED(hr)) return hr;
  hr = _StreamHelper.WriteBytes(bytes.data(), bytes.size());
  if (FAILED(hr)) {
    // Take the item's head back, so that the next item or the end tag covers it.
    _StreamHelper.Seek(OMX_SEEK_CUR, -3);
    VelOmyReport();
  }
  return hr;
}

HRESULT VelOmyEndianSafeStreamWithTypes::WriteBinary(const char* data, int length) {
  if (length < 0 || (length > 0 && !data)) {
    VelOmyReportMessage("WriteBinary of a negative length or of no data");
    return E_INVALIDARG;
  }
  char head[5];
  head[0] = VelOmyEndianSafeStreamBinary;
  std::memcpy(head + 1, &length, 4);
  HRESULT hr = _WriteItem(head, sizeof head);
  if (FAILED(hr) || length == 0) return hr;
  hr = _StreamHelper.WriteBytes(data, size_t(length));
  if (FAILED(hr)) {
    _StreamHelper.Seek(OMX_SEEK_CUR, -int64_t(sizeof head));
    VelOmyReport();
  }
  return hr;
}

// --- reading ---

HRESULT VelOmyEndianSafeStreamWithTypes::_ReadDataType() {
  unsigned char byte = 0;
  HRESULT hr = _StreamHelper.ReadBytes(&byte, 1);
  _Pending = SUCCEEDED(hr) ? byte : 0;
  _LastWasBinary = _Pending == VelOmyEndianSafeStreamBinary;
  return hr;
}

HRESULT VelOmyEndianSafeStreamWithTypes::_CheckDataType(int expected) {
  if (_Pending == 0) {
    HRESULT hr = _ReadDataType();
    if (FAILED(hr)) {
      VelOmyReport();
      return hr;
    }
  }
  return _Pending == expected ? S_OK : E_FAIL;
}

const char* VelOmyEndianSafeStreamWithTypes::_PeekItem(int tag, size_t size) {
  if (_Pending != 0) return nullptr;
  const char* item = _StreamHelper.PeekBytes(size);
  if (!item || static_cast<unsigned char>(item[0]) != tag) return nullptr;
  _StreamHelper.SkipBytes(size);
  _LastWasBinary = false;
  return item + 1;
}

HRESULT VelOmyEndianSafeStreamWithTypes::_Damaged(int line, const char* what, HRESULT failure) {
  __OmyAssertionFailed(kReportFile, line, what);
  _Pending = 0;
  _Remaining = 0;
  _StreamHelper.Seek(OMX_SEEK_END, 0);
  return failure;
}

HRESULT VelOmyEndianSafeStreamWithTypes::_ReadDouble(double& value) {
  return _StreamHelper.ReadCType(&value, sizeof value);
}

HRESULT VelOmyEndianSafeStreamWithTypes::_ReadInt(int& value) {
  return _StreamHelper.ReadCType(&value, sizeof value);
}

HRESULT VelOmyEndianSafeStreamWithTypes::_ReadString(VelUnicodeString& value) {
  if (const char* head = _StreamHelper.PeekBytes(2)) {
    uint16_t count = Load<uint16_t>(head, _StreamHelper.IsSwapping());
    const char* item = _StreamHelper.PeekBytes(2 + size_t(count));
    if (!item) return _Damaged(__LINE__, "Damaged record: a string runs past the end of the data", E_FAIL);
    HRESULT hr = value.BuildFromUTF8(item + 2, count);
    _StreamHelper.SkipBytes(2 + size_t(count));
    return FAILED(hr) ? hr : S_OK;
  }
  return _StreamHelper.ReadString(value, 0);
}

HRESULT VelOmyEndianSafeStreamWithTypes::_ReadBinary(char* buffer, unsigned int n) {
  return _StreamHelper.ReadBytes(buffer, n);
}

HRESULT VelOmyEndianSafeStreamWithTypes::_ReadBinaryLength() {
  if (_Remaining > 0) return S_OK;
  int count = 0;
  HRESULT hr = _StreamHelper.ReadCType(&count, sizeof count);
  if (FAILED(hr)) return _Damaged(__LINE__, "Damaged record: a binary item's count is cut short", hr);
  if (count < 0 || uint64_t(count) > _StreamHelper.Remaining())
    return _Damaged(__LINE__, "Damaged record: a binary item's count runs past the end of the data",
                    E_FAIL);
  _Remaining = count;
  return hr;
}

HRESULT VelOmyEndianSafeStreamWithTypes::ReadDouble(double& value) {
  if (const char* payload = _PeekItem(VelOmyEndianSafeStreamDouble, 1 + sizeof value)) {
    value = Load<double>(payload, _StreamHelper.IsSwapping());
    return S_OK;
  }
  if (_CheckDataType(VelOmyEndianSafeStreamDouble) != S_OK) return E_FAIL;
  _Pending = 0;
  return _ReadDouble(value);
}

HRESULT VelOmyEndianSafeStreamWithTypes::ReadInt(int& value) {
  if (const char* payload = _PeekItem(VelOmyEndianSafeStreamInt, 1 + sizeof value)) {
    value = Load<int>(payload, _StreamHelper.IsSwapping());
    return S_OK;
  }
  if (_CheckDataType(VelOmyEndianSafeStreamInt) != S_OK) return E_FAIL;
  _Pending = 0;
  int read = 0;
  HRESULT hr = _ReadInt(read);
  value = read;
  return hr;
}

HRESULT VelOmyEndianSafeStreamWithTypes::ReadString(VelUnicodeString& value) {
  if (!_PeekItem(VelOmyEndianSafeStreamString, 1)) {
    if (_CheckDataType(VelOmyEndianSafeStreamString) != S_OK) return E_FAIL;
    _Pending = 0;
  }
  return _ReadString(value);
}

HRESULT VelOmyEndianSafeStreamWithTypes::ReadBinary(char* buffer, unsigned int capacity,
                                                    unsigned int* count) {
  bool wasBinary = _LastWasBinary;
  if (_CheckDataType(VelOmyEndianSafeStreamBinary) != S_OK) {
    if (count) *count = 0;
    return wasBinary ? S_FALSE : E_FAIL;
  }
  HRESULT hr = _ReadBinaryLength();
  if (FAILED(hr)) {
    if (count) *count = 0;
    return hr;
  }
  unsigned int n = unsigned(_Remaining) < capacity ? unsigned(_Remaining) : capacity;
  hr = _ReadBinary(buffer, n);
  unsigned int delivered = SUCCEEDED(hr) ? n : 0;
  _Remaining -= int(delivered);
  if (_Remaining == 0) _Pending = 0;
  if (count) *count = delivered;
  if (FAILED(hr)) return hr;
  return n < capacity || _Remaining == 0 ? S_FALSE : S_OK;
}

HRESULT VelOmyEndianSafeStreamWithTypes::StillHaveSomethigToRead() {
  if (_Pending == 0) {
    if (FAILED(_ReadDataType())) return E_FAIL;
    if (_Pending == 0) return S_OK;  // a zero byte was read: not the end tag
  }
  // A pending end tag stays the end however often this is asked.
  return _Pending != VelOmyEndianSafeStreamEnd ? S_OK : E_FAIL;
}

HRESULT VelOmyEndianSafeStreamWithTypes::Extract(VelIComSidlOutputStream* output) {
  if (!output) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  HRESULT hr = output->BeginStream();
  if (FAILED(hr)) {
    VelOmyReport();
    return hr;
  }
  _Writing = false;
  hr = _StreamHelper.ReadEndian();
  if (FAILED(hr)) {
    VelOmyReport();
    return hr;
  }

  VelUnicodeString text;
  std::vector<char> bytes;
  for (;;) {
    // A failing tag read is the end of the record (one without its end tag).
    if (FAILED(_ReadDataType()) || _Pending == VelOmyEndianSafeStreamEnd) break;
    switch (_Pending) {
      case VelOmyEndianSafeStreamDouble: {
        _Pending = 0;
        double value = 0;
        hr = _ReadDouble(value);
        if (SUCCEEDED(hr)) hr = output->WriteDouble(value);
        break;
      }
      case VelOmyEndianSafeStreamInt: {
        _Pending = 0;
        int value = 0;
        hr = _ReadInt(value);
        if (SUCCEEDED(hr)) hr = output->WriteInt(value);
        break;
      }
      case VelOmyEndianSafeStreamString:
        _Pending = 0;
        hr = _ReadString(text);
        if (SUCCEEDED(hr)) hr = output->WriteString(text);
        break;
      case VelOmyEndianSafeStreamBinary:
        hr = _ReadBinaryLength();
        if (FAILED(hr)) return hr;  // reported by the count read
        if (_Remaining > 0) {
          unsigned int n = unsigned(_Remaining);
          bytes.resize(n);
          hr = _ReadBinary(bytes.data(), n);
          if (SUCCEEDED(hr)) {
            _Remaining = 0;
            _Pending = 0;
            hr = output->WriteBinary(bytes.data(), int(n));
          }
        }
        break;
      default:
        VelOmyReportMessage("Unknwon VelOmyEndianSafeStreamDataType");
        break;
    }
    if (FAILED(hr)) {
      VelOmyReport();
      return hr;
    }
  }

  hr = output->EndStream();
  if (FAILED(hr)) {
    VelOmyReport();
    return hr;
  }
  return S_OK;
}
