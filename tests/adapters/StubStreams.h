// Hand-written streams for the adapter tests: an input stream that answers
// a scripted list of reads and records them (the output stream that records
// calls is the support's VelTestOutput).
#ifndef StubStreams_h
#define StubStreams_h

#include <deque>
#include <string>
#include <vector>

#include "VelIComSidlInputStream.h"
#include "VelTestOutput.h"

// One scripted answer of StubInput: the result and the value delivered.
struct StubRead {
  StubRead(HRESULT result = S_OK, int i = 0, double d = 0, std::string text = std::string(),
           bool writesCount = true)
      : result(result), i(i), d(d), text(std::move(text)), writesCount(writesCount) {}
  HRESULT result;
  int i;
  double d;
  std::string text;  // ReadString's text, or ReadBinary's bytes
  bool writesCount;  // ReadBinary stores its count
};

class StubInput : public VelIComSidlInputStream {
 public:
  StubInput() { ++alive; }
  ~StubInput() override { --alive; }

  HRESULT BeginStream() override {
    calls.push_back("Begin");
    return begin;
  }
  unsigned int GetAvailableBytes() override {
    calls.push_back("Available");
    return available;
  }
  HRESULT ReadDouble(double& v) override {
    StubRead r = Next("Double");
    if (r.result >= 0) v = r.d;
    return r.result;
  }
  HRESULT ReadInt(int& v) override {
    StubRead r = Next("Int");
    if (r.result >= 0) v = r.i;
    return r.result;
  }
  HRESULT ReadString(VelUnicodeString& v) override {
    StubRead r = Next("String");
    if (r.result >= 0) v = VelUnicodeString(r.text);
    return r.result;
  }
  HRESULT ReadBinary(char* buffer, unsigned int capacity, unsigned int* count) override {
    lastBuffer = buffer;
    lastCapacity = capacity;
    lastCount = count;
    StubRead r = Next("Binary");
    size_t n = r.text.size() < capacity ? r.text.size() : capacity;
    if (n) r.text.copy(buffer, n);
    if (r.writesCount && count) *count = unsigned(n);
    return r.result;
  }
  HRESULT EndStream() override {
    calls.push_back("End");
    return end;
  }

  std::deque<StubRead> script;
  HRESULT begin = S_OK, end = S_OK;
  unsigned int available = 0;
  std::vector<std::string> calls;
  char* lastBuffer = nullptr;
  unsigned int lastCapacity = 0;
  unsigned int* lastCount = nullptr;
  static int alive;

 private:
  StubRead Next(const char* kind) {
    calls.push_back(kind);
    if (script.empty()) return StubRead{E_FAIL};
    StubRead r = script.front();
    script.pop_front();
    return r;
  }
};

#endif
