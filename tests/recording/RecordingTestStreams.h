// A small component for the recording tests: a tube whose streams and
// results a test sets (its output stream is the support's VelTestOutput).
#ifndef RecordingTestStreams_h
#define RecordingTestStreams_h

#include "VelComponent.h"
#include "VelIComSidlStreamTube.h"
#include "VelTestOutput.h"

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
