// The input stream that replays a typed record from a storage stream.
#include "VelOmyInputStreamFromEndianSafeStream.h"

#include "VelOmyReport.h"

// BeginStream opens a typed reader over the storage stream, the reads draw items from it, and
// EndStream drops it. _Typed is both that reader and the sign that a record is open: a read before
// BeginStream or after EndStream is reported and gives E_UNEXPECTED. The handler stays referenced
// from constructor to destructor, across such rounds.
static const char kReportFile[] = VEL_BRANNOCK_SOURCE(VelOmyInputStreamFromEndianSafeStream);

VelImplementClass(VelOmyInputStreamFromEndianSafeStream, 1, VelIComSidlInputStream::MetaObject(),
                  "Velnull", "Tessaline", sizeof(VelOmyInputStreamFromEndianSafeStream))
VelAddBOARow(VelIComSidlInputStream, VelOmyInputStreamFromEndianSafeStream);

VelOmyInputStreamFromEndianSafeStream::VelOmyInputStreamFromEndianSafeStream(
    VelOmyStreamHandler* stream)
    : _Stream(stream) {
  if (_Stream)
    _Stream->AddRef();
  else
    VelOmyReport();
}

VelOmyInputStreamFromEndianSafeStream::~VelOmyInputStreamFromEndianSafeStream() {
  // The open record borrows the handler: it goes first.
  _Typed.reset();
  if (_Stream) _Stream->Release();
  _Stream = nullptr;
}

HRESULT VelOmyInputStreamFromEndianSafeStream::BeginStream() {
  if (!_Stream) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  _Typed.reset();  // a record still open is dropped; reading starts over
  _Typed.emplace(_Stream, VelOmyEndianSafeStreamWithTypes::Borrowed());
  _Typed->ReadEndian();
  return S_OK;
}

unsigned int VelOmyInputStreamFromEndianSafeStream::GetAvailableBytes() {
  VelOmyReportMessage("VelOmyInputStreamFromEndianSafeStream::GetAvailableBytes is not implemented");
  return 0;
}

HRESULT VelOmyInputStreamFromEndianSafeStream::ReadDouble(double& value) {
  if (!_Typed) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  // Asking for the wrong kind fails, but the tag already read stays pending, so the item can still
  // be read by the method of its own kind.
  return _Typed->ReadDouble(value);
}

HRESULT VelOmyInputStreamFromEndianSafeStream::ReadInt(int& value) {
  if (!_Typed) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  return _Typed->ReadInt(value);
}

HRESULT VelOmyInputStreamFromEndianSafeStream::ReadString(VelUnicodeString& value) {
  if (!_Typed) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  return _Typed->ReadString(value);
}

HRESULT VelOmyInputStreamFromEndianSafeStream::ReadBinary(char* buffer, unsigned int capacity,
                                                          unsigned int* count) {
  if (!_Typed) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  // A 10-byte item read with capacity 4 gives 4 and 4 bytes with S_OK, then 2 with S_FALSE.
  return _Typed->ReadBinary(buffer, capacity, count);
}

HRESULT VelOmyInputStreamFromEndianSafeStream::EndStream() {
  if (!_Typed) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  // Asked before the reset, which discards the reader. A partly read binary item counts as unread;
  // a tag that cannot be read counts as the end. S_FALSE is still a success code.
  bool unread = _Typed->StillHaveSomethigToRead() == S_OK;
  _Typed.reset();
  return unread ? S_FALSE : S_OK;
}
