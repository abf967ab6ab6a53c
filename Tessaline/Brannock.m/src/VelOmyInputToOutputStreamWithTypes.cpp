// The typed copy of a stored record, read through an input stream, into an
// output stream.
#include "VelOmyInputToOutputStreamWithTypes.h"

#include <bit>
#include <cstring>

#include "VelOmyEndianSafeStreamWithTypes.h"
#include "VelOmyReport.h"
#include "VelOmyTypedItemSource.h"
#include "VelWOmxBinaryStream.h"

static const char kReportFile[] = VEL_BRANNOCK_SOURCE(VelOmyInputToOutputStreamWithTypes);

namespace {

constexpr unsigned char kOtherMark =
    std::endian::native == std::endian::little ? OMX_ENDIAN_BIG : OMX_ENDIAN_LITTLE;
// The first piece of a binary item that is read; the buffer then doubles as
// the data comes, so a damaged count costs no more than the data there.
constexpr size_t kFirstPiece = 4096;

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

}  // namespace

VelOmyInputToOutputStreamWithTypes::VelOmyInputToOutputStreamWithTypes(
    VelIComSidlInputStream_var input)
    : _Input(std::move(input)) {}

HRESULT VelOmyInputToOutputStreamWithTypes::_ReadEndian() {
  char mark = 0;
  unsigned int count = 0;
  HRESULT hr = _Input->ReadBinary(&mark, 1, &count);
  if (SUCCEEDED(hr) && count == 1) _Swap = static_cast<unsigned char>(mark) == kOtherMark;
  return hr;
}

HRESULT VelOmyInputToOutputStreamWithTypes::_ReadDataType() {
  char tag = 0;
  unsigned int count = 0;
  HRESULT hr = _Input->ReadBinary(&tag, 1, &count);
  // S_FALSE: the input ended with this byte, which a complete record spends
  // on its end tag.
  if (hr == S_FALSE) return E_FAIL;
  if (FAILED(hr)) return hr;
  if (count != 1) return E_FAIL;
  _DataType = static_cast<signed char>(tag);
  return hr;
}

HRESULT VelOmyInputToOutputStreamWithTypes::_ReadBinaryLength() {
  if (_BinaryLength > 0) return S_OK;
  char bytes[4];
  unsigned int count = 0;
  HRESULT hr = _Input->ReadBinary(bytes, sizeof bytes, &count);
  if (count < sizeof bytes) return E_FAIL;
  if (FAILED(hr)) return hr;
  int length = 0;
  std::memcpy(&length, bytes, sizeof length);
  if (_Swap) length = Swapped(length);
  if (length < 0) return E_FAIL;  // a damaged record
  _BinaryLength = length;
  return hr;
}

HRESULT VelOmyInputToOutputStreamWithTypes::_ReadExactly(unsigned int want,
                                                         std::vector<char>& bytes) {
  bytes.resize(want < kFirstPiece ? want : kFirstPiece);
  size_t delivered = 0;
  while (delivered < want) {
    if (delivered == bytes.size()) {
      size_t grown = bytes.size() * 2;
      bytes.resize(grown < want ? grown : want);
    }
    unsigned int room = unsigned(bytes.size() - delivered);
    unsigned int got = 0;
    HRESULT hr = _Input->ReadBinary(bytes.data() + delivered, room, &got);
    if (FAILED(hr)) return hr;
    delivered += got < room ? got : room;
    if (hr == S_FALSE || got == 0) break;
  }
  // Fewer bytes than announced: a damaged record, nothing of the item is used.
  return delivered == want ? S_OK : E_FAIL;
}

HRESULT VelOmyInputToOutputStreamWithTypes::_ReadDouble(double& value) {
  _DataType = 0;
  HRESULT hr = _Input->ReadDouble(value);
  if (SUCCEEDED(hr) && _Swap) value = Swapped(value);
  return hr;
}

HRESULT VelOmyInputToOutputStreamWithTypes::_ReadInt(int& value) {
  _DataType = 0;
  HRESULT hr = _Input->ReadInt(value);
  if (SUCCEEDED(hr) && _Swap) value = Swapped(value);
  return hr;
}

