// Collecting the items of one message.
#include "VelPLMMessageCollector.h"

// Turns each accepted write into one typed item, kept in the order written. Writes and EndStream
// are accepted only between BeginStream and EndStream, and answer E_UNEXPECTED otherwise. The
// items stay readable after the end, until the next BeginStream clears them.
VelImplementClass(VelPLMMessageCollector, 1, VelIComSidlOutputStream::MetaObject(), "Velnull",
                  "VelScrambling", sizeof(VelPLMMessageCollector))
VelAddBOARow(VelIComSidlOutputStream, VelPLMMessageCollector);

VelPLMMessageCollector::VelPLMMessageCollector() = default;
VelPLMMessageCollector::~VelPLMMessageCollector() = default;

HRESULT VelPLMMessageCollector::BeginStream() {
  _items.clear();
  _begun = true;
  return S_OK;
}

HRESULT VelPLMMessageCollector::WriteDouble(double value) {
  if (!_begun) return E_UNEXPECTED;
  _items.push_back(VelComSidlItem::Double(value));
  return S_OK;
}

HRESULT VelPLMMessageCollector::WriteInt(int value) {
  if (!_begun) return E_UNEXPECTED;
  _items.push_back(VelComSidlItem::Int(value));
  return S_OK;
}

HRESULT VelPLMMessageCollector::WriteString(const VelUnicodeString& value) {
  if (!_begun) return E_UNEXPECTED;
  _items.push_back(VelComSidlItem::String(value.GetUTF8()));
  return S_OK;
}

HRESULT VelPLMMessageCollector::WriteBinary(const char* data, int length) {
  if (!_begun) return E_UNEXPECTED;
  // A negative length would turn into a huge size_t below. Null data is accepted with length 0 and
  // gives an empty binary item, built from "" because a std::string cannot be made from a null
  // pointer.
  if (length < 0 || (length > 0 && !data)) return E_INVALIDARG;
  _items.push_back(VelComSidlItem::Binary(std::string(data ? data : "", size_t(length))));
  return S_OK;
}

HRESULT VelPLMMessageCollector::EndStream() {
  if (!_begun) return E_UNEXPECTED;
  _begun = false;
  return S_OK;
}
