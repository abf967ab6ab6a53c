// Opening or sealing the binaries of an answer.
#include "VelPLMScramblingAnswerStream.h"

#include <cstring>

#include "VelReport.h"

// Wraps an answer stream and converts its binaries while numbers and strings pass straight
// through. A binary is read whole, sealed or opened through the session, and then handed out in
// pieces as large as the caller's buffer. The session must already hold the query's choice of key,
// as its state decides whether binaries are converted, copied or refused. BeginStream resets the
// item in hand and the running index, which has to follow the order used by the other side.
static const char kReportFile[] = "platform\\scrambling\\src\\VelPLMScramblingAnswerStream";

VelImplementClass(VelPLMScramblingAnswerStream, 1, VelIComSidlInputStream::MetaObject(),
                  "Velnull", "VelScrambling", sizeof(VelPLMScramblingAnswerStream))
VelAddBOARow(VelIComSidlInputStream, VelPLMScramblingAnswerStream);

namespace {
// The piece read from the wrapped stream at a time.
constexpr unsigned int kChunk = 64 * 1024;
}  // namespace

VelPLMScramblingAnswerStream::VelPLMScramblingAnswerStream(
    std::shared_ptr<VelPLMScramblingSession> session, VelPLMScramblingWork work,
    VelIComSidlInputStream* source)
    : _session(std::move(session)), _work(work), _source(source) {}

VelPLMScramblingAnswerStream::~VelPLMScramblingAnswerStream() = default;

HRESULT VelPLMScramblingAnswerStream::BeginStream() {
  if (!_source) {
    __OmyAssertionFailed(kReportFile, __LINE__, "no wrapped answer stream");
    return E_UNEXPECTED;
  }
  _item.clear();
  _offset = 0;
  _inItem = false;
  _index = 0;
  return _source->BeginStream();
}

unsigned int VelPLMScramblingAnswerStream::GetAvailableBytes() {
  if (!_source) return 0;
  // Added in 64 bits and then capped, so the sum cannot wrap round to a small number. Bytes still
  // in the wrapped stream count at their unconverted size.
  const unsigned long long left = (unsigned long long)_source->GetAvailableBytes() +
                                  (_inItem ? _item.size() - _offset : 0);
  return left > 0xFFFFFFFFull ? 0xFFFFFFFFu : unsigned(left);
}

// A binary read only in part is the item in hand: another kind is not next.

HRESULT VelPLMScramblingAnswerStream::ReadDouble(double& value) {
  if (!_source) return E_UNEXPECTED;
  // The wrapped stream has already moved past the binary in hand, so reading on would deliver
  // values out of order.
  if (_inItem) return E_FAIL;
  return _source->ReadDouble(value);
}

HRESULT VelPLMScramblingAnswerStream::ReadInt(int& value) {
  if (!_source) return E_UNEXPECTED;
  if (_inItem) return E_FAIL;
  return _source->ReadInt(value);
}

HRESULT VelPLMScramblingAnswerStream::ReadString(VelUnicodeString& value) {
  if (!_source) return E_UNEXPECTED;
  if (_inItem) return E_FAIL;
  return _source->ReadString(value);
}

HRESULT VelPLMScramblingAnswerStream::_Failed(int line, const char* what) {
  const std::string message = "binary " + std::to_string(_index) + " of the answer " + what;
  __OmyAssertionFailed(kReportFile, line, message.c_str());
  return E_FAIL;
}

// Gathers one item up to the S_FALSE that marks its last piece. With full reads, 150000 bytes
// arrive as 65536, 65536 and 18928.
HRESULT VelPLMScramblingAnswerStream::_ReadItem(std::string& whole) {
  unsigned int got = 0;
  HRESULT hr = S_OK;
  do {
    if (whole.size() > VelPLMScrambler::kMaxClearBytes) return _Failed(__LINE__, "is too large");
    const size_t before = whole.size();
    whole.resize(before + kChunk);
    got = 0;
    hr = _source->ReadBinary(whole.data() + before, kChunk, &got);
    // Cuts the buffer back to what was delivered; a count above the room offered is treated as
    // nothing.
    whole.resize(before + (SUCCEEDED(hr) && got <= kChunk ? got : 0));
    if (FAILED(hr)) return hr;
    // Success without bytes and without an end would otherwise keep this loop running for ever.
    if (hr == S_OK && got == 0) return _Failed(__LINE__, "is not delivered by the wrapped stream");
  } while (hr == S_OK);
  return S_OK;
}

