// Opening or sealing the binaries of an answer.
#include "VelPLMScramblingAnswerStream.h"

#include <cstring>

#include "VelPLMScramblingReport.h"

// Hands out the items of a wrapped answer stream and seals or opens the binaries on the way.
// BeginStream resets the state and, for a session of the message seal's version, keys the seal
// with the query's id, so the query must have ended before. Doubles, ints and strings pass
// unchanged but are absorbed into the seal. ReadBinary gives out the item in hand piece by piece
// and lets _TakeBinary fetch and convert the next one. EndStream, when opening, requires the end
// seal if everything was read. The session, shared with the query stream, tells whether binaries
// are clear or scrambled.
static const char kReportFile[] = VEL_SCRAMBLING_SOURCE(VelPLMScramblingAnswerStream);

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
  _seal.Begin();
  // Other scrambled versions get no key here; their binaries go one by one through the session,
  // numbered by _index.
  if (_session->GetState() == VelPLMScramblingSession::Scrambled &&
      _session->Version() == VelPLMMessageSeal::kVersion) {
    // The query stream stores this id when it closes a bound query, so an answer begun earlier
    // fails before the wrapped stream is begun.
    if (!_session->QueryId()) {
      __OmyAssertionFailed(kReportFile, __LINE__,
                           "the answer cannot be bound to its query: the query has no end seal");
      return E_FAIL;
    }
    _seal.Key(VelPLMScrambledAnswer, _session->KeyBytes(), _session->KeyNumber(),
              _session->QueryId(), _work == VelPLMSealing);
  }
  return _source->BeginStream();
}

// Summed in 64 bits and capped: 0xFFFFFFF0 available plus 32 bytes in hand make 0x100000010, which
// 32 bits would wrap to 16. The wrapped stream's part is counted before conversion.
unsigned int VelPLMScramblingAnswerStream::GetAvailableBytes() {
  if (!_source) return 0;
  const unsigned long long left = (unsigned long long)_source->GetAvailableBytes() +
                                  (_inItem ? _item.size() - _offset : 0);
  return left > 0xFFFFFFFFull ? 0xFFFFFFFFu : unsigned(left);
}

// A binary read only in part is the item in hand: another kind is not next.

HRESULT VelPLMScramblingAnswerStream::ReadDouble(double& value) {
  if (!_source) return E_UNEXPECTED;
  if (_inItem) return E_FAIL;
  const HRESULT hr = _source->ReadDouble(value);
  // Absorbed only after a successful read, so the seal covers just the items that the reader got,
  // in their order.
  if (SUCCEEDED(hr) && _Bound()) _seal.AbsorbDouble(value);
  return hr;
}

HRESULT VelPLMScramblingAnswerStream::ReadInt(int& value) {
  if (!_source) return E_UNEXPECTED;
  if (_inItem) return E_FAIL;
  const HRESULT hr = _source->ReadInt(value);
  if (SUCCEEDED(hr) && _Bound()) _seal.AbsorbInt(value);
  return hr;
}

HRESULT VelPLMScramblingAnswerStream::ReadString(VelUnicodeString& value) {
  if (!_source) return E_UNEXPECTED;
  if (_inItem) return E_FAIL;
  const HRESULT hr = _source->ReadString(value);
  if (SUCCEEDED(hr) && _Bound()) {
    const std::string& text = value.GetUTF8();
    _seal.Absorb(VelPLMMessageSeal::kString, text.data(), text.size());
  }
  return hr;
}

// The number is that of the binary being worked on, from 0: _index moves on only after a
// successful conversion.
HRESULT VelPLMScramblingAnswerStream::_Failed(int line, const char* what) {
  const std::string message = "binary " + std::to_string(_index) + " of the answer " + what;
  __OmyAssertionFailed(kReportFile, line, message.c_str());
  return E_FAIL;
}

// Gathers one item piece by piece: S_OK from the wrapped stream means more follows, S_FALSE that
// the item is complete. An item of 150000 bytes takes reads of 65536, 65536 and 18928. An empty
// item leaves `whole` empty and is still S_OK.
HRESULT VelPLMScramblingAnswerStream::_ReadItem(std::string& whole) {
  unsigned int got = 0;
  HRESULT hr = S_OK;
  do {
    // Tested before the buffer grows, so it never holds more than the limit plus one piece.
    if (whole.size() > VelPLMScrambler::kMaxClearBytes) return _Failed(__LINE__, "is too large");
    const size_t before = whole.size();
    whole.resize(before + kChunk);
    got = 0;
    hr = _source->ReadBinary(whole.data() + before, kChunk, &got);
    // Cuts off the unused room; a failed read or a count above the room given counts as no bytes.
    whole.resize(before + (SUCCEEDED(hr) && got <= kChunk ? got : 0));
    if (FAILED(hr)) return hr;
    // S_OK without bytes would keep this loop running forever.
    if (hr == S_OK && got == 0) return _Failed(__LINE__, "is not delivered by the wrapped stream");
  } while (hr == S_OK);
  return S_OK;
}

