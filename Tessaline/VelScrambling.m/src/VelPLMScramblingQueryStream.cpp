// Sealing or opening the binaries of a query past its session header.
#include "VelPLMScramblingQueryStream.h"

#include "VelPLMScramblingReport.h"

// Passes a query on to a wrapped stream and seals or opens the binaries past its header. An
// extractor sees the same items, and _Choose takes the key and version from it at the first
// non-empty binary past the header, or at the end. With a keyed message seal, an opened query's
// items after that choice wait in _held until the end seal has been opened. DoEndStream closes the
// message and stores its id in the shared session, where the answer stream needs it.
static const char kReportFile[] = VEL_SCRAMBLING_SOURCE(VelPLMScramblingQueryStream);

VelImplementClass(VelPLMScramblingQueryStream, 1, VelIComSidlOutputStream::MetaObject(),
                  "Velnull", "VelScrambling", sizeof(VelPLMScramblingQueryStream))
VelAddBOARow(VelIComSidlOutputStream, VelPLMScramblingQueryStream);

VelPLMScramblingQueryStream::VelPLMScramblingQueryStream(
    std::shared_ptr<VelPLMScramblingSession> session, VelPLMScramblingWork work,
    VelIComSidlOutputStream* target)
    : _session(std::move(session)),
      _work(work),
      _target(target),
      _extractor(new VelOmyOutputStreamKeyAndVersionExtractor()) {}

// Gives back the reference that came with the constructor's `new`.
VelPLMScramblingQueryStream::~VelPLMScramblingQueryStream() { _extractor->Release(); }

// Chooses once per query; later calls only repeat the verdict. It is true for a clear or scrambled
// session, and false, with a report, for a refused one. The two flags say whether key and version
// were found, so a 0 left in either is not taken for a value.
bool VelPLMScramblingQueryStream::_Choose() {
  if (!_chosen) {
    _chosen = true;
    unsigned int key = 0, version = 0;
    const KeyAndVersionExtractorStatus status = _extractor->GetScramblingKeyAndVersion(key, version);
    _session->Choose(status == KeyExtracted || status == KeyAndVersionExtracted, key,
                     status == VersionExtracted || status == KeyAndVersionExtracted, version);
    // Has to follow Choose, since it goes by the state and version set there.
    _KeyMessage();
  }
  if (_session->GetState() != VelPLMScramblingSession::Refused) return true;
  __OmyAssertionFailed(kReportFile, __LINE__, _session->Why().c_str());
  return false;
}

// Only opening holds items back: until the end seal is opened, it is not known whether the query
// is whole. Sealing can pass its items on at once.
bool VelPLMScramblingQueryStream::_Holding() const {
  return _work == VelPLMOpening && _seal.HasKey();
}

// Keeps the item while _Holding, else writes it. _EndMessage sends the held items through here a
// second time, when the seal has no key any more.
HRESULT VelPLMScramblingQueryStream::_Give(VelComSidlItem item) {
  if (_Holding()) {
    _held.push_back(std::move(item));
    return S_OK;
  }
  switch (item.kind) {
    case VelComSidlDoubleItem: return _target->WriteDouble(item.doubleValue);
    case VelComSidlIntItem: return _target->WriteInt(item.intValue);
    case VelComSidlStringItem: return _target->WriteString(VelUnicodeString(std::move(item.bytes)));
    case VelComSidlBinaryItem: return _target->WriteBinary(item.bytes.data(), int(item.bytes.size()));
  }
  return E_UNEXPECTED;
}

// Before the choice the version is unknown, so the items are absorbed in case the query proves to
// be bound. Waiting for the choice would leave the header out of the seal.
bool VelPLMScramblingQueryStream::_Transcribing() const {
  return !_chosen || (_session->GetState() == VelPLMScramblingSession::Scrambled &&
                      _session->Version() == VelPLMMessageSeal::kVersion);
}

void VelPLMScramblingQueryStream::_KeyMessage() {
  if (_session->GetState() != VelPLMScramblingSession::Scrambled ||
      _session->Version() != VelPLMMessageSeal::kVersion)
    return;
  // The query opens the exchange, so it has no earlier id to be bound to; the answer stream passes
  // the query's id in this place.
  _seal.Key(VelPLMScrambledQuery, _session->KeyBytes(), _session->KeyNumber(), nullptr,
            _work == VelPLMSealing);
}

