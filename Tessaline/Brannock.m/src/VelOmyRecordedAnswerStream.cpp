// The end of the answer is the end of the exchange: both records are
// complete then (the query was ended before the answer was asked for), and
// it is the last call whose result the client of a tube looks at.
#include "VelOmyRecordedAnswerStream.h"

#include "VelOmyReport.h"
#include "VelOmyTubeRecorder.h"

static const char kReportFile[] = VEL_BRANNOCK_SOURCE(VelOmyRecordedAnswerStream);

VelOmyRecordedAnswerStream::VelOmyRecordedAnswerStream(VelOmyTubeRecorder* recorder,
                                                       VelIComSidlInputStream* live,
                                                       VelIComSidlOutputStream* record)
    : VelOmyInputStreamWithOutputStreamTrace(live, record), _Recorder(recorder) {
  if (_Recorder) _Recorder->AddRef();
}

VelOmyRecordedAnswerStream::~VelOmyRecordedAnswerStream() {
  if (_Recorder) _Recorder->Release();
}

HRESULT VelOmyRecordedAnswerStream::EndStream() {
  const HRESULT hr = VelOmyInputStreamWithOutputStreamTrace::EndStream();
  if (FAILED(hr) || !_Recorder) return hr;
  const HRESULT stored = _Recorder->CommitRecords();
  if (FAILED(stored)) {
    VelOmyReportMessage("the records of this exchange were not stored");
    return stored;
  }
  return hr;
}
