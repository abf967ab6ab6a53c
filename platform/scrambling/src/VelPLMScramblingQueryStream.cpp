// Sealing or opening the binaries of a query past its session header.
#include "VelPLMScramblingQueryStream.h"

#include "VelReport.h"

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

HRESULT VelPLMScramblingQueryStream::DoBeginStream() {
  if (!_target) {
    __OmyAssertionFailed(kReportFile, __LINE__, "no wrapped query stream");
    return E_UNEXPECTED;
  }
  _chosen = false;
  _index = 0;
  _session->Forget();
  _extractor->BeginStream();
  return _target->BeginStream();
}

// The extractor follows the same header as this stream and refuses the same
// items; its answers add nothing.

HRESULT VelPLMScramblingQueryStream::DoWriteDouble(double value) {
  if (!_target) return E_UNEXPECTED;
  _extractor->WriteDouble(value);
  return _target->WriteDouble(value);
}

HRESULT VelPLMScramblingQueryStream::DoWriteInt(int value) {
  if (!_target) return E_UNEXPECTED;
  _extractor->WriteInt(value);
  return _target->WriteInt(value);
}

HRESULT VelPLMScramblingQueryStream::DoWriteString(const VelUnicodeString& value) {
  if (!_target) return E_UNEXPECTED;
  _extractor->WriteString(value);
  return _target->WriteString(value);
}

HRESULT VelPLMScramblingQueryStream::DoWriteBinary(const char* data, int length) {
  if (!_target) return E_UNEXPECTED;
  const bool header = IsNorvSession();
  _extractor->WriteBinary(data, length);
  // Header items stay readable; an empty write carries nothing to hide.
  if (header || length == 0) return _target->WriteBinary(data, length);
  if (length < 0 || !data) return E_INVALIDARG;
  if (!_Choose()) return E_FAIL;
  if (_session->GetState() == VelPLMScramblingSession::Clear)
    return _target->WriteBinary(data, length);
  std::string converted;
  const HRESULT hr =
      _session->Apply(_work, VelPLMScrambledQuery, _index, data, size_t(length), converted);
  if (FAILED(hr)) {
    const std::string message =
        _work == VelPLMSealing
            ? "binary " + std::to_string(_index) + " of the query cannot be scrambled"
            : "binary " + std::to_string(_index) +
                  " of the query does not unscramble: it is damaged, or was scrambled with "
                  "another key";
    __OmyAssertionFailed(kReportFile, __LINE__, message.c_str());
    return E_FAIL;
  }
  ++_index;
  return _target->WriteBinary(converted.data(), int(converted.size()));
}

HRESULT VelPLMScramblingQueryStream::DoEndStream() {
  if (!_target) return E_UNEXPECTED;
  _extractor->EndStream();
  // A query without binaries still fixes how its answer is read.
  if (!_Choose()) return E_FAIL;
  return _target->EndStream();
}
