// The live tubes' query and answer streams and the tube that hands them out.
#include "VelComSidlLiveTube.h"

#include <cstring>
#include <new>

// Encodes typed writes into one query frame, passes it to the tube's exchange and serves the
// answer body back as typed reads. Ending the query stream runs the exchange, and the tube then
// keeps the answer until GetAnswerStream moves it into an answer stream. A query must therefore be
// ended before its answer is asked for, and each answer can be fetched once. The answer stream
// owns its bytes and does not refer back to the tube.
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
  // A moved-from string has unspecified content, so it is set to empty explicitly.
  _answer = std::string();
  return S_OK;
}

HRESULT VelComSidlLiveTube::_Send(std::string& queryFrame) {
  // An answer nobody fetched is dropped first, so a failed exchange cannot leave the previous
  // answer to be read as the new one.
  _hasAnswer = false;
  _answer = std::string();
  HRESULT hr = _Exchange(queryFrame, _answer);
  if (FAILED(hr)) {
    _answer = std::string();
    return hr;
  }
  _hasAnswer = true;
  return S_OK;
}

// --- query stream ---

VelComSidlQueryStream::VelComSidlQueryStream(VelComSidlLiveTube* tube) : _tube(tube) {
  // EndStream sends through the tube, so the stream keeps it alive even if the caller has let go
  // of it.
  _tube->AddRef();
}

VelComSidlQueryStream::~VelComSidlQueryStream() { _tube->Release(); }

HRESULT VelComSidlQueryStream::BeginStream() {
  // The writer refers to the frame and a position in it, so it goes before the frame is cleared
  // and a new one is made after. Calling this again discards the items written so far.
  _writer.reset();
  _broken = false;
  _frame.clear();
  _writer.emplace(kVelComSidlQueryRecord, &_frame);
  return S_OK;
}

HRESULT VelComSidlQueryStream::_Add(size_t size, const std::function<void()>& add) {
  if (!_writer) return E_UNEXPECTED;
  if (_broken) return E_FAIL;
  const size_t max = _tube->_MaxRecord();
  // The body size already counts the end tag, and subtracting from the limit avoids overflow. With
  // a limit of 16, an empty body is 2 bytes: a first double (9) fits since 2 <= 7, a second does
  // not since 11 > 7. A refused item leaves the frame untouched, so the query can still be sent
  // without it.
  if (size > max || _writer->BodySize() > max - size) return E_FAIL;
  try {
    add();
  } catch (const std::bad_alloc&) {
    // The item may be half written: this query can no longer be sent.
    _broken = true;
    return E_FAIL;
  }
  return S_OK;
}

HRESULT VelComSidlQueryStream::WriteDouble(double value) {
  return _Add(9, [&] { _writer->AddDouble(value); });
}

HRESULT VelComSidlQueryStream::WriteInt(int value) {
  return _Add(5, [&] { _writer->AddInt(value); });
}

HRESULT VelComSidlQueryStream::WriteString(const VelUnicodeString& value) {
  const std::string& utf8 = value.GetUTF8();
  // One tag byte and a 4-byte count precede the text.
  return _Add(5 + utf8.size(),
              [&] { _writer->AddBytes(VelComSidlStringItem, utf8.data(), utf8.size()); });
}

HRESULT VelComSidlQueryStream::WriteBinary(const char* data, int length) {
  // Null data is accepted with length 0. Each call makes a binary item of its own, the empty one
  // included.
  if (length < 0 || (length > 0 && !data)) return E_INVALIDARG;
  return _Add(5 + size_t(length),
              [&] { _writer->AddBytes(VelComSidlBinaryItem, data, size_t(length)); });
}

