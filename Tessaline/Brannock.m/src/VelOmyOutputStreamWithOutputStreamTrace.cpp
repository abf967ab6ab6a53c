// The output duplicator: every item goes to the main stream and, once the
// main stream accepted it, to the trace.
#include "VelOmyOutputStreamWithOutputStreamTrace.h"

#include "VelOmyReport.h"

static const char kReportFile[] = VEL_BRANNOCK_SOURCE(VelOmyOutputStreamWithOutputStreamTrace);

VelImplementClass(VelOmyOutputStreamWithOutputStreamTrace, 1,
                  VelIComSidlOutputStream::MetaObject(), "Velnull", "Tessaline",
                  sizeof(VelOmyOutputStreamWithOutputStreamTrace))
VelAddBOARow(VelIComSidlOutputStream, VelOmyOutputStreamWithOutputStreamTrace);

// Both streams must be there before any work; a missing one is reported
// with the line of its own check.
#define VEL_CHECK_STREAMS()    \
  do {                         \
    if (!_Main) {              \
      VelOmyReport();          \
      return E_UNEXPECTED;     \
    }                          \
    if (!_Trace) {             \
      VelOmyReport();          \
      return E_UNEXPECTED;     \
    }                          \
  } while (0)

VelOmyOutputStreamWithOutputStreamTrace::VelOmyOutputStreamWithOutputStreamTrace(
    VelIComSidlOutputStream* main, VelIComSidlOutputStream* trace)
    : _Main(main), _Trace(trace) {
  if (!_Main)
    VelOmyReport();
  else if (!_Trace)
    VelOmyReport();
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
  return _Main->EndStream();
}
