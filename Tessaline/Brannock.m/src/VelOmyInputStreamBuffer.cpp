// The input stream over a storage stream's content held in memory.
#include "VelOmyInputStreamBuffer.h"

#include <cstring>
#include <new>
#include <string>

#include "VelOmyReport.h"

static const char kReportFile[] = VEL_BRANNOCK_SOURCE(VelOmyInputStreamBuffer);

VelImplementClass(VelOmyInputStreamBuffer, 1, VelIComSidlInputStream::MetaObject(), "Velnull",
                  "Tessaline", sizeof(VelOmyInputStreamBuffer))
VelAddBOARow(VelIComSidlInputStream, VelOmyInputStreamBuffer);

VelOmyInputStreamBuffer::VelOmyInputStreamBuffer(VelOmyStreamHandler* iInput) {
  if (!iInput) VelFatalError("AssertionFailed:iInput", nullptr, nullptr, nullptr, kReportFile, __LINE__);
  VelStream* stream = iInput->GetStream();
  uint64_t end = 0;
  stream->Seek(0, VEL_STREAM_SEEK_END, &end);
  stream->Seek(0, VEL_STREAM_SEEK_SET, nullptr);

  // Never a null buffer for an empty stream: null means "holds nothing".
  _Buffer = new (std::nothrow) char[end ? end : 1];
  if (!_Buffer) {
    VelOmyReportMessage("Error reading file");
    return;
  }
  _ReadBase = _Buffer;

  // The handler reads at most 4 GiB - 1 per call.
  uint64_t total = 0;
  while (total < end) {
    uint64_t left = end - total;
    uint32_t chunk = left < UINT32_MAX ? uint32_t(left) : UINT32_MAX;
    uint32_t read = 0;
    HRESULT hr = iInput->Read(_Buffer + total, chunk, &read);
    total += read < chunk ? read : chunk;
    if (FAILED(hr)) {
      VelOmyReportMessage("Error reading file");
      break;
    }
    if (read == 0) break;
  }
  _Length = total;
  stream->Seek(0, VEL_STREAM_SEEK_SET, nullptr);
}

VelOmyInputStreamBuffer::~VelOmyInputStreamBuffer() {
  delete[] _Buffer;
  _Buffer = nullptr;
  _ReadBase = nullptr;
}

HRESULT VelOmyInputStreamBuffer::BeginStream() {
  if (!_Buffer) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  _ReadBase = _Buffer;
  _Position = 0;
  return S_OK;
}

unsigned int VelOmyInputStreamBuffer::GetAvailableBytes() {
  VelOmyReportMessage("Not implemented");
  return 0;
}

HRESULT VelOmyInputStreamBuffer::ReadDouble(double& /*value*/) { return E_NOTIMPL; }

HRESULT VelOmyInputStreamBuffer::ReadBinary(char* buffer, unsigned int capacity,
                                            unsigned int* count) {
  if (!_ReadBase) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  if (_Length == 0 || _Position >= _Length) return S_FALSE;
  uint64_t left = _Length - _Position;
  unsigned int n = capacity < left ? capacity : unsigned(left);
  if (n && !buffer) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  if (n) std::memcpy(buffer, _ReadBase + _Position, n);
  if (count) *count = n;
  _Position += n;
  return n < capacity || _Position == _Length ? S_FALSE : S_OK;
}

HRESULT VelOmyInputStreamBuffer::ReadInt(int& value) {
  char bytes[sizeof value];
  unsigned int count = 0;
  HRESULT hr = ReadBinary(bytes, sizeof bytes, &count);
  if (count != sizeof bytes) return E_FAIL;
  if (SUCCEEDED(hr)) std::memcpy(&value, bytes, sizeof value);
  return hr;
}

HRESULT VelOmyInputStreamBuffer::ReadString(VelUnicodeString& value) {
  char head[2];
  unsigned int count = 0;
  ReadBinary(head, sizeof head, &count);
  if (count != sizeof head) return E_FAIL;
  uint16_t length = 0;
  std::memcpy(&length, head, sizeof length);
  // The text goes through ReadBinary like every other byte, so that a
  // derived stream sees it too. The count is untrusted: a text that runs
  // past the data is refused and the value left as it was.
  std::string text(length, '\0');
  count = 0;
  const HRESULT read = ReadBinary(text.data(), length, &count);
  if (FAILED(read)) return read;
  if (count != length) return E_FAIL;
  return value.BuildFromUTF8(text.data(), length);
}

HRESULT VelOmyInputStreamBuffer::EndStream() { return S_OK; }
