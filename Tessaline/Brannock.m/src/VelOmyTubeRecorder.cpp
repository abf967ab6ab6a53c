// The tube recorder: duplicators between the client and the live tube,
// whose traces are typed records in the two message streams of an exchange.
#include "VelOmyTubeRecorder.h"

#include "TessalineStreamFactory.h"
#include "VelOmyOutputStreamWithCrunch.h"
#include "VelOmyRecordedAnswerStream.h"
#include "VelOmyReport.h"

// Records an exchange while it runs. For the query and for the answer it builds a record stream
// over the matching handler, asks the tube for the live stream, and gives the client a duplicator
// joining the two. The records are committed together, first when the answer stream ends well and
// again when the recorder is destroyed. The handlers are counted by hand through _Hold and _Drop,
// so code that replaces them must keep those calls paired.
static const char kReportFile[] = VEL_BRANNOCK_SOURCE(VelOmyTubeRecorder);

VelImplementClass(VelOmyTubeRecorder, 1, VelIComSidlStreamTube::MetaObject(), "VelNull",
                  "Tessaline", sizeof(VelOmyTubeRecorder))
VelAddBOARow(VelIComSidlStreamTube, VelOmyTubeRecorder);

VelOmyTubeRecorder::VelOmyTubeRecorder(VelIComSidlStreamTube* tube, VelHashDico* parameters,
                                       VelOmyStreamHandler* answerRecord,
                                       VelOmyStreamHandler* queryRecord, unsigned char crunch)
    : _AnswerRecord(answerRecord), _QueryRecord(queryRecord), _Tube(tube), _Crunch(crunch) {
  // The parameters are needed only inside this constructor, for the lookup below, and are not
  // kept.
  if (!parameters)
    VelFatalError("AssertionFailed:iParameters", nullptr, nullptr, nullptr, kReportFile, __LINE__);
  // Takes the recorder's own references, which is why CreateRecordedTube can release its handlers
  // right after construction.
  _Hold();
  // A missing processor class is only reported, and the recorder is usable all the same.
  if (!parameters->Locate("SidlProcessorClass")) VelOmyReport();
}

VelOmyTubeRecorder::VelOmyTubeRecorder(const VelOmyTubeRecorder& other)
    : VelIComSidlStreamTube(),
      _AnswerRecord(other._AnswerRecord),
      _QueryRecord(other._QueryRecord),
      _Tube(other._Tube),
      _Crunch(other._Crunch) {
  _Hold();
}

VelOmyTubeRecorder& VelOmyTubeRecorder::operator=(const VelOmyTubeRecorder& other) {
  if (this == &other) return *this;
  // If both recorders share a handler, the reference held by the other one keeps it alive between
  // _Drop and _Hold.
  _Drop();
  _AnswerRecord = other._AnswerRecord;
  _QueryRecord = other._QueryRecord;
  _Hold();
  _Tube = other._Tube;
  _Crunch = other._Crunch;
  return *this;
}

VelOmyTubeRecorder::~VelOmyTubeRecorder() {
  // The two records of the exchange reach the storage in one commit, before
  // the handlers are let go. A failure is reported (by the storage, naming
  // the file and the reason, and here); callers that must know ask
  // CommitRecords first.
  if (FAILED(CommitRecords())) VelOmyReportMessage("the records of an exchange were not stored");
  _Drop();
}

// An exchange whose answer ended well comes through here twice, from the answer stream's EndStream
// and from the destructor. For one broken off earlier, the destructor makes the attempt.
HRESULT VelOmyTubeRecorder::CommitRecords() {
  VelOmyStreamHandler* records[] = {_QueryRecord, _AnswerRecord};
  return VelOmyStreamHandler::CommitStreams(records, 2);
}

void VelOmyTubeRecorder::_Hold() {
  if (_AnswerRecord) _AnswerRecord->AddRef();
  if (_QueryRecord) _QueryRecord->AddRef();
}

void VelOmyTubeRecorder::_Drop() {
  if (_AnswerRecord) _AnswerRecord->Release();
  if (_QueryRecord) _QueryRecord->Release();
  // Null members make a second _Drop harmless, as it then finds nothing to release.
  _AnswerRecord = nullptr;
  _QueryRecord = nullptr;
}