HRESULT VelComSidlQueryStream::EndStream() {
  if (!_writer) return E_UNEXPECTED;
  HRESULT hr = E_FAIL;
  if (!_broken) {
    try {
      _writer->Finish();
      hr = _tube->_Send(_frame);
    } catch (const std::bad_alloc&) {
      hr = E_FAIL;
    }
  }
  _writer.reset();
  _broken = false;
  // Assigning a new string, unlike clear, lets go of the frame's memory. Success or failure, the
  // stream then refuses writes until BeginStream.
  _frame = std::string();
  return hr;
}

// --- answer stream ---

VelComSidlAnswerStream::VelComSidlAnswerStream(std::string body)
    : _body(std::move(body)), _reader(_body.data(), _body.size()) {}

HRESULT VelComSidlAnswerStream::BeginStream() {
  _reader = VelComSidlRecordReader(_body.data(), _body.size());
  _offset = 0;
  _lastWasBinary = false;
  _begun = true;
  return S_OK;
}

unsigned int VelComSidlAnswerStream::GetAvailableBytes() {
  // The offset counts the bytes already delivered from a partly read binary. If a 10-byte binary
  // is the last item, 15 bytes are left at first and 11 after reading 4.
  const size_t left = _reader.BytesLeft() - _offset;
  return left > 0xffffffffu ? 0xffffffffu : unsigned(left);
}

bool VelComSidlAnswerStream::_Next(VelComSidlItemKind kind, VelComSidlItemView* item) const {
  // Peeking does not advance, so after a mismatch the caller can try the same item as another
  // type.
  return _reader.Peek(item) && item->kind == kind;
}

HRESULT VelComSidlAnswerStream::ReadDouble(double& value) {
  if (!_begun) return E_UNEXPECTED;
  VelComSidlItemView item;
  if (!_Next(VelComSidlDoubleItem, &item)) return E_FAIL;
  value = item.doubleValue;
  _reader.Next();
  _lastWasBinary = false;
  return S_OK;
}

HRESULT VelComSidlAnswerStream::ReadInt(int& value) {
  if (!_begun) return E_UNEXPECTED;
  VelComSidlItemView item;
  if (!_Next(VelComSidlIntItem, &item)) return E_FAIL;
  value = item.intValue;
  _reader.Next();
  _lastWasBinary = false;
  return S_OK;
}

HRESULT VelComSidlAnswerStream::ReadString(VelUnicodeString& value) {
  if (!_begun) return E_UNEXPECTED;
  VelComSidlItemView item;
  if (!_Next(VelComSidlStringItem, &item)) return E_FAIL;
  value = VelUnicodeString(item.data, item.size);
  _reader.Next();
  _lastWasBinary = false;
  return S_OK;
}

HRESULT VelComSidlAnswerStream::ReadBinary(char* buffer, unsigned int capacity,
                                           unsigned int* count) {
  if (count) *count = 0;
  if (!_begun) return E_UNEXPECTED;
  VelComSidlItemView item;
  // After a finished binary, one more read gives S_FALSE with count 0 rather than a failure, so a
  // loop that reads until nothing comes ends normally.
  if (!_Next(VelComSidlBinaryItem, &item)) return _lastWasBinary ? S_FALSE : E_FAIL;
  if (capacity > 0 && !buffer) return E_INVALIDARG;
  _lastWasBinary = true;
  const size_t left = item.size - _offset;
  const size_t n = left < capacity ? left : capacity;
  if (n) std::memcpy(buffer, item.data + _offset, n);
  _offset += n;
  if (count) *count = unsigned(n);
  // Moving on as soon as the last byte is delivered saves an extra empty read: 8 bytes read 4 at a
  // time give S_OK, then S_FALSE.
  if (_offset == item.size) {
    _reader.Next();
    _offset = 0;
    return S_FALSE;
  }
  return n < capacity ? S_FALSE : S_OK;
}

HRESULT VelComSidlAnswerStream::EndStream() {
  if (!_begun) return E_UNEXPECTED;
  _begun = false;
  // Unread items, or a binary read only in part, give S_FALSE, which is not a failure code.
  return _reader.AtEnd() ? S_OK : S_FALSE;
}
