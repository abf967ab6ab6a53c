// Sealing or opening the binaries of a query past its session header.
#include "VelPLMScramblingQueryStream.h"

#include "VelReport.h"

// Passes a query on to a wrapped stream and converts the binaries that follow its session header.
// An extractor is fed the same items, and its key and version settle the session's choice at the
// first non-empty binary past the header, or at the end. When sealing, each write becomes one
// sealed binary; when opening, writes are collected until a whole one is there. The choice stays
// in the session, where it can be used for the answer.
static const char kReportFile[] = "platform\\scrambling\\src\\VelPLMScramblingQueryStream";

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

VelPLMScramblingQueryStream::~VelPLMScramblingQueryStream() { _extractor->Release(); }

// The choice is made once per stream, but a refusal is reported on every call, so each later
// binary fails as well.
bool VelPLMScramblingQueryStream::_Choose() {
  if (!_chosen) {
    _chosen = true;
    unsigned int key = 0, version = 0;
    const KeyAndVersionExtractorStatus status = _extractor->GetScramblingKeyAndVersion(key, version);
    _session->Choose(status, key, version);
  }
  if (_session->GetState() != VelPLMScramblingSession::Refused) return true;
  __OmyAssertionFailed(kReportFile, __LINE__, _session->Why().c_str());
  return false;
}

HRESULT VelPLMScramblingQueryStream::_Failed(int line, const char* what) {
  const std::string message = "binary " + std::to_string(_index) + " of the query " + what;
  __OmyAssertionFailed(kReportFile, line, message.c_str());
  return E_FAIL;
}

// A number, a string, an empty write or the end closes a run of binary writes. Bytes still
// collected then belong to a sealed binary whose rest did not come.
HRESULT VelPLMScramblingQueryStream::_EndRun() {
  if (_collected.empty()) return S_OK;
  _collected.clear();
  return _Failed(__LINE__, "is cut short");
}

// Opens as many whole binaries as have been collected and keeps the remainder. With 120 bytes
// collected and sealed sizes of 60 and 100, the first is opened and 60 bytes wait for 40 more.
HRESULT VelPLMScramblingQueryStream::_OpenCollected() {
  size_t used = 0;
  HRESULT hr = S_OK;
  while (SUCCEEDED(hr) && _collected.size() - used >= VelPLMScrambler::kLengthBytes) {
    size_t size = 0;
    if (!VelPLMScrambler::SealedSize(_collected.data() + used, &size)) {
      hr = _Failed(__LINE__, "does not unscramble: its length is damaged");
      break;
    }
    // Not an error: hr stays S_OK and the next write may bring the rest.
    if (_collected.size() - used < size) break;
    std::string clear;
    if (FAILED(_session->Open(VelPLMScrambledQuery, _index, _collected.data() + used, size, clear))) {
      hr = _Failed(__LINE__,
                   "does not unscramble: it is damaged, or was scrambled with another key");
      break;
    }
    used += size;
    // Moves on only after a successful opening, matching the index the sealer used for this
    // binary.
    ++_index;
    hr = _target->WriteBinary(clear.data(), int(clear.size()));
  }
  // After a failure the next boundary can no longer be found, so nothing is kept. Otherwise only
  // the opened bytes go.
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
  // The session may still hold the choice of an earlier query, which must not decide this one.
  _session->Forget();
  _extractor->BeginStream();
  return _target->BeginStream();
}

// The extractor follows the same header as this stream and refuses the same
// items; its answers add nothing.

HRESULT VelPLMScramblingQueryStream::DoWriteDouble(double value) {
  if (!_target) return E_UNEXPECTED;
  _extractor->WriteDouble(value);
  // Runs before the value is passed on, so a truncated binary is reported instead of being
  // followed by later items.
  const HRESULT hr = _EndRun();
  return FAILED(hr) ? hr : _target->WriteDouble(value);
}

HRESULT VelPLMScramblingQueryStream::DoWriteInt(int value) {
  if (!_target) return E_UNEXPECTED;
  _extractor->WriteInt(value);
  const HRESULT hr = _EndRun();
  return FAILED(hr) ? hr : _target->WriteInt(value);
}

HRESULT VelPLMScramblingQueryStream::DoWriteString(const VelUnicodeString& value) {
  if (!_target) return E_UNEXPECTED;
  _extractor->WriteString(value);
  const HRESULT hr = _EndRun();
  return FAILED(hr) ? hr : _target->WriteString(value);
}

HRESULT VelPLMScramblingQueryStream::DoWriteBinary(const char* data, int length) {
  if (!_target) return E_UNEXPECTED;
  // Tells whether the item still belongs to the header, which has to stay clear because the key is
  // chosen from it.
  const bool header = IsNorvSession();
  _extractor->WriteBinary(data, length);
  if (length < 0 || (length > 0 && !data)) return E_INVALIDARG;
  // Header items stay readable; an empty write carries nothing to hide and
  // ends a run.
  if (header) return _target->WriteBinary(data, length);
  if (length == 0) {
    const HRESULT hr = _EndRun();
    return FAILED(hr) ? hr : _target->WriteBinary(data, length);
  }
  if (!_Choose()) return E_FAIL;
  if (_session->GetState() == VelPLMScramblingSession::Clear)
    return _target->WriteBinary(data, length);
  if (_work == VelPLMOpening) {
    // Limits the buffer to one sealed binary of the largest size. The cast is sound because
    // negative lengths were refused above.
    if (_collected.size() + size_t(length) >
        VelPLMScrambler::kMaxClearBytes + VelPLMScrambler::kOverhead)
      return _Failed(__LINE__, "is too large");
    _collected.append(data, size_t(length));
    return _OpenCollected();
  }
  std::string sealed;
  if (FAILED(_session->Seal(VelPLMScrambledQuery, _index, data, size_t(length), sealed)))
    return _Failed(__LINE__, "cannot be scrambled");
  // The index has to advance with each sealed binary, since the opener counts the same way.
  ++_index;
  return _target->WriteBinary(sealed.data(), int(sealed.size()));
}

HRESULT VelPLMScramblingQueryStream::DoEndStream() {
  if (!_target) return E_UNEXPECTED;
  _extractor->EndStream();
  // Leftover bytes are reported before the wrapped stream is ended, so a truncated query is not
  // completed.
  HRESULT hr = _EndRun();
  if (FAILED(hr)) return hr;
  // A query without binaries still fixes how its answer is read.
  if (!_Choose()) return E_FAIL;
  return _target->EndStream();
}
