// An answer held in memory, read by the live tubes' rules.
#include "VelOmyHeldAnswerStream.h"

#include <cstring>
#include <memory>

// Serves an answer from memory, either from items given at construction or from a source stream
// that the first BeginStream reads whole. The reads then walk the items with a position and,
// inside a binary, a byte offset, so a client may take a binary in pieces of its own size. Reads
// are allowed only between BeginStream and EndStream. EndStream also ends the source, and tells
// whether items were left unread.
static const char kReportFile[] = VEL_RECORDING_SOURCE(VelOmyHeldAnswerStream);

VelImplementClass(VelOmyHeldAnswerStream, 1, VelIComSidlInputStream::MetaObject(), "Velnull",
                  VEL_RECORDING_FRAMEWORK, sizeof(VelOmyHeldAnswerStream))

    VelOmyHeldAnswerStream::VelOmyHeldAnswerStream(VelComSidlMessage items)
    : _items(std::move(items)), _filled(true) {}

VelOmyHeldAnswerStream::VelOmyHeldAnswerStream(VelIComSidlInputStream* source)
    : _source(source) {
  // The holder keeps its own reference until its destructor, so the caller may release the source
  // at once.
  if (_source)
    _source->AddRef();
  else
    __OmyAssertionFailed(kReportFile, __LINE__, "no answer to hold");
}

VelOmyHeldAnswerStream::~VelOmyHeldAnswerStream() {
  if (_source) _source->Release();
}

// Appends to `items` without clearing them, until the source says that no bytes are left. On a
// failure the items read before it stay in the list.
HRESULT VelOmyHeldAnswerStream::ReadWhole(VelIComSidlInputStream* source,
                                          VelComSidlMessage* items) {
  if (!source || !items) return E_INVALIDARG;
  std::unique_ptr<char[]> scratch;
  unsigned int room = 0;
  for (;;) {
    const unsigned int left = source->GetAvailableBytes();
    if (left == 0) return S_OK;
    // A read of the wrong kind answers E_FAIL and takes nothing: the kinds
    // are tried in turn, the binary last.
    int i = 0;
    if (SUCCEEDED(source->ReadInt(i))) {
      items->push_back(VelComSidlItem::Int(i));
      continue;
    }
    double d = 0;
    if (SUCCEEDED(source->ReadDouble(d))) {
      items->push_back(VelComSidlItem::Double(d));
      continue;
    }
    VelUnicodeString s;
    if (SUCCEEDED(source->ReadString(s))) {
      items->push_back(VelComSidlItem::String(s.GetUTF8()));
      continue;
    }
    // What is left holds the binary whole: one read of that size takes it.
    if (left > room) {
      scratch.reset(new char[left]);
      room = left;
    }
    std::string bytes;
    HRESULT hr;
    do {
      unsigned int count = 0;
      hr = source->ReadBinary(scratch.get(), room, &count);
      if (FAILED(hr)) return hr;
      // A count beyond the buffer would make the append below read past its end.
      if (count > room) return E_FAIL;
      bytes.append(scratch.get(), count);
      // S_OK promises more of the binary; with no bytes delivered this loop would never end.
      if (hr == S_OK && count == 0) return E_FAIL;  // no progress
    } while (hr == S_OK);
    // An empty binary is valid if reading it used up something of the source. If the available
    // size is unchanged, the outer loop would meet the same item forever.
    if (bytes.empty() && source->GetAvailableBytes() == left) return E_FAIL;  // nothing taken
    items->push_back(VelComSidlItem::Binary(std::move(bytes)));
  }
}

HRESULT VelOmyHeldAnswerStream::BeginStream() {
  // The source is read one time only; a later BeginStream starts again at the first held item. If
  // the source fails to begin, _filled stays false and the next call tries again.
  if (!_filled) {
    if (!_source) {
      __OmyAssertionFailed(kReportFile, __LINE__, "no answer to hold");
      return E_UNEXPECTED;
    }
    const HRESULT hr = _source->BeginStream();
    if (FAILED(hr)) return hr;
    _filled = true;
    // Items the source could not give are not given; its EndStream tells
    // that items were left.
    ReadWhole(_source, &_items);
  }
  _begun = true;
  _lastWasBinary = false;
  _next = 0;
  _offset = 0;
  _left = 0;
  for (const VelComSidlItem& item : _items) _left += item.EncodedSize();
  return S_OK;
}

