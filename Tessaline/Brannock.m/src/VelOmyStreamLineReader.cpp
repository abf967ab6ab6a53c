// The line reader: a storage stream read as lines, 255 bytes ahead at a
// time, through a fixed chunk inside the object.
#include "VelOmyStreamLineReader.h"

#include <cstring>
#include <string_view>

#include "VelOmyReport.h"
#include "VelOmyStreamHandler.h"

static const char kReportFile[] = VEL_BRANNOCK_SOURCE(VelOmyStreamLineReader);

namespace {

// Appends the bytes as 8-bit text; an empty text reuses its own storage.
void AppendBytes(VelUnicodeString& line, const char* bytes, size_t length) {
  if (!length) return;
  if (line.IsEmpty())
    line.BuildFromUTF8(bytes, length);
  else
    line += VelUnicodeString(std::string_view(bytes, length));
}

}  // namespace

VelOmyStreamLineReader::VelOmyStreamLineReader(VelOmyStreamHandler* handler) : _Handler(handler) {
  _Chunk[0] = 0;
  if (!_Handler)
    VelOmyReport();
  else
    _Handler->AddRef();
}

VelOmyStreamLineReader::VelOmyStreamLineReader(const VelOmyStreamLineReader& other)
    : _Handler(other._Handler),
      _ChunkLength(other._ChunkLength),
      _ChunkPosition(other._ChunkPosition) {
  std::memcpy(_Chunk, other._Chunk, sizeof _Chunk);
  if (_Handler) _Handler->AddRef();
}

VelOmyStreamLineReader& VelOmyStreamLineReader::operator=(const VelOmyStreamLineReader& other) {
  if (this == &other) return *this;
  if (other._Handler) other._Handler->AddRef();
  if (_Handler) _Handler->Release();
  _Handler = other._Handler;
  std::memcpy(_Chunk, other._Chunk, sizeof _Chunk);
  _ChunkLength = other._ChunkLength;
  _ChunkPosition = other._ChunkPosition;
  return *this;
}

VelOmyStreamLineReader::~VelOmyStreamLineReader() {
  if (_Handler) _Handler->Release();
  _Handler = nullptr;
}

HRESULT VelOmyStreamLineReader::ReadAChunk() {
  if (_ChunkPosition < _ChunkLength) return S_OK;
  return _ReadNextChunk();
}

HRESULT VelOmyStreamLineReader::_ReadNextChunk() {
  if (!_Handler) {
    VelOmyReport();
    return E_UNEXPECTED;
  }
  uint32_t delivered = 0;
  HRESULT hr = _Handler->Read(_Chunk, kChunkSize, &delivered);
  if (FAILED(hr)) {
    VelOmyReport();
    // Nothing of a failed read is used; the next call reads again.
    _ChunkLength = 0;
    _ChunkPosition = 0;
    _Chunk[0] = 0;
    return hr;
  }
  if (delivered > kChunkSize) delivered = kChunkSize;  // a count past the chunk is not believed
  _ChunkLength = delivered;
  _ChunkPosition = 0;
  _Chunk[delivered] = 0;
  return delivered ? S_OK : S_FALSE;
}

HRESULT VelOmyStreamLineReader::ReadLine(VelUnicodeString& line) {
  HRESULT hr = ReadAChunk();
  if (hr == S_FALSE) return S_FALSE;
  if (FAILED(hr)) return hr;
  for (;;) {
    const char* start = _Chunk + _ChunkPosition;
    size_t left = _ChunkLength - _ChunkPosition;
    const char* feed = static_cast<const char*>(std::memchr(start, '\n', left));
    if (feed) {
      size_t length = size_t(feed - start) + 1;
      _ChunkPosition += uint32_t(length);
      AppendBytes(line, start, length);
      return S_OK;
    }
    // The line goes on past this chunk: its piece is appended and the next
    // chunk read.
    _ChunkPosition = _ChunkLength;
    AppendBytes(line, start, left);
    hr = _ReadNextChunk();
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) return S_OK;  // the stream ended inside the line
  }
}
