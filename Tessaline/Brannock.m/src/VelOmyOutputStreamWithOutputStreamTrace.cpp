// The output duplicator: every item goes to the main stream and, once the
// main stream accepted it, to the trace.
#include "VelOmyOutputStreamWithOutputStreamTrace.h"

#include "VelOmyDuplicatorChecks.h"
#include "VelOmyReport.h"

// Sends what a client writes to two output streams. BeginStream and the write calls go to the main
// stream first and reach the trace only if the main stream succeeded, so the trace is never
// offered an item the main stream refused. EndStream turns that order round. The client gets the
// main stream's result, while what the trace answers is dropped.
static const char kReportFile[] = VEL_BRANNOCK_SOURCE(VelOmyOutputStreamWithOutputStreamTrace);

VelImplementClass(VelOmyOutputStreamWithOutputStreamTrace, 1,
                  VelIComSidlOutputStream::MetaObject(), "Velnull", "Tessaline",
                  sizeof(VelOmyOutputStreamWithOutputStreamTrace))
VelAddBOARow(VelIComSidlOutputStream, VelOmyOutputStreamWithOutputStreamTrace);

VelOmyOutputStreamWithOutputStreamTrace::VelOmyOutputStreamWithOutputStreamTrace(
    VelIComSidlOutputStream* main, VelIComSidlOutputStream* trace)
    : _Main(main), _Trace(trace) {
  // A constructor has no result to give back, so a null stream is only reported and the object
  // exists all the same. With both null, only the missing main stream is reported.
  if (!_Main)
    VelOmyReportMessage(kNoMain);
  else if (!_Trace)
    VelOmyReportMessage(kNoTrace);
}

VelOmyOutputStreamWithOutputStreamTrace::~VelOmyOutputStreamWithOutputStreamTrace() = default;

HRESULT VelOmyOutputStreamWithOutputStreamTrace::BeginStream() {
  VEL_CHECK_STREAMS();
  HRESULT hr = _Main->BeginStream();
  if (SUCCEEDED(hr)) _Trace->BeginStream();
  return hr;
}

HRESULT VelOmyOutputStreamWithOutputStreamTrace::WriteDouble(double value) {
  VEL_CHECK_STREAMS();
  HRESULT hr = _Main->WriteDouble(value);
  if (SUCCEEDED(hr)) _Trace->WriteDouble(value);
  return hr;
}

HRESULT VelOmyOutputStreamWithOutputStreamTrace::WriteInt(int value) {
  VEL_CHECK_STREAMS();
  HRESULT hr = _Main->WriteInt(value);
  if (SUCCEEDED(hr)) _Trace->WriteInt(value);
  return hr;
}

HRESULT VelOmyOutputStreamWithOutputStreamTrace::WriteString(const VelUnicodeString& value) {
  VEL_CHECK_STREAMS();
  HRESULT hr = _Main->WriteString(value);
  if (SUCCEEDED(hr)) _Trace->WriteString(value);
  return hr;
}

HRESULT VelOmyOutputStreamWithOutputStreamTrace::WriteBinary(const char* data, int length) {
  VEL_CHECK_STREAMS();
  HRESULT hr = _Main->WriteBinary(data, length);
  if (SUCCEEDED(hr)) _Trace->WriteBinary(data, length);
  return hr;
}

HRESULT VelOmyOutputStreamWithOutputStreamTrace::EndStream() {
  VEL_CHECK_STREAMS();
  // The trace is complete before the main stream ends.
  _Trace->EndStream();
  // Runs whatever the trace answered. When it fails, the trace has already been ended.
  return _Main->EndStream();
}
