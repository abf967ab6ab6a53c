// One exchange of a replayed session.
#include "VelOmyReplayExchange.h"

#include "TessalineStreamFactory.h"
#include "VelComSidlCreateStreamTube.h"

static const char kReportFile[] = VEL_RECORDING_SOURCE(VelOmyReplayExchange);

namespace {
const char kProcessorClassKey[] = "SidlProcessorClass";
}  // namespace

VelOmyReplayExchange::VelOmyReplayExchange(std::shared_ptr<VelOmyRecordedSession> session,
                                           VelHashDico* parameters)
    : _Session(std::move(session)) {
  // Only an exchange that may reach the server needs the parameters later.
  const bool live = _Session->GetMode() != VelOmyRecordedSession::ReplayOnly;
  if (parameters && !live) {
    if (const char* value = static_cast<const char*>(parameters->Locate(kProcessorClassKey)))
      _ProcessorClass = VelUnicodeString(value);
    return;
  }
  if (parameters) {
    for (const std::string& key : parameters->Keys()) {
      const char* value = static_cast<const char*>(parameters->Locate(key));
      if (!value) continue;
      _Values[key] = value;
    }
    for (auto& [key, value] : _Values) _Parameters.Insert(key, const_cast<char*>(value.c_str()));
  }
  auto found = _Values.find(kProcessorClassKey);
  if (found != _Values.end()) _ProcessorClass = VelUnicodeString(found->second);
}

VelOmyReplayExchange::~VelOmyReplayExchange() = default;

HRESULT VelOmyReplayExchange::Prepare() {
  if (_Session->GetMode() != VelOmyRecordedSession::Compare) return S_OK;
  VelIComSidlStreamTube* live = nullptr;
  const HRESULT hr = VelComSidlCreateStreamTube(&_Parameters, &live);
  if (FAILED(hr) || !live) return FAILED(hr) ? hr : E_FAIL;
  _Live = live;
  live->Release();
  return S_OK;
}

HRESULT VelOmyReplayExchange::SetConnectionParameters(VelHashDico* parameters) {
  if (_Session->GetMode() == VelOmyRecordedSession::Compare && _Live)
    return _Live->SetConnectionParameters(parameters);
  return E_NOTIMPL;
}

HRESULT VelOmyReplayExchange::GetQueryStream(VelIComSidlOutputStream** query) {
  if (!query) {
    __OmyAssertionFailed(kReportFile, __LINE__);
    return E_UNEXPECTED;
  }
  if (_QueryGiven) {
    __OmyAssertionFailed(kReportFile, __LINE__, "one query per replayed exchange");
    return E_UNEXPECTED;
  }
  // The holder tells this exchange when the query ends, if it is still there.
  std::weak_ptr<VelOmyReplayExchange> self = weak_from_this();
  VelOmyExchangeItems* holder = new VelOmyExchangeItems([self](VelOmyExchangeItems& items) {
    std::shared_ptr<VelOmyReplayExchange> exchange = self.lock();
    return exchange ? exchange->_OnQueryEnd(items) : E_UNEXPECTED;
  });
  VelIComSidlOutputStream_var stream;
  if (_Session->GetMode() == VelOmyRecordedSession::Compare) {
    VelIComSidlOutputStream* live = nullptr;
    const HRESULT hr = _Live ? _Live->GetQueryStream(&live) : E_UNEXPECTED;
    if (FAILED(hr) || !live) {
      holder->Release();
      if (live) live->Release();
      return FAILED(hr) ? hr : E_FAIL;
    }
    stream = TessalineStreamFactory::CreateOutputStreamDuplicator(live, holder);
    live->Release();
  } else {
    stream = holder;
  }
  holder->Release();
  if (!stream) {
    __OmyAssertionFailed(kReportFile, __LINE__);
    return E_UNEXPECTED;
  }
  _QueryGiven = true;
  *query = stream.Detach();
  return S_OK;
}

