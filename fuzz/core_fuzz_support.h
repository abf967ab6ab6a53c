// Shared by the stream-core fuzz targets: an output stream that looks at
// every byte it is given (and, from fuzz_support.h, the silent report sink:
// reports are expected on damaged records, a fatal one is a finding).
#ifndef core_fuzz_support_h
#define core_fuzz_support_h

#include <cstdlib>

#include "VelIComSidlOutputStream.h"
#include "fuzz_support.h"

// Touches every byte written, so that the sanitizers see each one.
class TouchingOutputStream : public VelIComSidlOutputStream {
 public:
  unsigned sum = 0;
  HRESULT BeginStream() override { return S_OK; }
  HRESULT WriteDouble(double value) override {
    sum += unsigned(value == value);
    return S_OK;
  }
  HRESULT WriteInt(int value) override {
    sum += unsigned(value);
    return S_OK;
  }
  HRESULT WriteString(const VelUnicodeString& value) override {
    for (char c : value.GetUTF8()) sum += unsigned(c);
    return S_OK;
  }
  HRESULT WriteBinary(const char* data, int length) override {
    if (length < 0) std::abort();
    for (int i = 0; i < length; ++i) sum += unsigned(data[i]);
    return S_OK;
  }
  HRESULT EndStream() override { return S_OK; }
};

#endif
