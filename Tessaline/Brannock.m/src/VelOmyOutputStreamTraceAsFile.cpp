// The text trace: every item written becomes one piece of the trace file.
// The file is opened in binary mode, so that string and binary bytes reach it
// as they are and the byte count before a string stays true on every
// platform.
#include "VelOmyOutputStreamTraceAsFile.h"

#include <cstdio>
#include <limits>
#include <string>

#include "VelFiles.h"

VelImplementClass(VelOmyOutputStreamTraceAsFile, 1, VelIComSidlOutputStream::MetaObject(),
                  "Velnull", "Tessaline", sizeof(VelOmyOutputStreamTraceAsFile))
VelAddBOARow(VelIComSidlOutputStream, VelOmyOutputStreamTraceAsFile);

namespace {

// Formats one number piece, whole whatever its length (the largest doubles
// give over 320 characters).
template <class T>
std::string FormatPiece(const char* format, T value) {
  char small[64];
  int n = std::snprintf(small, sizeof small, format, value);
  if (n < 0) return std::string();
  if (size_t(n) < sizeof small) return std::string(small, size_t(n));
  std::string large(size_t(n) + 1, '\0');
  std::snprintf(large.data(), large.size(), format, value);
  large.resize(size_t(n));
  return large;
}

}  // namespace

VelOmyOutputStreamTraceAsFile::VelOmyOutputStreamTraceAsFile(const VelUnicodeString& path)
    : _Path(path) {}

VelOmyOutputStreamTraceAsFile::~VelOmyOutputStreamTraceAsFile() {
  if (_FileHandle) VelFClose(_FileHandle);
}

HRESULT VelOmyOutputStreamTraceAsFile::BeginStream() {
  // Every BeginStream starts the file over; a file left open by an earlier
  // one is closed first so that its handle is not lost.
  if (_FileHandle) {
    VelFClose(_FileHandle);
    _FileHandle = 0;
  }
  return VelFOpen(_Path, "wb", &_FileHandle);
}

HRESULT VelOmyOutputStreamTraceAsFile::WriteDouble(double value) {
  std::string piece = FormatPiece("(%.6f as double)", value);
  return WriteBinary(piece.data(), int(piece.size()));
}

HRESULT VelOmyOutputStreamTraceAsFile::WriteInt(int value) {
  std::string piece = FormatPiece("(%d as int)", value);
  return WriteBinary(piece.data(), int(piece.size()));
}

HRESULT VelOmyOutputStreamTraceAsFile::WriteString(const VelUnicodeString& value) {
  const std::string& utf8 = value.GetUTF8();
  if (utf8.size() > size_t(std::numeric_limits<int>::max())) return E_INVALIDARG;
  std::string header = FormatPiece("(%d as size)", int(utf8.size()));
  // Without its size piece the bytes could not be told apart from what
  // follows, so they are written only after it.
  HRESULT hr = WriteBinary(header.data(), int(header.size()));
  if (FAILED(hr)) return hr;
  return WriteBinary(utf8.data(), int(utf8.size()));
}

HRESULT VelOmyOutputStreamTraceAsFile::WriteBinary(const char* data, int length) {
  if (length < 0) return E_INVALIDARG;
  size_t written = 0;
  return VelFWrite(_FileHandle, data, size_t(length), &written);
}

HRESULT VelOmyOutputStreamTraceAsFile::EndStream() {
  HRESULT hr = VelFClose(_FileHandle);
  _FileHandle = 0;
  return hr;
}