HRESULT VelOmyTubeRecorder::SetConnectionParameters(VelHashDico* parameters) {
  if (!_Tube) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  return _Tube->SetConnectionParameters(parameters);
}

VelIComSidlOutputStream_var VelOmyTubeRecorder::_CreateRecordOutputStreamForQuery() {
  if (!_QueryRecord) {
    VelOmyReport();
    return VelIComSidlOutputStream_var();
  }
  VelIComSidlOutputStream_var record =
      TessalineStreamFactory::CreateOutputStreamToVelStream(_QueryRecord);
  if (!record) {
    VelOmyReport();
    return VelIComSidlOutputStream_var();
  }
  // The crunch stream is put in front of the record only, so the live tube still gets the items as
  // the client wrote them. The answer's record has no such step.
  if (_Crunch) {
    VelOmyOutputStreamWithCrunch* crunch = new VelOmyOutputStreamWithCrunch(record.GetPointer());
    VelIComSidlOutputStream_var crunched(static_cast<VelIComSidlOutputStream*>(crunch));
    crunch->Release();  // the _var holds the only reference
    return crunched;
  }
  return record;
}

VelIComSidlOutputStream_var VelOmyTubeRecorder::_CreateRecordOutputStreamForAnswer() {
  if (!_AnswerRecord) {
    VelOmyReport();
    return VelIComSidlOutputStream_var();
  }
  return TessalineStreamFactory::CreateOutputStreamToVelStream(_AnswerRecord);
}

HRESULT VelOmyTubeRecorder::GetQueryStream(VelIComSidlOutputStream** query) {
  if (!_Tube) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  if (!query) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  // The record comes first: if it cannot be made, the call fails before the live tube has been
  // asked for a stream.
  VelIComSidlOutputStream_var record = _CreateRecordOutputStreamForQuery();
  if (!record) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  VelIComSidlOutputStream* live = nullptr;
  const HRESULT hr = _Tube->GetQueryStream(&live);
  if (FAILED(hr)) {
    VelOmyReport();
    // A tube may set the pointer and still answer a failure, and that reference would otherwise
    // leak.
    if (live) live->Release();
    return hr;
  }
  // Success without a stream is turned into a failure, so the client never sees a good code with
  // nothing behind it.
  if (!live) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  VelIComSidlOutputStream_var duplicator =
      TessalineStreamFactory::CreateOutputStreamDuplicator(live, record.GetPointer());
  live->Release();  // the duplicator holds its own reference
  if (!duplicator) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  void* out = nullptr;
  // QueryInterface gets the client a reference of its own, since the one in the _var ends with
  // this method. The client's pointer is set only on success.
  const HRESULT result = duplicator->QueryInterface(VelIComSidlOutputStream::ClassId(), &out);
  if (SUCCEEDED(result)) *query = static_cast<VelIComSidlOutputStream*>(static_cast<VelBaseUnknown*>(out));
  return result;
}

// The answer stream built here holds a reference on this recorder. A client can therefore release
// the tube early and still read the answer to its end, where the records are committed.
HRESULT VelOmyTubeRecorder::GetAnswerStream(VelIComSidlInputStream** answer) {
  if (!_Tube) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  if (!answer) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  VelIComSidlOutputStream_var record = _CreateRecordOutputStreamForAnswer();
  if (!record) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  VelIComSidlInputStream* live = nullptr;
  const HRESULT hr = _Tube->GetAnswerStream(&live);
  if (FAILED(hr)) {
    VelOmyReport();
    if (live) live->Release();
    return hr;
  }
  if (!live) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  // The input duplicator of the exchange, whose end also stores the records.
  VelOmyRecordedAnswerStream* answerStream = new VelOmyRecordedAnswerStream(this, live, record.GetPointer());
  VelIComSidlInputStream_var duplicator(static_cast<VelIComSidlInputStream*>(answerStream));
  answerStream->Release();  // the _var holds the only reference
  // The answer stream took its own references on the live stream and the record, so both can be
  // let go here.
  live->Release();
  if (!duplicator) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  void* out = nullptr;
  const HRESULT result = duplicator->QueryInterface(VelIComSidlInputStream::ClassId(), &out);
  if (SUCCEEDED(result)) *answer = static_cast<VelIComSidlInputStream*>(static_cast<VelBaseUnknown*>(out));
  return result;
}
