// The input envelope: forwards every call to the wrapped input stream.
#include "VelOmyInputStreamEnveloppe.h"

#include "VelOmyReport.h"

// Each operation tests _Stream first and then hands its arguments and the result through
// unaltered. The envelope keeps no position or open state of its own, so the order of calls that
// is required is that of the stream inside.
static const char kReportFile[] = VEL_BRANNOCK_SOURCE(VelOmyInputStreamEnveloppe);

VelImplementClass(VelOmyInputStreamEnveloppe, 1, VelIComSidlInputStream::MetaObject(), "Velnull",
                  "Tessaline", sizeof(VelOmyInputStreamEnveloppe))
VelAddBOARow(VelIComSidlInputStream, VelOmyInputStreamEnveloppe);

// A null stream is accepted here without a report; it shows up at the first operation, which
// reports it.
VelOmyInputStreamEnveloppe::VelOmyInputStreamEnveloppe(VelIComSidlInputStream* stream)
    : _Stream(stream) {}

VelOmyInputStreamEnveloppe::~VelOmyInputStreamEnveloppe() = default;

HRESULT VelOmyInputStreamEnveloppe::BeginStream() {
  if (!_Stream) {
    VelOmyReport();
    return E_FAIL;
  }
  return _Stream->BeginStream();
}

// The report precedes the null check, so it is made even when a count is then returned. With no
// HRESULT to carry the failure, a missing stream gives 0.
unsigned int VelOmyInputStreamEnveloppe::GetAvailableBytes() {
  // Whoever records the exchange through this envelope cannot record a count.
  VelOmyReportMessage("GetAvailableBytes can't be recorded. Contact Integration team (KMR/TLW).");
  if (!_Stream) {
    VelOmyReport();
    return 0;
  }
  return _Stream->GetAvailableBytes();
}

HRESULT VelOmyInputStreamEnveloppe::ReadDouble(double& value) {
  if (!_Stream) {
    VelOmyReport();
    return E_FAIL;
  }
  return _Stream->ReadDouble(value);
}

HRESULT VelOmyInputStreamEnveloppe::ReadInt(int& value) {
  if (!_Stream) {
    VelOmyReport();
    return E_FAIL;
  }
  return _Stream->ReadInt(value);
}

HRESULT VelOmyInputStreamEnveloppe::ReadString(VelUnicodeString& value) {
  if (!_Stream) {
    VelOmyReport();
    return E_FAIL;
  }
  return _Stream->ReadString(value);
}

HRESULT VelOmyInputStreamEnveloppe::ReadBinary(char* buffer, unsigned int capacity,
                                               unsigned int* count) {
  if (!_Stream) {
    VelOmyReport();
    return E_FAIL;
  }
  // S_FALSE passes through as well, so the caller still sees where an item ends.
  return _Stream->ReadBinary(buffer, capacity, count);
}

HRESULT VelOmyInputStreamEnveloppe::EndStream() {
  if (!_Stream) {
    VelOmyReport();
    return E_FAIL;
  }
  return _Stream->EndStream();
}
