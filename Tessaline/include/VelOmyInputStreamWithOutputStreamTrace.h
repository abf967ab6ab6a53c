// An input stream that reads a main input stream and writes every item read
// successfully into a trace output stream. The main stream decides: the
// caller gets its results and values only, the trace's results are never
// looked at, and EndStream ends the trace before the main stream.
#ifndef VelOmyInputStreamWithOutputStreamTrace_h
#define VelOmyInputStreamWithOutputStreamTrace_h

#include "VelIComSidlInputStream.h"
#include "VelIComSidlOutputStream.h"

#include "BrannockExport.h"

class BRANNOCK_API VelOmyInputStreamWithOutputStreamTrace : public VelIComSidlInputStream {
  VelDeclareClass;

 public:
  // Takes a reference on each; a null one is reported (the main first).
  VelOmyInputStreamWithOutputStreamTrace(VelIComSidlInputStream* main,
                                         VelIComSidlOutputStream* trace);
  ~VelOmyInputStreamWithOutputStreamTrace() override;

  HRESULT BeginStream() override;
  // The main stream's count; the trace is not needed for it.
  unsigned int GetAvailableBytes() override;
  HRESULT ReadDouble(double& value) override;
  HRESULT ReadInt(int& value) override;
  HRESULT ReadString(VelUnicodeString& value) override;
  // Traces exactly the bytes delivered, also a piece of 0 bytes; `count`
  // may be null.
  HRESULT ReadBinary(char* buffer, unsigned int capacity, unsigned int* count) override;
  HRESULT EndStream() override;

 private:
  VelIComSidlInputStream_var _Main;
  VelIComSidlOutputStream_var _Trace;
};

#endif