// Tops `bytes` up to `size` and keeps what is there, so callers ask first for the length bytes,
// then for the whole unit. With 65536 in hand and a size of 100000 it reads 34464 more.
HRESULT VelPLMScramblingAnswerStream::_ReadExactly(size_t size, std::string& bytes) {
  // A recording may hold one sealed binary as several binary items.
  while (bytes.size() < size) {
    const size_t before = bytes.size();
    const size_t want = size - before < kChunk ? size - before : kChunk;
    bytes.resize(before + want);
    unsigned int got = 0;
    const HRESULT hr = _source->ReadBinary(bytes.data() + before, unsigned(want), &got);
    bytes.resize(before + (SUCCEEDED(hr) && got <= want ? got : 0));
    // S_FALSE with bytes goes on, as the unit may continue in the next item; a read without bytes
    // is the error.
    if (FAILED(hr) || got == 0) return _Failed(__LINE__, "is cut short");
  }
  return S_OK;
}

// Puts the next binary, converted, into _item. S_OK means it is in hand; S_FALSE that there is
// nothing to give: an empty item or the opened end seal. Opening goes by the length in the unit,
// while sealing and clear sessions take an item as the wrapped stream bounds it.
HRESULT VelPLMScramblingAnswerStream::_TakeBinary() {
  const VelPLMScramblingSession::State state = _session->GetState();
  if (state == VelPLMScramblingSession::Refused) {
    __OmyAssertionFailed(kReportFile, __LINE__, _session->Why().c_str());
    return E_FAIL;
  }
  if (_Bound() && _seal.Ended()) return _Failed(__LINE__, "comes after the end seal of its answer");
  std::string whole;
  if (state == VelPLMScramblingSession::Scrambled && _work == VelPLMOpening) {
    // As much of the item as one read gives (one read never passes the end
    // of an item), then on to the end that its length says.
    whole.resize(kChunk);
    unsigned int got = 0;
    HRESULT hr = _source->ReadBinary(whole.data(), kChunk, &got);
    whole.resize(SUCCEEDED(hr) && got <= kChunk ? got : 0);
    if (FAILED(hr)) return hr;
    if (whole.empty()) {
      if (hr != S_FALSE) return _Failed(__LINE__, "is not delivered");
      // Empty binaries are not sealed themselves, so absorbing them is what makes the end seal
      // cover them. The sealing path below does the same, as both ends must absorb alike.
      if (_Bound()) _seal.Absorb(VelPLMMessageSeal::kEmptyBinary, nullptr, 0);
      return S_FALSE;
    }
    // The first read may give less than the length field, which must be complete before the size
    // is taken from it.
    hr = _ReadExactly(VelPLMScrambler::kLengthBytes, whole);
    if (FAILED(hr)) return hr;
    size_t size = 0;
    bool end = false;
    const bool known = _Bound() ? VelPLMMessageSeal::UnitSize(whole.data(), &size, &end)
                                : VelPLMScrambler::SealedSize(whole.data(), &size);
    // An item with more bytes than its unit is refused, not split.
    if (!known || whole.size() > size)
      return _Failed(__LINE__, "does not unscramble: its length is damaged");
    hr = _ReadExactly(size, whole);
    if (FAILED(hr)) return hr;
    if (end) {
      // The reader asked for a binary past the last item.
      if (FAILED(_seal.OpenEnd(whole.data(), whole.size())))
        return _Failed(__LINE__, "is an end seal that does not unscramble");
      return S_FALSE;
    }
  } else if (state == VelPLMScramblingSession::Scrambled && _Bound() &&
             _source->GetAvailableBytes() == 0) {
    // Past the last item: the end seal is the binary asked for.
    std::string end;
    // Goes out through _item like any binary, so the reader gets it by asking for one binary more
    // than the answer has.
    if (FAILED(_seal.SealEnd(end))) return _Failed(__LINE__, "cannot be scrambled");
    _item.swap(end);
    _offset = 0;
    _inItem = true;
    return S_OK;
  } else {
    const HRESULT hr = _ReadItem(whole);
    if (FAILED(hr)) return hr;
    // Nothing: an empty item, or the reader is past the last binary.
    if (whole.empty()) {
      if (_Bound()) _seal.Absorb(VelPLMMessageSeal::kEmptyBinary, nullptr, 0);
      return S_FALSE;
    }
  }

  // A clear binary skips this and is handed out as read, without being counted.
  if (state == VelPLMScramblingSession::Scrambled) {
    std::string converted;
    HRESULT hr = E_FAIL;
    if (_Bound())
      hr = _work == VelPLMSealing ? _seal.Seal(whole.data(), whole.size(), converted)
                                  : _seal.Open(whole.data(), whole.size(), converted);
    else
      hr = _session->Apply(_work, VelPLMScrambledAnswer, _index, whole.data(), whole.size(),
                           converted);
    if (FAILED(hr))
      return _Failed(__LINE__, _work == VelPLMSealing
                                   ? "cannot be scrambled"
                                   : "does not unscramble: it is damaged, or was scrambled with "
                                     "another key");
    // Without a message seal this number goes into the conversion, so both ends must count the
    // same binaries; empty ones count at neither.
    ++_index;
    whole.swap(converted);
  }
  _item.swap(whole);
  _offset = 0;
  _inItem = true;
  return S_OK;
}