// Extends bytes to size and asks for no more than is missing, so the next binary stays unread. A
// sealed size of 100000 with 65536 in hand asks for 34464.
HRESULT VelPLMScramblingAnswerStream::_ReadExactly(size_t size, std::string& bytes) {
  // A recording may hold one sealed binary as several binary items.
  while (bytes.size() < size) {
    const size_t before = bytes.size();
    const size_t want = size - before < kChunk ? size - before : kChunk;
    bytes.resize(before + want);
    unsigned int got = 0;
    const HRESULT hr = _source->ReadBinary(bytes.data() + before, unsigned(want), &got);
    bytes.resize(before + (SUCCEEDED(hr) && got <= want ? got : 0));
    // S_FALSE with bytes is accepted here, since the rest may follow in the next item. Only a
    // failure or an empty read means that the data has run out.
    if (FAILED(hr) || got == 0) return _Failed(__LINE__, "is cut short");
  }
  return S_OK;
}

// Returns S_OK with a converted item in hand, or S_FALSE when there is nothing to hand out. An
// empty item uses up no index, in step with the answering side, which seals only binaries with
// bytes.
HRESULT VelPLMScramblingAnswerStream::_TakeBinary() {
  const VelPLMScramblingSession::State state = _session->GetState();
  if (state == VelPLMScramblingSession::Refused) {
    __OmyAssertionFailed(kReportFile, __LINE__, _session->Why().c_str());
    return E_FAIL;
  }
  std::string whole;
  if (state == VelPLMScramblingSession::Scrambled && _work == VelPLMOpening) {
    // As much of the item as one read gives (one read never passes the end
    // of an item), then on to the end that its length says.
    whole.resize(kChunk);
    unsigned int got = 0;
    HRESULT hr = _source->ReadBinary(whole.data(), kChunk, &got);
    whole.resize(SUCCEEDED(hr) && got <= kChunk ? got : 0);
    if (FAILED(hr)) return hr;
    if (whole.empty()) return hr == S_FALSE ? S_FALSE : _Failed(__LINE__, "is not delivered");
    // The first read may give fewer bytes than the length field, which must be complete before
    // SealedSize looks at it.
    hr = _ReadExactly(VelPLMScrambler::kLengthBytes, whole);
    if (FAILED(hr)) return hr;
    size_t size = 0;
    // An item longer than its own length field says is refused, because the surplus would belong
    // to no binary.
    if (!VelPLMScrambler::SealedSize(whole.data(), &size) || whole.size() > size)
      return _Failed(__LINE__, "does not unscramble: its length is damaged");
    hr = _ReadExactly(size, whole);
    if (FAILED(hr)) return hr;
  } else {
    const HRESULT hr = _ReadItem(whole);
    if (FAILED(hr)) return hr;
    // Nothing: an empty item, or the reader is past the last binary.
    if (whole.empty()) return S_FALSE;
  }

  if (state == VelPLMScramblingSession::Scrambled) {
    std::string converted;
    if (FAILED(_session->Apply(_work, VelPLMScrambledAnswer, _index, whole.data(), whole.size(),
                               converted)))
      return _Failed(__LINE__, _work == VelPLMSealing
                                   ? "cannot be scrambled"
                                   : "does not unscramble: it is damaged, or was scrambled with "
                                     "another key");
    // Counts only converted binaries. The index is authenticated, so a skipped or repeated step
    // would make the following ones fail to open.
    ++_index;
    whole.swap(converted);
  }
  _item.swap(whole);
  _offset = 0;
  _inItem = true;
  return S_OK;
}

// S_OK means that more of the item remains, S_FALSE that this was its last piece. A 100-byte item
// read with room for 60 gives 60 with S_OK, then 40 with S_FALSE.
HRESULT VelPLMScramblingAnswerStream::ReadBinary(char* buffer, unsigned int capacity,
                                                 unsigned int* count) {
  if (count) *count = 0;
  if (!_source) return E_UNEXPECTED;
  if (capacity > 0 && !buffer) return E_INVALIDARG;
  if (!_inItem) {
    const HRESULT hr = _TakeBinary();
    // S_FALSE goes out as it is, with a count of 0.
    if (hr != S_OK) return hr;
  }
  const size_t left = _item.size() - _offset;
  const size_t n = left < capacity ? left : capacity;
  if (n) std::memcpy(buffer, _item.data() + _offset, n);
  _offset += n;
  if (count) *count = unsigned(n);
  if (_offset < _item.size()) return S_OK;
  _inItem = false;
  _item.clear();
  return S_FALSE;
}

HRESULT VelPLMScramblingAnswerStream::EndStream() {
  if (!_source) return E_UNEXPECTED;
  const bool unread = _inItem;
  _inItem = false;
  _item.clear();
  const HRESULT hr = _source->EndStream();
  // The wrapped stream was read to the end of the item and cannot know that the caller left part
  // of it, so that is reported here.
  return hr == S_OK && unread ? S_FALSE : hr;
}