// Closes a bound query: sealing writes the end seal, opening demands that it has come. Without a
// key there is nothing to close.
HRESULT VelPLMScramblingQueryStream::_EndMessage() {
  if (!_seal.HasKey()) return S_OK;
  if (_work == VelPLMSealing && !_seal.Ended()) {
    std::string end;
    if (FAILED(_seal.SealEnd(end))) return _Failed(__LINE__, "cannot be scrambled");
    const HRESULT hr = _target->WriteBinary(end.data(), int(end.size()));
    if (FAILED(hr)) return hr;
  }
  if (!_seal.Ended()) {
    __OmyAssertionFailed(kReportFile, __LINE__,
                         "the query does not unscramble: its end seal is missing (items were "
                         "dropped or added at its end)");
    return E_FAIL;
  }
  // Its answer is bound to this query.
  _session->SetQueryId(_seal.Id());
  // The opened query holds: what was held back reaches the wrapped stream.
  VelComSidlMessage held;
  // The list is emptied and the seal reset before the loop; with the key still set, _Give would
  // put each item back into _held and write nothing.
  held.swap(_held);
  _seal.Begin();  // nothing is held any longer
  HRESULT hr = S_OK;
  for (VelComSidlItem& item : held) {
    hr = _Give(std::move(item));
    if (FAILED(hr)) break;
  }
  return hr;
}

HRESULT VelPLMScramblingQueryStream::_AfterEnd(int line) {
  __OmyAssertionFailed(kReportFile, line,
                       "the query does not unscramble: an item comes after its end seal");
  return E_FAIL;
}

HRESULT VelPLMScramblingQueryStream::_Failed(int line, const char* what) {
  const std::string message = "binary " + std::to_string(_index) + " of the query " + what;
  __OmyAssertionFailed(kReportFile, line, message.c_str());
  return E_FAIL;
}

// The pieces of a sealed binary must follow one another directly. Another kind of item, an empty
// write or the query's end closes the run, and bytes still waiting then belong to an incomplete
// unit.
HRESULT VelPLMScramblingQueryStream::_EndRun() {
  if (_collected.empty()) return S_OK;
  _collected.clear();
  return _Failed(__LINE__, "is cut short");
}

// Opens each complete unit in _collected and keeps the rest for the next write. With units of 100
// and 80 bytes and 150 collected, the first is opened, `used` becomes 100, and the other 50 wait
// for 30 more.
HRESULT VelPLMScramblingQueryStream::_OpenCollected() {
  const bool bound = _seal.HasKey();
  size_t used = 0;
  HRESULT hr = S_OK;
  while (SUCCEEDED(hr) && _collected.size() - used >= VelPLMScrambler::kLengthBytes) {
    size_t size = 0;
    bool end = false;
    const bool known = bound ? VelPLMMessageSeal::UnitSize(_collected.data() + used, &size, &end)
                             : VelPLMScrambler::SealedSize(_collected.data() + used, &size);
    if (!known) {
      hr = _Failed(__LINE__, "does not unscramble: its length is damaged");
      break;
    }
    // Not an error: the rest of this unit may come with the next write.
    if (_collected.size() - used < size) break;
    const char* unit = _collected.data() + used;
    // DoWriteBinary tests this only before a write, but one write may hold the end seal and more
    // behind it.
    if (bound && _seal.Ended()) {
      hr = _Failed(__LINE__, "does not unscramble: it comes after the end seal of its query");
      break;
    }
    if (end) {
      if (FAILED(_seal.OpenEnd(unit, size))) {
        __OmyAssertionFailed(kReportFile, __LINE__,
                             "the end seal of the query does not unscramble: the query was "
                             "changed, cut or moved");
        hr = E_FAIL;
        break;
      }
      // The end seal is neither passed on nor counted as a binary.
      used += size;
      continue;
    }
    std::string clear;
    const HRESULT opened = bound ? _seal.Open(unit, size, clear)
                                 : _session->Open(VelPLMScrambledQuery, _index, unit, size, clear);
    if (FAILED(opened)) {
      hr = _Failed(__LINE__,
                   "does not unscramble: it is damaged, or was scrambled with another key");
      break;
    }
    used += size;
    ++_index;
    hr = _Give(VelComSidlItem::Binary(std::move(clear)));
  }
  // After a failure nothing of the run is kept, so a later _EndRun does not report the same bytes
  // again.
  if (FAILED(hr)) _collected.clear();
  else _collected.erase(0, used);
  return hr;
}

HRESULT VelPLMScramblingQueryStream::DoBeginStream() {
  if (!_target) {
    __OmyAssertionFailed(kReportFile, __LINE__, "no wrapped query stream");
    return E_UNEXPECTED;
  }
  _chosen = false;
  _index = 0;
  _collected.clear();
  _seal.Begin();
  _held.clear();
  // The answer stream reads the same session, so the choice of an earlier exchange must not reach
  // this one.
  _session->Forget();
  _extractor->BeginStream();
  return _target->BeginStream();
}