// Looks for the end seal when the reader stopped after its last item without asking further. S_OK
// when it opened, S_FALSE when something else or nothing comes next, E_FAIL when it is broken.
HRESULT VelPLMScramblingAnswerStream::_OpenEnd() {
  std::string whole(kChunk, '\0');
  unsigned int got = 0;
  HRESULT hr = _source->ReadBinary(whole.data(), kChunk, &got);
  whole.resize(SUCCEEDED(hr) && got <= kChunk ? got : 0);
  // Not a binary: the reader left items unread, or the end seal is gone;
  // which of the two, the wrapped stream's end tells.
  if (FAILED(hr) || whole.empty()) return S_FALSE;
  if (FAILED(_ReadExactly(VelPLMScrambler::kLengthBytes, whole))) return E_FAIL;
  size_t size = 0;
  bool end = false;
  if (!VelPLMMessageSeal::UnitSize(whole.data(), &size, &end) || !end) return S_FALSE;
  // The tests run in this order so that only a complete unit of the right size reaches OpenEnd.
  if (whole.size() > size || FAILED(_ReadExactly(size, whole)) ||
      FAILED(_seal.OpenEnd(whole.data(), whole.size()))) {
    __OmyAssertionFailed(kReportFile, __LINE__,
                         "the end seal of the answer does not unscramble: the answer was "
                         "changed, cut or moved, or does not follow its query");
    return E_FAIL;
  }
  return S_OK;
}

// S_OK means more of this item follows, S_FALSE that it ended. Ten bytes read with a capacity of 4
// come as 4 and 4 with S_OK, then 2 with S_FALSE; a capacity of 10 gives S_FALSE at once.
HRESULT VelPLMScramblingAnswerStream::ReadBinary(char* buffer, unsigned int capacity,
                                                 unsigned int* count) {
  if (count) *count = 0;
  if (!_source) return E_UNEXPECTED;
  if (capacity > 0 && !buffer) return E_INVALIDARG;
  if (!_inItem) {
    const HRESULT hr = _TakeBinary();
    if (hr != S_OK) return hr;
  }
  const size_t left = _item.size() - _offset;
  const size_t n = left < capacity ? left : capacity;
  // With nothing to copy, `buffer` may be null.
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
  HRESULT checked = S_OK;
  // Must come before the wrapped stream is ended, as it still reads from it. A binary left half
  // read means the reader stopped early, so no end seal is expected.
  if (_Bound() && _work == VelPLMOpening && !unread && !_seal.Ended()) checked = _OpenEnd();
  const HRESULT hr = _source->EndStream();
  if (FAILED(hr)) return hr;
  // Returned only now, so that a broken end seal still lets the wrapped stream end.
  if (FAILED(checked)) return checked;
  if (_Bound() && _work == VelPLMOpening && hr == S_OK && !unread && !_seal.Ended()) {
    // Everything was read and no end seal came: items were dropped at the
    // end, or the end seal was.
    __OmyAssertionFailed(kReportFile, __LINE__,
                         "the answer does not unscramble: its end seal is missing");
    return E_FAIL;
  }
  // The wrapped stream has already delivered the half-read binary and cannot know that part of it
  // was left.
  return hr == S_OK && unread ? S_FALSE : hr;
}
