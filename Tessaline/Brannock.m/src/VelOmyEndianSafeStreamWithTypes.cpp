// The typed record format: writing items behind a byte-order mark, reading
// them back checked by kind, and replaying a whole record into an output
// stream. The fixed-size items of a stream held in memory are written and
// read in place by the inline paths of the header; everything else goes
// through the binary stream step by step, here. Both ways leave the same
// bytes and the same state behind.
#include "VelOmyEndianSafeStreamWithTypes.h"

#include <cstring>
#include <vector>

#include "VelOmyReport.h"
#include "VelOmyTypedItemSource.h"

static const char kReportFile[] = VEL_BRANNOCK_SOURCE(VelOmyEndianSafeStreamWithTypes);

VelOmyEndianSafeStreamWithTypes::VelOmyEndianSafeStreamWithTypes(VelOmyStreamHandler* stream)
    : VelOmyEndianSafeStreamWithTypes(stream, Borrowed()) {
  _Handler = stream;
}

void VelOmyEndianSafeStreamWithTypes::_SeekFailed() {
  VelFatalError("AssertionFailed:SUCCEEDED(_StreamHelper.Seek(OMX_SEEK_BEG, 0))", nullptr, nullptr,
                nullptr, kReportFile, __LINE__);
}

HRESULT VelOmyEndianSafeStreamWithTypes::ReadEndian() {
  _Writing = false;
  return _StreamHelper.ReadEndian();
}

// --- writing: the ways besides the inline fast paths ---

HRESULT VelOmyEndianSafeStreamWithTypes::_WriteTagStep(int tag) {
  unsigned char byte = static_cast<unsigned char>(tag);
  return _StreamHelper.WriteBytes(&byte, 1);
}

// `payload` holds the item's `size` bytes (4 or 8) in its low-order part.
HRESULT VelOmyEndianSafeStreamWithTypes::_WriteItem(int tag, uint64_t payload, size_t size) {
  char item[1 + 8];
  item[0] = static_cast<char>(tag);
  if (size == 4) {
    uint32_t low = uint32_t(payload);
    std::memcpy(item + 1, &low, 4);
  } else {
    std::memcpy(item + 1, &payload, 8);
  }
  if (char* room = _StreamHelper.GrowInPlace(1 + size)) {
    std::memcpy(room, item, 1 + size);
    return S_OK;
  }
  HRESULT hr = _StreamHelper.WriteBytes(item, 1 + size);  // one write: all of it or nothing
  if (FAILED(hr)) VelOmyReport();
  return hr;
}

HRESULT VelOmyEndianSafeStreamWithTypes::_WriteStringItem(const std::string& bytes) {
  if (bytes.size() > kMaxStringBytes) {
    // The 16-bit count cannot hold it; writing nothing keeps the record readable.
    VelOmyReportMessage("String of more than 65535 bytes of UTF-8 cannot be recorded");
    return E_INVALIDARG;
  }
  uint16_t count = static_cast<uint16_t>(bytes.size());
  char head[3] = {VelOmyEndianSafeStreamString};
  std::memcpy(head + 1, &count, 2);
  if (char* room = _StreamHelper.GrowInPlace(sizeof head + bytes.size())) {
    std::memcpy(room, head, sizeof head);
    if (!bytes.empty()) std::memcpy(room + sizeof head, bytes.data(), bytes.size());
    return S_OK;
  }
  HRESULT hr = _StreamHelper.WriteBytes(head, sizeof head);
  if (SUCCEEDED(hr) && !bytes.empty()) {
    hr = _StreamHelper.WriteBytes(bytes.data(), bytes.size());
    // Take the item's head back, so that the next item or the end tag covers it.
    if (FAILED(hr)) _StreamHelper.Seek(OMX_SEEK_CUR, -int64_t(sizeof head));
  }
  if (FAILED(hr)) VelOmyReport();
  return hr;
}

