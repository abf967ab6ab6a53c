// One exchange of a replayed session.
#include "VelOmyReplayExchange.h"

#include "TessalineStreamFactory.h"
#include "VelComSidlCreateStreamTube.h"
#include "VelOmyExchangeClock.h"
#include "VelOmyHeldAnswerStream.h"

// Carries one exchange of a replayed session from its query to its answer. The query's items are
// collected while the client writes them, and the end of the query looks them up in the recorded
// session. A match is answered from the recording, after a wait if a pace is set; in forward mode
// an unmatched query goes to the server and the new exchange is recorded. In compare mode the
// query also goes to a live tube, and the client gets the server's answer while differences from
// the recorded one are reported. Prepare comes first, then one query stream, and the answer stream
// only after the query has ended.
static const char kReportFile[] = VEL_RECORDING_SOURCE(VelOmyReplayExchange);

namespace {
const char kProcessorClassKey[] = "SidlProcessorClass";
}  // namespace

VelOmyReplayExchange::VelOmyReplayExchange(std::shared_ptr<VelOmyRecordedSession> session,
                                           VelHashDico* parameters, double pace)
    : _Session(std::move(session)), _Pace(pace) {
  // Only an exchange that may reach the server needs the parameters later.
  const bool live = _Session->GetMode() != VelOmyRecordedSession::ReplayOnly;
  // A session that only replays has no use for the connection, so just the processor class, which
  // matching needs, is copied from the caller's parameters.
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
    // The dictionary holds pointers into the strings of _Values, not copies. It is filled in a
    // second pass, once the strings are in place, and _Values must not change afterwards while
    // _Parameters is in use.
    for (auto& [key, value] : _Values) _Parameters.Insert(key, const_cast<char*>(value.c_str()));
  }
  auto found = _Values.find(kProcessorClassKey);
  if (found != _Values.end()) _ProcessorClass = VelUnicodeString(found->second);
}

VelOmyReplayExchange::~VelOmyReplayExchange() = default;

HRESULT VelOmyReplayExchange::Prepare() {
  // Compare mode alone needs the server for every exchange, so its live tube is made up front and
  // a connection failure shows before any query is written.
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
  // The weak pointer lets the client keep the stream without keeping the exchange alive; a query
  // that ends after the exchange is gone gets E_UNEXPECTED.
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
    // The duplicator passes what the client writes both to the live stream and to the holder, so
    // the server and the matching see the same query.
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
  // Set only once a stream is ready to hand out, so a call that failed earlier does not use up the
  // exchange's one query.
  _QueryGiven = true;
  // The recorded duration is counted from here, so time the client spends writing the query is
  // part of the paced wait.
  _QueryBegun = VelOmyExchangeClock::Current().MonotonicMicroseconds();
  *query = stream.Detach();
  return S_OK;
}

HRESULT VelOmyReplayExchange::_OnQueryEnd(VelOmyExchangeItems& query) {
  // Set before matching, even if that fails: GetAnswerStream then returns the failure in _Outcome
  // instead of complaining about the order of calls.
  _QueryEnded = true;
  std::string why;
  // A negative match means that no recorded exchange fits; why and _Name then serve the report.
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
    case VelOmyRecordedSession::Forward:
      _Outcome = _Forward(query.Items());
      if (FAILED(_Outcome)) _Session->Report(_Name, _Outcome, why + "; the server did not answer it");
      return _Outcome;
  }
  return E_UNEXPECTED;
}

