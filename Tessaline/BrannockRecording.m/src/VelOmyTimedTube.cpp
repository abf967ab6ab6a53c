// Timing a recorded exchange and storing it with its records.
#include "VelOmyTimedTube.h"

#include "PLMMaintenanceMessageStreamId.h"
#include "VelComSidlCreateStreamTube.h"
#include "VelOmyExchangeClock.h"
#include "VelOmyExchangeTiming.h"
#include "VelOmyTubeRecorder.h"

// Measures how long a recorded exchange takes and commits that timing together with the query and
// answer records. CreateRecorded puts a timed tube around the live one and a recorder around the
// timed tube. The tube's streams pass their calls to the live streams; beginning the query starts
// the measurement, and a successful end of the answer stops it and stores the result. The streams
// share the tube's state and hold a reference to it, so the tube outlives them even if its other
// users have let go.
static const char kReportFile[] = VEL_RECORDING_SOURCE(VelOmyTimedTube);

namespace {

template <class T>
T* Held(T* p) {
  // Null passes through, so optional handlers such as a missing timing storage can be held without
  // a check at each use.
  if (p) p->AddRef();
  return p;
}

}  // namespace

// The live query stream; its begin is the exchange's start.
class VelOmyTimedQueryStream : public VelIComSidlOutputStream {
  VelDeclareClass;

 public:
  // The live stream's reference is taken over as it is, while the tube gets an added one; the
  // destructor gives both back.
  VelOmyTimedQueryStream(VelOmyTimedTube* tube, VelIComSidlOutputStream* live)
      : _tube(Held(tube)), _live(live) {}
  ~VelOmyTimedQueryStream() override {
    _live->Release();
    _tube->Release();
  }
  HRESULT BeginStream() override {
    // The clock is read before the live stream begins, so time spent in that call belongs to the
    // exchange.
    _tube->_QueryBegun();
    return _live->BeginStream();
  }
  HRESULT WriteDouble(double value) override { return _live->WriteDouble(value); }
  HRESULT WriteInt(int value) override { return _live->WriteInt(value); }
  HRESULT WriteString(const VelUnicodeString& value) override { return _live->WriteString(value); }
  HRESULT WriteBinary(const char* data, int length) override {
    return _live->WriteBinary(data, length);
  }
  HRESULT EndStream() override { return _live->EndStream(); }

 private:
  VelOmyTimedTube* _tube;
  VelIComSidlOutputStream* _live;
};

// The live answer stream; its end is the exchange's end.
class VelOmyTimedAnswerStream : public VelIComSidlInputStream {
  VelDeclareClass;

 public:
  VelOmyTimedAnswerStream(VelOmyTimedTube* tube, VelIComSidlInputStream* live)
      : _tube(Held(tube)), _live(live) {}
  ~VelOmyTimedAnswerStream() override {
    _live->Release();
    _tube->Release();
  }
  HRESULT BeginStream() override { return _live->BeginStream(); }
  unsigned int GetAvailableBytes() override { return _live->GetAvailableBytes(); }
  HRESULT ReadDouble(double& value) override { return _live->ReadDouble(value); }
  HRESULT ReadInt(int& value) override { return _live->ReadInt(value); }
  HRESULT ReadString(VelUnicodeString& value) override { return _live->ReadString(value); }
  HRESULT ReadBinary(char* buffer, unsigned int capacity, unsigned int* count) override {
    return _live->ReadBinary(buffer, capacity, count);
  }
  HRESULT EndStream() override {
    const HRESULT hr = _live->EndStream();
    // An answer that did not end well is not timed and its records are not committed from here.
    if (FAILED(hr)) return hr;
    const HRESULT stored = _tube->_AnswerEnded();
    // A failed store is returned as the result of ending the stream, so the reader learns of it
    // although the server's answer arrived.
    return FAILED(stored) ? stored : hr;
  }

 private:
  VelOmyTimedTube* _tube;
  VelIComSidlInputStream* _live;
};

VelImplementClass(VelOmyTimedQueryStream, 1, VelIComSidlOutputStream::MetaObject(), "Velnull",
                  VEL_RECORDING_FRAMEWORK, sizeof(VelOmyTimedQueryStream))