HRESULT VelOmyEndianSafeStreamWithTypes::_WriteBinaryItem(const char* data, int length) {
  if (length < 0 || (length > 0 && !data)) {
    VelOmyReportMessage("WriteBinary of a negative length or of no data");
    return E_INVALIDARG;
  }
  char head[5] = {VelOmyEndianSafeStreamBinary};
  std::memcpy(head + 1, &length, 4);
  if (char* room = _StreamHelper.GrowInPlace(sizeof head + size_t(length))) {
    std::memcpy(room, head, sizeof head);
    if (length > 0) std::memcpy(room + sizeof head, data, size_t(length));
    return S_OK;
  }
  HRESULT hr = _StreamHelper.WriteBytes(head, sizeof head);
  if (SUCCEEDED(hr) && length > 0) {
    hr = _StreamHelper.WriteBytes(data, size_t(length));
    if (FAILED(hr)) _StreamHelper.Seek(OMX_SEEK_CUR, -int64_t(sizeof head));
  }
  if (FAILED(hr)) VelOmyReport();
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
    uint16_t count = _Load<uint16_t>(head);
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

HRESULT VelOmyEndianSafeStreamWithTypes::_ReadDoubleItem(double& value) {
  if (_CheckDataType(VelOmyEndianSafeStreamDouble) != S_OK) return E_FAIL;
  _Pending = 0;
  return _ReadDouble(value);
}

HRESULT VelOmyEndianSafeStreamWithTypes::_ReadIntItem(int& value) {
  if (_CheckDataType(VelOmyEndianSafeStreamInt) != S_OK) return E_FAIL;
  _Pending = 0;
  int read = 0;
  HRESULT hr = _ReadInt(read);
  value = read;
  return hr;
}

HRESULT VelOmyEndianSafeStreamWithTypes::_ReadStringItem(VelUnicodeString& value) {
  if (_CheckDataType(VelOmyEndianSafeStreamString) != S_OK) return E_FAIL;
  _Pending = 0;
  return _ReadString(value);
}

HRESULT VelOmyEndianSafeStreamWithTypes::_ReadBinaryItem(char* buffer, unsigned int capacity,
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

// The payloads of the record's items, read without their tags (Extract has
// read the tag already), each consumed whole.
class VelOmyEndianSafeStreamWithTypes::_RecordItems final : public VelOmyTypedItemSource {
 public:
  explicit _RecordItems(VelOmyEndianSafeStreamWithTypes& record) : _Record(record) {}

  HRESULT ReadDoubleItem(double& value) override {
    _Record._Pending = 0;
    return _Record._ReadDouble(value);
  }
  HRESULT ReadIntItem(int& value) override {
    _Record._Pending = 0;
    return _Record._ReadInt(value);
  }
  HRESULT ReadStringItem(VelUnicodeString& value) override {
    _Record._Pending = 0;
    return _Record._ReadString(value);
  }
  HRESULT ReadBinaryItem(const char*& data, unsigned int& size) override {
    size = 0;
    HRESULT hr = _Record._ReadBinaryLength();
    if (FAILED(hr)) {
      countFailed = true;
      return hr;
    }
    if (_Record._Remaining <= 0) return hr;  // an item of no bytes
    unsigned int n = unsigned(_Record._Remaining);
    _Bytes.resize(n);
    hr = _Record._ReadBinary(_Bytes.data(), n);
    if (FAILED(hr)) return hr;
    _Record._Remaining = 0;
    _Record._Pending = 0;
    data = _Bytes.data();
    size = n;
    return hr;
  }

  // The last binary count could not be read (and the damage is reported).
  bool countFailed = false;

 private:
  VelOmyEndianSafeStreamWithTypes& _Record;
  std::vector<char> _Bytes;
};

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

  _RecordItems items(*this);
  for (;;) {
    // A failing tag read is the end of the record (one without its end tag).
    if (FAILED(_ReadDataType()) || _Pending == VelOmyEndianSafeStreamEnd) break;
    if (!VelOmyTypedRecord::IsItemTag(_Pending)) {
      VelOmyReportMessage("Unknwon VelOmyEndianSafeStreamDataType");
      continue;
    }
    // An item of no bytes writes nothing: the record holds no data for it.
    hr = VelOmyCopyTypedItem(_Pending, items, output, VelOmyEmptyBinary::Dropped);
    if (FAILED(hr)) {
      if (!items.countFailed) VelOmyReport();  // a failing count is reported where it is read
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
