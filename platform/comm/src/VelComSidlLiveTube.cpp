// The live tubes' query and answer streams and the tube that hands them out.
#include "VelComSidlLiveTube.h"

#include <cstring>

VelImplementClass(VelComSidlQueryStream, 1, VelIComSidlOutputStream::MetaObject(), "Velnull",
                  "VelComm", sizeof(VelComSidlQueryStream))
VelAddBOARow(VelIComSidlOutputStream, VelComSidlQueryStream);

VelImplementClass(VelComSidlAnswerStream, 1, VelIComSidlInputStream::MetaObject(), "Velnull",
                  "VelComm", sizeof(VelComSidlAnswerStream))
VelAddBOARow(VelIComSidlInputStream, VelComSidlAnswerStream);

HRESULT VelComSidlLiveTube::SetConnectionParameters(VelHashDico* parameters) {
  return parameters ? S_OK : E_INVALIDARG;
}

HRESULT VelComSidlLiveTube::GetQueryStream(VelIComSidlOutputStream** query) {
  if (!query) return E_INVALIDARG;
  *query = new VelComSidlQueryStream(this);
  return S_OK;
}

HRESULT VelComSidlLiveTube::GetAnswerStream(VelIComSidlInputStream** answer) {
  if (!answer) return E_INVALIDARG;
  if (!_hasAnswer) return E_FAIL;
  _hasAnswer = false;
  *answer = new VelComSidlAnswerStream(std::move(_answer));
  _answer.clear();
  return S_OK;
}

HRESULT VelComSidlLiveTube::_Send(const VelComSidlMessage& query) {
  _hasAnswer = false;
  _answer.clear();
  HRESULT hr = _Exchange(query, _answer);
  if (FAILED(hr)) {
    _answer.clear();
    return hr;
  }
  _hasAnswer = true;
  return S_OK;
}

// --- query stream ---

VelComSidlQueryStream::VelComSidlQueryStream(VelComSidlLiveTube* tube) : _tube(tube) {
  _tube->AddRef();
}

VelComSidlQueryStream::~VelComSidlQueryStream() { _tube->Release(); }

HRESULT VelComSidlQueryStream::BeginStream() {
  _items.clear();
  _size = 2;
  _begun = true;
  return S_OK;
}

HRESULT VelComSidlQueryStream::_Add(VelComSidlItem item) {
  if (!_begun) return E_UNEXPECTED;
  const size_t size = item.EncodedSize();
  if (size > _tube->_MaxRecord() || _size > _tube->_MaxRecord() - size) return E_FAIL;
  _size += size;
  _items.push_back(std::move(item));
  return S_OK;
}

HRESULT VelComSidlQueryStream::WriteDouble(double value) {
  return _Add(VelComSidlItem::Double(value));
}

HRESULT VelComSidlQueryStream::WriteInt(int value) { return _Add(VelComSidlItem::Int(value)); }

HRESULT VelComSidlQueryStream::WriteString(const VelUnicodeString& value) {
  return _Add(VelComSidlItem::String(value.GetUTF8()));
}

HRESULT VelComSidlQueryStream::WriteBinary(const char* data, int length) {
  if (length < 0 || (length > 0 && !data)) return E_INVALIDARG;
  return _Add(VelComSidlItem::Binary(std::string(data ? data : "", size_t(length))));
}

HRESULT VelComSidlQueryStream::EndStream() {
  if (!_begun) return E_UNEXPECTED;
  _begun = false;
  HRESULT hr = _tube->_Send(_items);
  _items.clear();
  return hr;
}

// --- answer stream ---

VelComSidlAnswerStream::VelComSidlAnswerStream(VelComSidlMessage answer)
    : _items(std::move(answer)) {}

HRESULT VelComSidlAnswerStream::BeginStream() {
  _position = 0;
  _offset = 0;
  _lastWasBinary = false;
  _begun = true;
  return S_OK;
}

unsigned int VelComSidlAnswerStream::GetAvailableBytes() {
  size_t left = 0;
  for (size_t i = _position; i < _items.size(); ++i) left += _items[i].EncodedSize();
  if (_position < _items.size()) left -= _offset;
  return left > 0xffffffffu ? 0xffffffffu : unsigned(left);
}

const VelComSidlItem* VelComSidlAnswerStream::_Next(VelComSidlItemKind kind) {
  if (_position >= _items.size() || _items[_position].kind != kind) return nullptr;
  return &_items[_position];
}

HRESULT VelComSidlAnswerStream::ReadDouble(double& value) {
  if (!_begun) return E_UNEXPECTED;
  const VelComSidlItem* item = _Next(VelComSidlDoubleItem);
  if (!item) return E_FAIL;
  value = item->doubleValue;
  ++_position;
  _lastWasBinary = false;
  return S_OK;
}

HRESULT VelComSidlAnswerStream::ReadInt(int& value) {
  if (!_begun) return E_UNEXPECTED;
  const VelComSidlItem* item = _Next(VelComSidlIntItem);
  if (!item) return E_FAIL;
  value = item->intValue;
  ++_position;
  _lastWasBinary = false;
  return S_OK;
}

HRESULT VelComSidlAnswerStream::ReadString(VelUnicodeString& value) {
  if (!_begun) return E_UNEXPECTED;
  const VelComSidlItem* item = _Next(VelComSidlStringItem);
  if (!item) return E_FAIL;
  value = VelUnicodeString(item->bytes);
  ++_position;
  _lastWasBinary = false;
  return S_OK;
}

HRESULT VelComSidlAnswerStream::ReadBinary(char* buffer, unsigned int capacity,
                                           unsigned int* count) {
  if (count) *count = 0;
  if (!_begun) return E_UNEXPECTED;
  const VelComSidlItem* item = _Next(VelComSidlBinaryItem);
  if (!item) return _lastWasBinary ? S_FALSE : E_FAIL;
  if (capacity > 0 && !buffer) return E_INVALIDARG;
  _lastWasBinary = true;
  const size_t left = item->bytes.size() - _offset;
  const size_t n = left < capacity ? left : capacity;
  if (n) std::memcpy(buffer, item->bytes.data() + _offset, n);
  _offset += n;
  if (count) *count = unsigned(n);
  if (_offset == item->bytes.size()) {
    ++_position;
    _offset = 0;
    return S_FALSE;
  }
  return n < capacity ? S_FALSE : S_OK;
}

HRESULT VelComSidlAnswerStream::EndStream() {
  if (!_begun) return E_UNEXPECTED;
  _begun = false;
  return _position >= _items.size() ? S_OK : S_FALSE;
}
