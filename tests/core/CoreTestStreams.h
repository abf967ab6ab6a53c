// Test streams of the stream-core suite: an output stream that records every
// call as a line of text (and can be told to fail one call), an input stream
// over bytes that counts like a file, and helpers for storage streams.
#ifndef CoreTestStreams_h
#define CoreTestStreams_h

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "VelIComSidlInputStream.h"
#include "VelIComSidlOutputStream.h"
#include "VelOmyStreamHandler.h"

// Records "Begin", "Int 7", "Double 1.5", "String abc", "Binary 3 616263", "End".
class RecordingOutputStream : public VelIComSidlOutputStream {
 public:
  // Call number `failAt` (0 the first) answers `failure` and is not recorded.
  int failAt = -1;
  HRESULT failure = E_FAIL;
  std::vector<std::string> calls;

  HRESULT BeginStream() override { return Take("Begin"); }
  HRESULT WriteDouble(double value) override {
    char text[64];
    std::snprintf(text, sizeof text, "Double %.17g", value);
    return Take(text);
  }
  HRESULT WriteInt(int value) override { return Take("Int " + std::to_string(value)); }
  HRESULT WriteString(const VelUnicodeString& value) override {
    return Take("String " + value.GetUTF8());
  }
  HRESULT WriteBinary(const char* data, int length) override {
    std::string text = "Binary " + std::to_string(length);
    if (length > 0 && length <= 64) {
      text += ' ';
      for (int i = 0; i < length; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(data[i]));
        text += hex;
      }
    }
    return Take(text);
  }
  HRESULT EndStream() override { return Take("End"); }

 private:
  HRESULT Take(const std::string& call) {
    if (_count++ == failAt) return failure;
    calls.push_back(call);
    return S_OK;
  }
  int _count = 0;
};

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