VelImplementClass(VelOmyTimedAnswerStream, 1, VelIComSidlInputStream::MetaObject(), "Velnull",
                  VEL_RECORDING_FRAMEWORK, sizeof(VelOmyTimedAnswerStream))
VelImplementClass(VelOmyTimedTube, 1, VelIComSidlStreamTube::MetaObject(), "Velnull",
                  VEL_RECORDING_FRAMEWORK, sizeof(VelOmyTimedTube))

VelOmyTimedTube::VelOmyTimedTube(VelIComSidlStreamTube* live, VelOmyStorageHandler* timing,
                                 const std::string& name, VelOmyStreamHandler* queryRecord,
                                 VelOmyStreamHandler* answerRecord)
    : _Live(Held(live)),
      _Timing(Held(timing)),
      _Name(name),
      _QueryRecord(Held(queryRecord)),
      _AnswerRecord(Held(answerRecord)) {}

VelOmyTimedTube::~VelOmyTimedTube() {
  // The casts give the four pointers one common type for the list. Members that were null from the
  // start are skipped.
  for (VelBaseUnknown* held : {static_cast<VelBaseUnknown*>(_AnswerRecord),
                               static_cast<VelBaseUnknown*>(_QueryRecord),
                               static_cast<VelBaseUnknown*>(_Timing),
                               static_cast<VelBaseUnknown*>(_Live)})
    if (held) held->Release();
}

// Returns the outermost tube with one reference for the caller, or null when the live tube cannot
// be made. The message streams are opened only after the live tube exists, so a failed connection
// asks the storage for none.
VelIComSidlStreamTube* VelOmyTimedTube::CreateRecorded(PLMMaintenanceMessageStorage& storage,
                                                       VelOmyStorageHandler* timing,
                                                       VelHashDico* parameters,
                                                       const VelUnicodeString& processorClass,
                                                       int index, unsigned char crunch) {
  VelIComSidlStreamTube* live = nullptr;
  const HRESULT hr = VelComSidlCreateStreamTube(parameters, &live);
  if (FAILED(hr) || !live) {
    __OmyAssertionFailed(kReportFile, __LINE__, "the live tube of an exchange cannot be made");
    if (live) live->Release();
    return nullptr;
  }
  // The directions are seen from the client: its query is the output message and the server's
  // answer the input message.
  const PLMMaintenanceMessageStreamId queryId(processorClass, index, PLMMaintenanceOutputMessage);
  const PLMMaintenanceMessageStreamId answerId(processorClass, index, PLMMaintenanceInputMessage);
  const std::string queryName = queryId.ConvertToString().GetUTF8();
  PLMMaintenanceMessageStreamId parsed;
  // The names are the recording's format and are kept; a reader will not
  // find the exchange by its identifier, which the factory should hear.
  if (parsed.BuildFromString(VelUnicodeString(queryName)) != S_OK ||
      parsed.GetMessageProcessorClass() != processorClass ||
      parsed.ConvertToString().GetUTF8() != queryName) {
    const std::string message = "processor class \"" + processorClass.GetUTF8() +
                                "\" gives the stream name \"" + queryName +
                                "\", which does not read back";
    __OmyAssertionFailed(kReportFile, __LINE__, message.c_str());
  }
  VelOmyStreamHandler* answer = storage.GetMessageStream(answerId);
  VelOmyStreamHandler* query = storage.GetMessageStream(queryId);
  // The timing stream's name is derived from the query's, which ties the timing to its exchange.
  // The tube adds its own references to what it is given, so the ones held here are dropped below.
  VelOmyTimedTube* timed = new VelOmyTimedTube(
      live, timing, VelOmyExchangeTiming::StreamNameOf(queryName), query, answer);
  live->Release();
  // The recorder gets the timed tube where it would otherwise have the live one, so its traffic
  // passes through the timing streams.
  VelOmyTubeRecorder* recorder = new VelOmyTubeRecorder(timed, parameters, answer, query, crunch);
  timed->Release();
  if (answer) answer->Release();
  if (query) query->Release();
  return recorder;
}

