// The writer of typed records in either byte order.
#include "RecordWriter.h"

#include "VelOmyTypedRecordFormat.h"

#include <cstring>

// Turns record items into tagged bytes in a stream, and also fills streams with raw bytes or with
// another stream's content. A record needs Begin first, which empties the stream and puts the
// mark, then Write for each item, then End. All record bytes pass through _Put, while numbers and
// counts go through _Order first, which swaps them when the mark calls for it. The first failure
// should end the sequence, since nothing already written is taken back.
RecordWriter::RecordWriter(VelOmyStreamHandler* stream, char mark)
    : _stream(stream), _swap(VelOmyTypedRecord::Swapping(static_cast<unsigned char>(mark))), _mark(mark) {
  if (_stream) _stream->AddRef();
}

RecordWriter::~RecordWriter() {
  if (_stream) _stream->Release();
}

template <class T>
T RecordWriter::_Order(T value) const {
  return _swap ? VelOmyTypedRecord::Swapped(value) : value;
}

HRESULT RecordWriter::_Put(const void* data, size_t n) {
  // An empty string or binary is complete with its tag and count, so no write is made for its
  // payload.
  if (n == 0) return S_OK;
  if (n > UINT32_MAX) return E_INVALIDARG;
  uint32_t written = 0;
  HRESULT hr = _stream->GetStream()->Write(data, uint32_t(n), &written);
  // A short write that reports success is made a failure, or the record would be cut unnoticed.
  if (SUCCEEDED(hr) && written != n) hr = E_FAIL;
  return hr;
}

HRESULT RecordWriter::Begin() {
  // The constructor cannot return a result, so a null stream or a bad mark is refused here; _Put
  // uses the stream unchecked.
  if (!_stream || !VelOmyTypedRecord::IsMark(static_cast<unsigned char>(_mark))) return E_INVALIDARG;
  VelStream* stream = _stream->GetStream();
  // Cutting first ensures that a shorter record leaves no tail of the old content after its end
  // tag.
  HRESULT hr = stream->SetSize(0);
  if (SUCCEEDED(hr)) hr = stream->Seek(0, VEL_STREAM_SEEK_SET, nullptr);
  if (SUCCEEDED(hr)) hr = _Put(&_mark, 1);
  return hr;
}

HRESULT RecordWriter::Write(const RecordItem& item) {
  const unsigned char tag = static_cast<unsigned char>(item.kind);
  switch (item.kind) {
    case ItemKind::Double: {
      uint64_t bits;
      std::memcpy(&bits, &item.doubleValue, 8);
      bits = _Order(bits);
      HRESULT hr = _Put(&tag, 1);
      return SUCCEEDED(hr) ? _Put(&bits, 8) : hr;
    }
    case ItemKind::Int: {
      uint32_t bits;
      std::memcpy(&bits, &item.intValue, 4);
      bits = _Order(bits);
      HRESULT hr = _Put(&tag, 1);
      return SUCCEEDED(hr) ? _Put(&bits, 4) : hr;
    }
    case ItemKind::String: {
      // The length is tested before the tag goes out, so a refused item leaves the record as it
      // was.
      if (item.bytes.size() > VelOmyTypedRecord::kMaxStringBytes) return E_INVALIDARG;
      // The size is taken before swapping: 3 bytes give 0x0003, stored from the value 0x0300 when
      // the order is swapped.
      const uint16_t count = _Order(static_cast<uint16_t>(item.bytes.size()));
      HRESULT hr = _Put(&tag, 1);
      if (SUCCEEDED(hr)) hr = _Put(&count, 2);
      return SUCCEEDED(hr) ? _Put(item.bytes.data(), item.bytes.size()) : hr;
    }
    case ItemKind::Binary: {
      // The count is read back as a signed 32-bit number, so 0x7FFFFFFF is the largest that does
      // not turn negative.
      if (item.bytes.size() > 0x7FFFFFFF) return E_INVALIDARG;
      const uint32_t count = _Order(static_cast<uint32_t>(item.bytes.size()));
      HRESULT hr = _Put(&tag, 1);
      if (SUCCEEDED(hr)) hr = _Put(&count, 4);
      return SUCCEEDED(hr) ? _Put(item.bytes.data(), item.bytes.size()) : hr;
    }
  }
  return E_INVALIDARG;
}

HRESULT RecordWriter::End(bool withEndTag) {
  if (!withEndTag) return S_OK;
  const unsigned char tag = VelOmyEndianSafeStreamEnd;
  return _Put(&tag, 1);
}

HRESULT WriteWholeStream(VelOmyStreamHandler* stream, const std::string& bytes) {
  if (!stream) return E_INVALIDARG;
  VelStream* s = stream->GetStream();
  HRESULT hr = s->SetSize(0);
  if (SUCCEEDED(hr)) hr = s->Seek(0, VEL_STREAM_SEEK_SET, nullptr);
  // Empty content needs no write: the cut to zero has already produced it.
  if (SUCCEEDED(hr) && !bytes.empty()) {
    if (bytes.size() > UINT32_MAX) return E_INVALIDARG;
    uint32_t written = 0;
    hr = s->Write(bytes.data(), uint32_t(bytes.size()), &written);
    if (SUCCEEDED(hr) && written != bytes.size()) hr = E_FAIL;
  }
  return hr;
}

// The two streams must be different, because the target is emptied before the source is read.
HRESULT CopyWholeStream(VelOmyStreamHandler* source, VelOmyStreamHandler* target) {
  if (!source || !target) return E_INVALIDARG;
  VelStream* to = target->GetStream();
  HRESULT hr = to->SetSize(0);
  if (SUCCEEDED(hr)) hr = to->Seek(0, VEL_STREAM_SEEK_SET, nullptr);
  if (SUCCEEDED(hr)) hr = source->GetStream()->Seek(0, VEL_STREAM_SEEK_SET, nullptr);
  std::string piece(64 * 1024, '\0');
  while (SUCCEEDED(hr)) {
    uint32_t read = 0;
    const HRESULT got = source->Read(piece.data(), uint32_t(piece.size()), &read);
    // A failed read returns at once, and the target keeps the pieces copied so far.
    if (FAILED(got)) return got;
    // The bytes are written before the end is tested, because the last piece may come with a code
    // other than S_OK. A source of 100000 bytes can arrive as 65536 and then 34464.
    if (read > 0) {
      uint32_t written = 0;
      hr = to->Write(piece.data(), read, &written);
      if (SUCCEEDED(hr) && written != read) hr = E_FAIL;
    }
    if (got != S_OK || read == 0) break;
  }
  return hr;
}
