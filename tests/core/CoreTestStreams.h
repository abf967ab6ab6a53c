// Test streams of the stream-core suite: an input stream over bytes that
// counts like a file, and helpers for storage streams (the output stream
// that records calls is the support's VelTestOutput).
#ifndef CoreTestStreams_h
#define CoreTestStreams_h

#include <algorithm>
#include <string>
#include <vector>

#include "VelIComSidlInputStream.h"
#include "VelIComSidlOutputStream.h"
#include "VelOmyStreamHandler.h"
#include "VelTestOutput.h"

// An input stream over bytes that tells how many it holds, as a file would.
class ByteInputStream : public VelIComSidlInputStream {
 public:
  explicit ByteInputStream(std::string bytes) : _bytes(std::move(bytes)) {}
  int begun = 0, ended = 0;

  HRESULT BeginStream() override {
    ++begun;
    _position = 0;
    return S_OK;
  }
  unsigned int GetAvailableBytes() override { return unsigned(_bytes.size() - _position); }
  HRESULT ReadDouble(double&) override { return E_NOTIMPL; }
  HRESULT ReadInt(int&) override { return E_NOTIMPL; }
  HRESULT ReadString(VelUnicodeString&) override { return E_NOTIMPL; }
  HRESULT ReadBinary(char* buffer, unsigned int capacity, unsigned int* count) override {
    size_t n = std::min<size_t>(capacity, _bytes.size() - _position);
    _bytes.copy(buffer, n, _position);
    _position += n;
    *count = unsigned(n);
    return _position == _bytes.size() ? S_FALSE : S_OK;
  }
  HRESULT EndStream() override {
    ++ended;
    return S_OK;
  }

 private:
  std::string _bytes;
  size_t _position = 0;
};

// The whole content of a storage stream.
inline std::string StreamBytes(VelOmyStreamHandler* handler) {
  const std::vector<char>& bytes = handler->GetStream()->Bytes();
  return std::string(bytes.begin(), bytes.end());
}

// Bytes from a list of values 0..255.
inline std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// A memory stream handler released when the test ends.
struct ScopedHandler {
  explicit ScopedHandler(std::string bytes = std::string())
      : handler(new VelOmyStreamHandler(std::move(bytes))) {}
  ~ScopedHandler() { handler->Release(); }
  ScopedHandler(const ScopedHandler&) = delete;
  ScopedHandler& operator=(const ScopedHandler&) = delete;
  VelOmyStreamHandler* get() const { return handler; }
  operator VelOmyStreamHandler*() const { return handler; }
  VelOmyStreamHandler* handler;
};

#endif
