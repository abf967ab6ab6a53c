// A small output stream for the analyser tests: it records every call as
// one line ("begin", "int 2", "double 1.5", "string abc", "binary abc",
// "end") and can be told to fail one kind of call.
#ifndef RecordingOutputStream_h
#define RecordingOutputStream_h

#include <cstdio>
#include <string>
#include <vector>

#include "VelIComSidlOutputStream.h"

class RecordingOutputStream : public VelIComSidlOutputStream {
 public:
  RecordingOutputStream() { ++alive; }
  ~RecordingOutputStream() override { --alive; }

  HRESULT BeginStream() override { return Record("begin"); }
  HRESULT WriteDouble(double value) override {
    char text[32];
    std::snprintf(text, sizeof text, "double %g", value);
    return Record(text);
  }
  HRESULT WriteInt(int value) override { return Record("int " + std::to_string(value)); }
  HRESULT WriteString(const VelUnicodeString& value) override {
    return Record("string " + value.GetUTF8());
  }
  HRESULT WriteBinary(const char* data, int length) override {
    binaryLengths.push_back(length);
    return Record("binary " + std::string(data, length > 0 ? size_t(length) : 0));
  }
  HRESULT EndStream() override { return Record("end"); }

  // Calls whose line starts with `what` answer `result` (and are still recorded).
  void FailOn(const std::string& what, HRESULT result) {
    _failOn = what;
    _failWith = result;
  }

  std::vector<std::string> calls;
  std::vector<int> binaryLengths;
  inline static int alive = 0;

 private:
  HRESULT Record(const std::string& line) {
    calls.push_back(line);
    if (!_failOn.empty() && line.compare(0, _failOn.size(), _failOn) == 0) return _failWith;
    return S_OK;
  }

  std::string _failOn;
  HRESULT _failWith = S_OK;
};

#endif
