// The input duplicator: every item read from the main stream is written to
// the trace once the main stream delivered it.
#include "VelOmyInputStreamWithOutputStreamTrace.h"

#include <algorithm>
#include <limits>

#include "VelOmyDuplicatorChecks.h"
#include "VelOmyReport.h"

static const char kReportFile[] = VEL_BRANNOCK_SOURCE(VelOmyInputStreamWithOutputStreamTrace);

VelImplementClass(VelOmyInputStreamWithOutputStreamTrace, 1, VelIComSidlInputStream::MetaObject(),
                  "Velnull", "Tessaline", sizeof(VelOmyInputStreamWithOutputStreamTrace))
VelAddBOARow(VelIComSidlInputStream, VelOmyInputStreamWithOutputStreamTrace);

VelOmyInputStreamWithOutputStreamTrace::VelOmyInputStreamWithOutputStreamTrace(
    VelIComSidlInputStream* main, VelIComSidlOutputStream* trace)
    : _Main(main), _Trace(trace) {
  if (!_Main)
    VelOmyReportMessage(kNoMain);
  else if (!_Trace)
    VelOmyReportMessage(kNoTrace);
}

VelOmyInputStreamWithOutputStreamTrace::~VelOmyInputStreamWithOutputStreamTrace() = default;

HRESULT VelOmyInputStreamWithOutputStreamTrace::BeginStream() {
  VEL_CHECK_STREAMS();
  HRESULT hr = _Main->BeginStream();
  if (SUCCEEDED(hr)) _Trace->BeginStream();
  return hr;
}

unsigned int VelOmyInputStreamWithOutputStreamTrace::GetAvailableBytes() {
  if (!_Main) {
    VelOmyReportMessage(kNoMain);
    return 0;
  }
  return _Main->GetAvailableBytes();
}

HRESULT VelOmyInputStreamWithOutputStreamTrace::ReadDouble(double& value) {
  VEL_CHECK_STREAMS();
  HRESULT hr = _Main->ReadDouble(value);
  if (SUCCEEDED(hr)) _Trace->WriteDouble(value);
  return hr;
}

HRESULT VelOmyInputStreamWithOutputStreamTrace::ReadInt(int& value) {
  VEL_CHECK_STREAMS();
  HRESULT hr = _Main->ReadInt(value);
  if (SUCCEEDED(hr)) _Trace->WriteInt(value);
  return hr;
}

HRESULT VelOmyInputStreamWithOutputStreamTrace::ReadString(VelUnicodeString& value) {
  VEL_CHECK_STREAMS();
  HRESULT hr = _Main->ReadString(value);
  if (SUCCEEDED(hr)) _Trace->WriteString(value);
  return hr;
}

HRESULT VelOmyInputStreamWithOutputStreamTrace::ReadBinary(char* buffer, unsigned int capacity,
                                                          unsigned int* count) {
  VEL_CHECK_STREAMS();
  unsigned int delivered = 0;
  HRESULT hr = _Main->ReadBinary(buffer, capacity, &delivered);
  if (SUCCEEDED(hr)) {
    // The trace gets exactly the delivered bytes, one piece per read (also a
    // piece of 0 bytes); a count beyond the buffer is not believed.
    unsigned int traced = std::min(delivered, capacity);
    const char* data = buffer;
    const unsigned int kMaxPiece = unsigned(std::numeric_limits<int>::max());
    do {
      unsigned int piece = std::min(traced, kMaxPiece);
      _Trace->WriteBinary(data, int(piece));
      data += piece;
      traced -= piece;
    } while (traced);
  }
  if (count) *count = delivered;
  return hr;
}

HRESULT VelOmyInputStreamWithOutputStreamTrace::EndStream() {
  VEL_CHECK_STREAMS();
  // The trace is complete before the main stream ends.
  _Trace->EndStream();
  return _Main->EndStream();
}