HRESULT VelOmyTimedTube::SetConnectionParameters(VelHashDico* parameters) {
  return _Live->SetConnectionParameters(parameters);
}

HRESULT VelOmyTimedTube::GetQueryStream(VelIComSidlOutputStream** query) {
  if (!query) {
    __OmyAssertionFailed(kReportFile, __LINE__);
    return E_UNEXPECTED;
  }
  VelIComSidlOutputStream* live = nullptr;
  const HRESULT hr = _Live->GetQueryStream(&live);
  // A stream that came along with a failure code is still released, and success without a stream
  // counts as a failure.
  if (FAILED(hr) || !live) {
    if (live) live->Release();
    return FAILED(hr) ? hr : E_FAIL;
  }
  *query = new VelOmyTimedQueryStream(this, live);  // takes the live stream's reference
  return S_OK;
}

HRESULT VelOmyTimedTube::GetAnswerStream(VelIComSidlInputStream** answer) {
  if (!answer) {
    __OmyAssertionFailed(kReportFile, __LINE__);
    return E_UNEXPECTED;
  }
  VelIComSidlInputStream* live = nullptr;
  const HRESULT hr = _Live->GetAnswerStream(&live);
  if (FAILED(hr) || !live) {
    if (live) live->Release();
    return FAILED(hr) ? hr : E_FAIL;
  }
  *answer = new VelOmyTimedAnswerStream(this, live);
  return S_OK;
}

void VelOmyTimedTube::_QueryBegun() {
  // Only the first begin counts, so beginning the query again before the answer ends does not move
  // the start.
  if (_Begun) return;
  _Begun = true;
  VelOmyExchangeClock& clock = VelOmyExchangeClock::Current();
  // Two clocks are read: the wall clock says when the exchange took place, and the monotonic one
  // measures its length, since the wall clock may be set back or forward in between.
  _StartWall = clock.WallMicroseconds();
  _StartMonotonic = clock.MonotonicMicroseconds();
}

HRESULT VelOmyTimedTube::_AnswerEnded() {
  // Without a begun query, a timing storage or a name there is nothing to store, and the commit
  // below is left out too. That counts as success.
  if (!_Begun || !_Timing || _Name.empty()) return S_OK;
  VelOmyExchangeTiming timing;
  timing.startMicroseconds = _StartWall;
  const int64_t took = VelOmyExchangeClock::Current().MonotonicMicroseconds() - _StartMonotonic;
  // The stored duration is kept from going below zero.
  timing.durationMicroseconds = took > 0 ? took : 0;
  _Begun = false;  // one timing per exchange
  VelOmyStreamHandler* stream = _Timing->OpenStream(VelUnicodeString(_Name), VEL_STG_READWRITE);
  if (!stream) {
    const std::string message = "the timing of exchange " + _Name + " cannot be kept";
    __OmyAssertionFailed(kReportFile, __LINE__, message.c_str());
    return S_OK;  // the exchange itself is stored by its recorder
  }
  const std::string bytes = timing.Encode();
  VelStream* s = stream->GetStream();
  // Emptying the stream first keeps the tail of a longer earlier timing from staying behind the
  // new bytes.
  HRESULT hr = s->SetSize(0);
  if (SUCCEEDED(hr)) hr = s->Seek(0, VEL_STREAM_SEEK_SET, nullptr);
  if (SUCCEEDED(hr)) hr = s->Write(bytes.data(), uint32_t(bytes.size()), nullptr);
  // If the timing could not be written, its place is null and the query and answer records are
  // still committed; a failed timing alone does not cost the exchange.
  VelOmyStreamHandler* together[] = {_QueryRecord, _AnswerRecord, SUCCEEDED(hr) ? stream : nullptr};
  const HRESULT stored = VelOmyStreamHandler::CommitStreams(together, 3);
  // The array only borrows the stream, so it is released after the commit and not before.
  stream->Release();
  if (FAILED(stored)) {
    const std::string message = "the records of exchange " + _Name + " were not stored";
    __OmyAssertionFailed(kReportFile, __LINE__, message.c_str());
    return stored;
  }
  return S_OK;
}