HRESULT VelOmyInputToOutputStreamWithTypes::_ReadString(VelUnicodeString& value) {
  _DataType = 0;
  if (!_Swap) return _Input->ReadString(value);
  // The input reads counts in this machine's order: read the item's bytes
  // instead and turn the count around.
  char head[2];
  unsigned int count = 0;
  HRESULT hr = _Input->ReadBinary(head, sizeof head, &count);
  if (count != sizeof head) return E_FAIL;
  if (FAILED(hr)) return hr;
  uint16_t length = 0;
  std::memcpy(&length, head, sizeof length);
  length = Swapped(length);
  std::vector<char> bytes;
  hr = _ReadExactly(length, bytes);
  if (FAILED(hr)) return hr;
  return value.BuildFromUTF8(bytes.data(), bytes.size());
}

HRESULT VelOmyInputToOutputStreamWithTypes::_ReadBinary(std::vector<char>& bytes,
                                                        unsigned int& delivered) {
  delivered = 0;
  HRESULT hr = _ReadExactly(unsigned(_BinaryLength), bytes);
  if (FAILED(hr)) return hr;
  delivered = unsigned(_BinaryLength);
  _BinaryLength = 0;
  _DataType = 0;
  return S_OK;
}

// The payloads of the input's items, read without their tags (Extract has
// read the tag already), in the record's byte order.
class VelOmyInputToOutputStreamWithTypes::_InputItems final : public VelOmyTypedItemSource {
 public:
  explicit _InputItems(VelOmyInputToOutputStreamWithTypes& copy) : _Copy(copy) {}

  HRESULT ReadDoubleItem(double& value) override { return _Copy._ReadDouble(value); }
  HRESULT ReadIntItem(int& value) override { return _Copy._ReadInt(value); }
  HRESULT ReadStringItem(VelUnicodeString& value) override { return _Copy._ReadString(value); }
  HRESULT ReadBinaryItem(const char*& data, unsigned int& size) override {
    size = 0;
    HRESULT hr = _Copy._ReadBinaryLength();
    if (SUCCEEDED(hr)) hr = _Copy._ReadBinary(_Bytes, size);
    data = _Bytes.data();
    return hr;
  }

 private:
  VelOmyInputToOutputStreamWithTypes& _Copy;
  std::vector<char> _Bytes;
};

HRESULT VelOmyInputToOutputStreamWithTypes::Extract(VelIComSidlOutputStream_var output) {
  _BinaryLength = 0;
  _DataType = 0;
  _Swap = false;
  if (!_Input) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  HRESULT hr = _Input->BeginStream();
  if (FAILED(hr)) {
    VelOmyReport();
    return hr;
  }
  if (!output) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  hr = output->BeginStream();
  if (FAILED(hr)) {
    VelOmyReport();
    return hr;
  }
  hr = _ReadEndian();
  if (FAILED(hr)) {
    VelOmyReport();
    return hr;
  }

  _InputItems items(*this);
  for (;;) {
    // A failing tag read is the end of the data.
    if (FAILED(_ReadDataType()) || _DataType == VelOmyEndianSafeStreamEnd) break;
    if (!VelOmyTypedRecord::IsItemTag(_DataType)) {
      VelOmyReportMessage("Unknwon VelOmyEndianSafeStreamDataType");
      _DataType = 0;
      continue;
    }
    hr = VelOmyCopyTypedItem(_DataType, items, output.GetPointer(), VelOmyEmptyBinary::Written);
    if (FAILED(hr)) {
      VelOmyReport();
      return hr;
    }
  }

  hr = _Input->EndStream();
  if (FAILED(hr)) {
    VelOmyReport();
    return hr;
  }
  // The copy is complete: the output is ended too, as the other extractions do.
  hr = output->EndStream();
  if (FAILED(hr)) {
    VelOmyReport();
    return hr;
  }
  return S_OK;
}
