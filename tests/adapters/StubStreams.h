// Hand-written streams for the adapter tests: an output stream that records
// every call it receives and answers what the test set, and an input stream
// that answers a scripted list of reads and records them.
#ifndef StubStreams_h
#define StubStreams_h

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "VelIComSidlInputStream.h"
#include "VelIComSidlOutputStream.h"

// Records calls as "Begin", "Int(5)", "Double(2.5)", "String(abc)",
// "Binary(4:abcd)", "End".
class StubOutput : public VelIComSidlOutputStream {
 public:
  StubOutput() { ++alive; }
  ~StubOutput() override { --alive; }

  HRESULT BeginStream() override { return Record("Begin", begin); }
  HRESULT WriteDouble(double v) override { return Record("Double(" + Num(v) + ")", writeDouble); }
  HRESULT WriteInt(int v) override { return Record("Int(" + std::to_string(v) + ")", writeInt); }
  HRESULT WriteString(const VelUnicodeString& v) override {
    return Record("String(" + v.GetUTF8() + ")", writeString);
  }
  HRESULT WriteBinary(const char* data, int length) override {
    lastBinaryData = data;
    return Record("Binary(" + std::to_string(length) + ":" +
                      (length > 0 ? std::string(data, size_t(length)) : std::string()) + ")",
                  writeBinary);
  }
  HRESULT EndStream() override { return Record("End", end); }

  // What each operation answers.
  HRESULT begin = S_OK, writeDouble = S_OK, writeInt = S_OK, writeString = S_OK,
          writeBinary = S_OK, end = S_OK;
  std::vector<std::string> calls;
  const char* lastBinaryData = nullptr;
  static int alive;

  static std::string Num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
  }

 private:
  HRESULT Record(std::string call, HRESULT result) {
    calls.push_back(std::move(call));
    return result;
  }
};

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