HRESULT VelOmyReplayExchange::_OnQueryEnd(VelOmyExchangeItems& query) {
  _QueryEnded = true;
  std::string why;
  _Match = _Session->Match(_ProcessorClass, query.Items(), &why, &_Name);
  if (_Match >= 0) {
    _Name = _Session->ExchangeName(_Match);
    _Outcome = S_OK;
    return S_OK;
  }
  switch (_Session->GetMode()) {
    case VelOmyRecordedSession::ReplayOnly:
      _Outcome = E_FAIL;
      _Session->Report(_Name, E_FAIL, why);
      return E_FAIL;
    case VelOmyRecordedSession::Compare:
      // The client has the server's answer all the same.
      _Outcome = S_OK;
      _Session->Report(_Name, S_FALSE, why + "; the server's answer is not compared");
      return S_OK;
    case VelOmyRecordedSession::Forward: {
      std::string name;
      VelIComSidlStreamTube* recorder = _Session->RecordNew(&_Parameters, _ProcessorClass, &name);
      if (!recorder) {
        _Outcome = E_FAIL;
        _Session->Report(_Name, E_FAIL, why + "; the server cannot be reached to answer it");
        return E_FAIL;
      }
      _Live = recorder;
      recorder->Release();
      _Name = name;
      VelIComSidlOutputStream* live = nullptr;
      HRESULT hr = _Live->GetQueryStream(&live);
      if (SUCCEEDED(hr) && live) hr = VelOmyExchangeItems::WriteAll(live, query.Items());
      if (live) live->Release();
      _Outcome = FAILED(hr) ? hr : S_OK;
      if (FAILED(hr)) _Session->Report(_Name, hr, "the server did not take the forwarded query");
      return _Outcome;
    }
  }
  return E_UNEXPECTED;
}

HRESULT VelOmyReplayExchange::GetAnswerStream(VelIComSidlInputStream** answer) {
  if (!answer) {
    __OmyAssertionFailed(kReportFile, __LINE__);
    return E_UNEXPECTED;
  }
  if (!_QueryEnded) {
    __OmyAssertionFailed(kReportFile, __LINE__,
                         "the answer of a replayed exchange follows its query");
    return E_UNEXPECTED;
  }
  if (FAILED(_Outcome)) return E_FAIL;
  const VelOmyRecordedSession::Mode mode = _Session->GetMode();
  if (mode == VelOmyRecordedSession::Compare) {
    VelIComSidlInputStream* live = nullptr;
    const HRESULT hr = _Live ? _Live->GetAnswerStream(&live) : E_UNEXPECTED;
    if (FAILED(hr) || !live) {
      if (live) live->Release();
      return FAILED(hr) ? hr : E_FAIL;
    }
    std::weak_ptr<VelOmyReplayExchange> self = weak_from_this();
    VelOmyExchangeItems* read = new VelOmyExchangeItems([self](VelOmyExchangeItems& items) {
      std::shared_ptr<VelOmyReplayExchange> exchange = self.lock();
      return exchange ? exchange->_OnAnswerEnd(items) : S_OK;
    });
    VelIComSidlInputStream_var stream =
        TessalineStreamFactory::CreateInputStreamDuplicator(live, read);
    live->Release();
    read->Release();
    if (!stream) return E_UNEXPECTED;
    *answer = stream.Detach();
    return S_OK;
  }
  if (_Match < 0) {  // forwarded: the server's answer, recorded as it is read
    if (!_Live) return E_UNEXPECTED;
    return _Live->GetAnswerStream(answer);
  }
  VelIComSidlInputStream_var recorded = _Session->RecordedAnswer(_Match);
  if (!recorded) {
    _Session->Report(_Name, E_FAIL, "the recorded answer cannot be read");
    return E_FAIL;
  }
  *answer = recorded.Detach();
  return S_OK;
}

HRESULT VelOmyReplayExchange::_OnAnswerEnd(VelOmyExchangeItems& answer) {
  if (_Match < 0) return S_OK;
  const VelComSidlMessage* recorded = _Session->RecordedAnswerItems(_Match);
  if (!recorded) {
    _Session->Report(_Name, S_FALSE, "the recorded answer cannot be read to compare");
    return S_OK;
  }
  const VelComSidlMessage& received = answer.Items();
  const size_t n = recorded->size() > received.size() ? recorded->size() : received.size();
  for (size_t i = 0; i < n; ++i) {
    const bool haveRecorded = i < recorded->size();
    const bool haveReceived = i < received.size();
    if (haveRecorded && haveReceived && (*recorded)[i] == received[i]) continue;
    const std::string was =
        haveRecorded ? VelOmyExchangeItems::Describe((*recorded)[i]) : std::string("nothing");
    const std::string now =
        haveReceived ? VelOmyExchangeItems::Describe(received[i]) : std::string("nothing");
    _Session->Report(_Name, S_FALSE,
                     _Name + ": answer item " + std::to_string(i + 1) + " differs: recorded " +
                         was + ", received " + now);
  }
  return S_OK;
}
