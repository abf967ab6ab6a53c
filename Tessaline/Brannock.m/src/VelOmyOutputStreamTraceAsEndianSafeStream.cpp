// The output stream that records into a storage stream as a typed record.
#include "VelOmyOutputStreamTraceAsEndianSafeStream.h"

#include "VelOmyReport.h"

static const char kReportFile[] = VEL_BRANNOCK_SOURCE(VelOmyOutputStreamTraceAsEndianSafeStream);

VelImplementClass(VelOmyOutputStreamTraceAsEndianSafeStream, 1, VelIComSidlOutputStream::MetaObject(),
                  "Velnull", "Tessaline", sizeof(VelOmyOutputStreamTraceAsEndianSafeStream))
VelAddBOARow(VelIComSidlOutputStream, VelOmyOutputStreamTraceAsEndianSafeStream);

VelOmyOutputStreamTraceAsEndianSafeStream::VelOmyOutputStreamTraceAsEndianSafeStream(
    VelOmyStreamHandler* stream)
    : _Stream(stream) {
  if (_Stream)
    _Stream->AddRef();
  else
    VelOmyReport();
}

VelOmyOutputStreamTraceAsEndianSafeStream::~VelOmyOutputStreamTraceAsEndianSafeStream() {
  // The open record borrows the handler: it is closed (end tag written)
  // before the reference goes.
  _Typed.reset();
  if (_Stream) _Stream->Release();
  _Stream = nullptr;
}

HRESULT VelOmyOutputStreamTraceAsEndianSafeStream::BeginStream() {
  if (!_Stream) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  _Typed.reset();  // a record still open is closed before the new one starts
  _Typed.emplace(_Stream, VelOmyEndianSafeStreamWithTypes::Borrowed());
  _Typed->WriteEndian();
  return S_OK;
}

HRESULT VelOmyOutputStreamTraceAsEndianSafeStream::WriteDouble(double value) {
  if (!_Typed) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  return _Typed->WriteDouble(value);
}

HRESULT VelOmyOutputStreamTraceAsEndianSafeStream::WriteInt(int value) {
  if (!_Typed) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  return _Typed->WriteInt(value);
}

HRESULT VelOmyOutputStreamTraceAsEndianSafeStream::WriteString(const VelUnicodeString& value) {
  if (!_Typed) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  return _Typed->WriteString(value);
}

HRESULT VelOmyOutputStreamTraceAsEndianSafeStream::WriteBinary(const char* data, int length) {
  if (!_Typed) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  return _Typed->WriteBinary(data, length);
}

HRESULT VelOmyOutputStreamTraceAsEndianSafeStream::EndStream() {
  _Typed.reset();  // writes the end tag
  return S_OK;
}
