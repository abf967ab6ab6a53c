// The output envelope: forwards every call to the wrapped output stream.
#include "VelOmyOutputStreamEnveloppe.h"

#include "VelOmyReport.h"

// Passes stream calls through to one wrapped output stream and hands back its result unchanged.
// Each operation first tests the wrapped pointer; when it is null, the call reports the invalid
// stream and returns E_FAIL. No call order is checked here, so a write before BeginStream is left
// for the wrapped stream to accept or refuse.
static const char kReportFile[] = VEL_BRANNOCK_SOURCE(VelOmyOutputStreamEnveloppe);
static const char kInvalidStream[] = "Invalid output stream";

VelImplementClass(VelOmyOutputStreamEnveloppe, 1, VelIComSidlOutputStream::MetaObject(),
                  "Velnull", "Tessaline", sizeof(VelOmyOutputStreamEnveloppe))
VelAddBOARow(VelIComSidlOutputStream, VelOmyOutputStreamEnveloppe);

VelOmyOutputStreamEnveloppe::VelOmyOutputStreamEnveloppe(VelIComSidlOutputStream* stream)
    : _Stream(stream) {
  // A constructor has no HRESULT to return, so a null stream is only reported here and the
  // operations must test for it again.
  if (!_Stream) VelOmyReportMessage(kInvalidStream);
}

VelOmyOutputStreamEnveloppe::~VelOmyOutputStreamEnveloppe() = default;

HRESULT VelOmyOutputStreamEnveloppe::BeginStream() {
  if (!_Stream) {
    VelOmyReportMessage(kInvalidStream);
    return E_FAIL;
  }
  return _Stream->BeginStream();
}

HRESULT VelOmyOutputStreamEnveloppe::WriteDouble(double value) {
  if (!_Stream) {
    VelOmyReportMessage(kInvalidStream);
    return E_FAIL;
  }
  return _Stream->WriteDouble(value);
}

HRESULT VelOmyOutputStreamEnveloppe::WriteInt(int value) {
  if (!_Stream) {
    VelOmyReportMessage(kInvalidStream);
    return E_FAIL;
  }
  return _Stream->WriteInt(value);
}

HRESULT VelOmyOutputStreamEnveloppe::WriteString(const VelUnicodeString& value) {
  if (!_Stream) {
    VelOmyReportMessage(kInvalidStream);
    return E_FAIL;
  }
  return _Stream->WriteString(value);
}

HRESULT VelOmyOutputStreamEnveloppe::WriteBinary(const char* data, int length) {
  if (!_Stream) {
    VelOmyReportMessage(kInvalidStream);
    return E_FAIL;
  }
  // Pointer and length go on unchecked: a negative length is the wrapped stream's to judge.
  return _Stream->WriteBinary(data, length);
}

HRESULT VelOmyOutputStreamEnveloppe::EndStream() {
  if (!_Stream) {
    VelOmyReportMessage(kInvalidStream);
    return E_FAIL;
  }
  // The pointer stays set after the end, so a later BeginStream reaches the same stream.
  return _Stream->EndStream();
}