// Sends the collected query over a new connection and reads the whole answer before returning, so
// the client's end of query waits for the server. A failure before the answer is complete becomes
// the outcome of the exchange.
HRESULT VelOmyReplayExchange::_Forward(const VelComSidlMessage& query) {
  VelOmyExchangeClock& clock = VelOmyExchangeClock::Current();
  VelOmyExchangeTiming timing;
  timing.startMicroseconds = clock.WallMicroseconds();
  const int64_t sent = clock.MonotonicMicroseconds();
  VelIComSidlStreamTube* tube = nullptr;
  HRESULT hr = VelComSidlCreateStreamTube(&_Parameters, &tube);
  // The holder takes its own reference and the one from creation is dropped next, so each early
  // return below frees the tube.
  VelIComSidlStreamTube_var live(tube);
  if (tube) tube->Release();
  if (FAILED(hr) || !tube) return FAILED(hr) ? hr : E_FAIL;
  VelIComSidlOutputStream* q = nullptr;
  hr = live->GetQueryStream(&q);
  if (SUCCEEDED(hr) && !q) hr = E_FAIL;
  // From here each step runs only if the ones before it succeeded, while the streams are released
  // either way.
  if (SUCCEEDED(hr)) hr = VelOmyExchangeItems::WriteAll(q, query);
  if (q) q->Release();
  if (FAILED(hr)) return hr;
  VelIComSidlInputStream* a = nullptr;
  hr = live->GetAnswerStream(&a);
  if (SUCCEEDED(hr) && !a) hr = E_FAIL;
  if (SUCCEEDED(hr)) hr = a->BeginStream();
  if (SUCCEEDED(hr)) hr = VelOmyHeldAnswerStream::ReadWhole(a, &_Answer);
  if (SUCCEEDED(hr)) hr = a->EndStream();
  if (a) a->Release();
  if (FAILED(hr)) {
    // A partly read answer is dropped so that it cannot be taken for a whole one.
    _Answer.clear();
    return hr;
  }
  const int64_t took = clock.MonotonicMicroseconds() - sent;
  timing.durationMicroseconds = took > 0 ? took : 0;
  std::string name;
  // The name changes to that of the new record only when storing worked; otherwise the one from
  // matching stays.
  hr = _Session->RecordExchange(_ProcessorClass, query, _Answer, timing, &name);
  if (SUCCEEDED(hr)) _Name = name;
  // The client has the server's answer, stored or not (the failure is reported).
  _Forwarded = true;
  return S_OK;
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
  // The cause was reported when the query ended, so it is not reported a second time here.
  if (FAILED(_Outcome)) return E_FAIL;
  VelOmyHeldAnswerStream* held = nullptr;
  if (_Session->GetMode() == VelOmyRecordedSession::Compare) {
    VelIComSidlInputStream* live = nullptr;
    HRESULT hr = _Live ? _Live->GetAnswerStream(&live) : E_UNEXPECTED;
    if (SUCCEEDED(hr) && !live) hr = E_FAIL;
    VelComSidlMessage items;
    // The server's answer is read to its end before the client gets any of it, because the
    // comparison needs all the items.
    if (SUCCEEDED(hr)) hr = live->BeginStream();
    if (SUCCEEDED(hr)) hr = VelOmyHeldAnswerStream::ReadWhole(live, &items);
    if (SUCCEEDED(hr)) hr = live->EndStream();
    if (live) live->Release();
    if (FAILED(hr)) {
      _Session->Report(_Name, hr, "compare mode: the server's answer cannot be read");
      return hr;
    }
    _Answer = std::move(items);
    // Compares from _Answer, so it has to run before the items are moved into the held stream.
    _Compare();
    held = new VelOmyHeldAnswerStream(std::move(_Answer));
  } else if (_Forwarded) {
    held = new VelOmyHeldAnswerStream(std::move(_Answer));
  } else {
    VelComSidlMessage items;
    const HRESULT hr = _Session->ReadRecordedAnswer(_Match, &items);
    if (FAILED(hr)) {
      _Session->Report(_Name, E_FAIL, "the recorded answer cannot be read");
      return E_FAIL;
    }
    // The wait comes after reading the record, so time spent reading counts towards the recorded
    // duration instead of adding to it.
    _WaitAsRecorded();
    held = new VelOmyHeldAnswerStream(std::move(items));
  }
  _Answer = VelComSidlMessage();
  *answer = held;
  return S_OK;
}

void VelOmyReplayExchange::_WaitAsRecorded() {
  if (_Pace <= 0) return;
  const std::optional<VelOmyExchangeTiming> timing = _Session->RecordedTiming(_Match);
  if (!timing) return;
  VelOmyExchangeClock& clock = VelOmyExchangeClock::Current();
  // With a query begun at 1000000, a recorded duration of 200000 and a pace of 0.5, the answer is
  // due at 1100000; if it is now 1040000, 60000 microseconds are left to wait. An exchange that is
  // already late gets a negative wait and goes on at once.
  const double due = double(_QueryBegun) + double(timing->durationMicroseconds) * _Pace;
  const double wait = due - double(clock.MonotonicMicroseconds());
  if (wait >= 1) clock.Wait(int64_t(wait));
}

void VelOmyReplayExchange::_Compare() {
  // An unmatched query was reported when it ended and has no recorded answer to compare with.
  if (_Match < 0) return;
  VelComSidlMessage recorded;
  if (FAILED(_Session->ReadRecordedAnswer(_Match, &recorded))) {
    _Session->Report(_Name, S_FALSE, _Name + ": the recorded answer cannot be read to compare");
    return;
  }
  const VelComSidlMessage& received = _Answer;
  // Counting to the longer answer reports missing and extra items as well: with 3 recorded items
  // and 2 received, the third is reported as received "nothing". Reports number the items from 1.
  const size_t n = recorded.size() > received.size() ? recorded.size() : received.size();
  for (size_t i = 0; i < n; ++i) {
    const bool haveRecorded = i < recorded.size();
    const bool haveReceived = i < received.size();
    if (haveRecorded && haveReceived && recorded[i] == received[i]) continue;
    const std::string was =
        haveRecorded ? VelOmyExchangeItems::Describe(recorded[i]) : std::string("nothing");
    const std::string now =
        haveReceived ? VelOmyExchangeItems::Describe(received[i]) : std::string("nothing");
    _Session->Report(_Name, S_FALSE,
                     _Name + ": answer item " + std::to_string(i + 1) + " differs: recorded " +
                         was + ", received " + now);
  }
}