// Before the first BeginStream the source answers. Afterwards it is the encoded size of the items
// not yet finished, less the bytes already taken from the current binary, capped at what 32 bits
// can hold.
unsigned int VelOmyHeldAnswerStream::GetAvailableBytes() {
  if (!_filled) return _source ? _source->GetAvailableBytes() : 0;
  const uint64_t left = _left - _offset;
  return left > 0xffffffffu ? 0xffffffffu : unsigned(left);
}

// Only looks at the next item. A read of the wrong kind thus takes nothing, and the caller can try
// another kind.
const VelComSidlItem* VelOmyHeldAnswerStream::_Next(VelComSidlItemKind kind) const {
  if (_next >= _items.size() || _items[_next].kind != kind) return nullptr;
  return &_items[_next];
}

// Takes off the item's whole encoded size and clears the offset in the same step, so that the
// bytes of a binary read in pieces are not subtracted twice. The size must be taken before _next
// moves on.
void VelOmyHeldAnswerStream::_Advance() {
  _left -= _items[_next].EncodedSize();
  ++_next;
  _offset = 0;
}

HRESULT VelOmyHeldAnswerStream::ReadDouble(double& value) {
  if (!_begun) return E_UNEXPECTED;
  const VelComSidlItem* item = _Next(VelComSidlDoubleItem);
  if (!item) return E_FAIL;
  value = item->doubleValue;
  _Advance();
  _lastWasBinary = false;
  return S_OK;
}

HRESULT VelOmyHeldAnswerStream::ReadInt(int& value) {
  if (!_begun) return E_UNEXPECTED;
  const VelComSidlItem* item = _Next(VelComSidlIntItem);
  if (!item) return E_FAIL;
  value = item->intValue;
  _Advance();
  _lastWasBinary = false;
  return S_OK;
}

HRESULT VelOmyHeldAnswerStream::ReadString(VelUnicodeString& value) {
  if (!_begun) return E_UNEXPECTED;
  const VelComSidlItem* item = _Next(VelComSidlStringItem);
  if (!item) return E_FAIL;
  value = VelUnicodeString(item->bytes.data(), item->bytes.size());
  _Advance();
  _lastWasBinary = false;
  return S_OK;
}

HRESULT VelOmyHeldAnswerStream::ReadBinary(char* buffer, unsigned int capacity,
                                           unsigned int* count) {
  if (count) *count = 0;
  if (!_begun) return E_UNEXPECTED;
  const VelComSidlItem* item = _Next(VelComSidlBinaryItem);
  // After a finished binary, one more ReadBinary answers S_FALSE with count 0 instead of failing,
  // for clients that read until an empty piece. Reading another kind in between ends this.
  if (!item) return _lastWasBinary ? S_FALSE : E_FAIL;
  if (capacity > 0 && !buffer) return E_INVALIDARG;
  _lastWasBinary = true;
  const size_t left = item->bytes.size() - _offset;
  const size_t n = left < capacity ? left : capacity;
  if (n) std::memcpy(buffer, item->bytes.data() + _offset, n);
  _offset += n;
  if (count) *count = unsigned(n);
  // S_FALSE comes with the last piece itself. Ten bytes read with a capacity of 4 give 4 and 4
  // with S_OK, then 2 with S_FALSE; with a capacity of 5 the second read already answers S_FALSE.
  if (_offset == item->bytes.size()) {
    _Advance();
    return S_FALSE;
  }
  return n < capacity ? S_FALSE : S_OK;
}

HRESULT VelOmyHeldAnswerStream::EndStream() {
  if (!_begun) return E_UNEXPECTED;
  _begun = false;
  const bool unread = _next < _items.size();
  if (!_source) return unread ? S_FALSE : S_OK;
  // The stream can be begun and ended again, but the source is ended one time and its result is
  // kept for later calls.
  if (!_sourceEnded) {
    _sourceEnded = true;
    _sourceEnd = _source->EndStream();
  }
  if (FAILED(_sourceEnd)) return _sourceEnd;
  // S_FALSE means that something was left, either by the client here or by the reading of the
  // source.
  return unread || _sourceEnd == S_FALSE ? S_FALSE : S_OK;
}
