// Test support: an output stream that records what it is given.
// Every call is one line of `calls`: "begin", "double 0.5", "int 7",
// "string abc", "binary 3 abc" (the length, then the bytes as given),
// "binary 0", "end". The items written are kept as data in `items`; a
// zero-length binary ends a run of pieces and is not an item. A test can
// set what calls answer (a failure, or S_FALSE): every call of one kind, or
// call number N; such a call is recorded all the same. `alive` counts the streams not yet
// destroyed, so that a test sees who keeps a reference.
#ifndef VelTestOutput_h
#define VelTestOutput_h

#include <map>
#include <string>
#include <vector>

#include "VelComSidlRecord.h"
#include "VelComponent.h"
#include "VelIComSidlOutputStream.h"

class VelTestOutput : public VelIComSidlOutputStream {
  VelDeclareClass;

 public:
  VelTestOutput();
  ~VelTestOutput() override;

  HRESULT BeginStream() override;
  HRESULT WriteDouble(double value) override;
  HRESULT WriteInt(int value) override;
  HRESULT WriteString(const VelUnicodeString& value) override;
  HRESULT WriteBinary(const char* data, int length) override;
  HRESULT EndStream() override;

  // Every call of `kind` ("begin", "double", "int", "string", "binary",
  // "end") answers `result`.
  void AnswerOn(const std::string& kind, HRESULT result) { _answerOn[kind] = result; }
  // Call number `index` (0 the first) answers `result`.
  void AnswerAt(int index, HRESULT result) {
    _answerAt = index;
    _answerAtResult = result;
  }

  // The line of `calls` for writing `item` ("binary 0" for an empty binary).
  static std::string LineOf(const VelComSidlItem& item);

  // How many lines of `calls` are exactly `line`.
  int Count(const std::string& line) const;

  std::vector<std::string> calls;
  VelComSidlMessage items;
  const char* lastBinary = nullptr;  // the bytes of the last WriteBinary, as given
  inline static int alive = 0;

 private:
  HRESULT Keep(const std::string& kind, VelComSidlItem item);
  HRESULT Record(const std::string& kind, const std::string& line);

  std::map<std::string, HRESULT> _answerOn;
  int _answerAt = -1;
  HRESULT _answerAtResult = S_OK;
};

#endif
