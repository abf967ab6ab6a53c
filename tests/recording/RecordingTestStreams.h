// Small components for the recording tests: an output stream that logs
// every call as one line ("begin", "int 2", "string abc", "binary abc",
// "end") and a tube whose streams and results a test sets.
#ifndef RecordingTestStreams_h
#define RecordingTestStreams_h

#include <cstdio>
#include <string>
#include <vector>

#include "VelComponent.h"
#include "VelIComSidlStreamTube.h"

class RecTestOutput : public VelIComSidlOutputStream {
  VelDeclareClass;

 public:
  RecTestOutput() { ++alive; }
  ~RecTestOutput() override { --alive; }
  HRESULT BeginStream() override { return Log("begin"); }
  HRESULT WriteDouble(double v) override {
    char text[40];
    std::snprintf(text, sizeof text, "double %g", v);
    return Log(text);
  }
  HRESULT WriteInt(int v) override { return Log("int " + std::to_string(v)); }
  HRESULT WriteString(const VelUnicodeString& v) override { return Log("string " + v.GetUTF8()); }
  HRESULT WriteBinary(const char* data, int length) override {
    return Log("binary " + std::string(data ? data : "", length > 0 ? size_t(length) : 0));
  }
  HRESULT EndStream() override { return Log("end"); }

  std::vector<std::string> calls;
  HRESULT result = S_OK;  // what every call answers
  inline static int alive = 0;

 private:
  HRESULT Log(const std::string& line) {
    calls.push_back(line);
    return result;
  }
};

// A tube that hands out the streams it was given, with the results set.
class RecTestTube : public VelIComSidlStreamTube {
  VelDeclareClass;

 public:
  RecTestTube() { ++alive; }
  ~RecTestTube() override { --alive; }
  HRESULT SetConnectionParameters(VelHashDico*) override {
    ++parameterCalls;
    return parametersResult;
  }
  HRESULT GetQueryStream(VelIComSidlOutputStream** out) override {
    if (query) *out = VelIComSidlOutputStream_var(query).Detach();
    return queryResult;
  }
  HRESULT GetAnswerStream(VelIComSidlInputStream** out) override {
    if (answer) *out = VelIComSidlInputStream_var(answer).Detach();
    return answerResult;
  }

  VelIComSidlOutputStream_var query;
  VelIComSidlInputStream_var answer;
  HRESULT queryResult = S_OK, answerResult = S_OK, parametersResult = S_OK;
  int parameterCalls = 0;
  inline static int alive = 0;
};

#endif