// The extractor follows the same header as this stream and refuses the same
// items; its answers add nothing.

HRESULT VelPLMScramblingQueryStream::DoWriteDouble(double value) {
  if (!_target) return E_UNEXPECTED;
  if (_seal.Ended()) return _AfterEnd(__LINE__);
  _extractor->WriteDouble(value);
  if (_Transcribing()) _seal.AbsorbDouble(value);
  // A run still open here makes the write fail before the value is passed on.
  const HRESULT hr = _EndRun();
  return FAILED(hr) ? hr : _Give(VelComSidlItem::Double(value));
}

HRESULT VelPLMScramblingQueryStream::DoWriteInt(int value) {
  if (!_target) return E_UNEXPECTED;
  if (_seal.Ended()) return _AfterEnd(__LINE__);
  _extractor->WriteInt(value);
  if (_Transcribing()) _seal.AbsorbInt(value);
  const HRESULT hr = _EndRun();
  return FAILED(hr) ? hr : _Give(VelComSidlItem::Int(value));
}

HRESULT VelPLMScramblingQueryStream::DoWriteString(const VelUnicodeString& value) {
  if (!_target) return E_UNEXPECTED;
  if (_seal.Ended()) return _AfterEnd(__LINE__);
  _extractor->WriteString(value);
  if (_Transcribing()) {
    const std::string& text = value.GetUTF8();
    _seal.Absorb(VelPLMMessageSeal::kString, text.data(), text.size());
  }
  const HRESULT hr = _EndRun();
  if (FAILED(hr)) return hr;
  // Without holding, the caller's string goes on as it is, with no copy made through UTF-8.
  return _Holding() ? _Give(VelComSidlItem::String(value.GetUTF8())) : _target->WriteString(value);
}

HRESULT VelPLMScramblingQueryStream::DoWriteBinary(const char* data, int length) {
  if (!_target) return E_UNEXPECTED;
  if (_seal.Ended() && length > 0) return _AfterEnd(__LINE__);
  const bool header = IsNorvSession();
  _extractor->WriteBinary(data, length);
  // A negative length must stop here: the conversions to size_t below would turn it into a huge
  // one.
  if (length < 0 || (length > 0 && !data)) return E_INVALIDARG;
  // Header items stay readable; an empty write carries nothing to hide and
  // ends a run.
  if (header) {
    if (_Transcribing()) _seal.Absorb(VelPLMMessageSeal::kHeaderBinary, data, size_t(length));
    return _target->WriteBinary(data, length);
  }
  if (length == 0) {
    const HRESULT hr = _EndRun();
    return FAILED(hr) ? hr : _Give(VelComSidlItem::Binary(std::string()));
  }
  // The header is over at this point, so the extractor has seen all that the choice rests on.
  if (!_Choose()) return E_FAIL;
  if (_session->GetState() == VelPLMScramblingSession::Clear)
    return _target->WriteBinary(data, length);
  if (_work == VelPLMOpening) {
    // Bounds what a run can gather to one largest binary with its overhead, even if its unit never
    // becomes complete.
    if (_collected.size() + size_t(length) >
        VelPLMScrambler::kMaxClearBytes + VelPLMScrambler::kOverhead)
      return _Failed(__LINE__, "is too large");
    _collected.append(data, size_t(length));
    return _OpenCollected();
  }
  std::string sealed;
  // With a keyed message seal the binary becomes part of the message; otherwise it is sealed alone
  // under its number.
  const HRESULT made = _seal.HasKey()
                           ? _seal.Seal(data, size_t(length), sealed)
                           : _session->Seal(VelPLMScrambledQuery, _index, data, size_t(length), sealed);
  if (FAILED(made)) return _Failed(__LINE__, "cannot be scrambled");
  ++_index;
  return _target->WriteBinary(sealed.data(), int(sealed.size()));
}

// The order matters: bytes left over are refused first, then the choice is made, and _EndMessage
// may still write the end seal or the held items, so the wrapped stream is ended last.
HRESULT VelPLMScramblingQueryStream::DoEndStream() {
  if (!_target) return E_UNEXPECTED;
  _extractor->EndStream();
  HRESULT hr = _EndRun();
  if (FAILED(hr)) return hr;
  // A query without binaries still fixes how its answer is read.
  if (!_Choose()) return E_FAIL;
  hr = _EndMessage();
  if (FAILED(hr)) return hr;
  return _target->EndStream();
}
