// An output stream that writes every item to a main output stream and, once
// the main stream accepted it, to a trace output stream. The main stream
// decides: the caller gets its results only, the trace's results are never
// looked at, and EndStream ends the trace before the main stream.
#ifndef VelOmyOutputStreamWithOutputStreamTrace_h
#define VelOmyOutputStreamWithOutputStreamTrace_h

#include "VelIComSidlOutputStream.h"

#include "BrannockExport.h"

class BRANNOCK_API VelOmyOutputStreamWithOutputStreamTrace : public VelIComSidlOutputStream {
  VelDeclareClass;

 public:
  // Takes a reference on each; a null one is reported (the main first).
  VelOmyOutputStreamWithOutputStreamTrace(VelIComSidlOutputStream* main,
                                          VelIComSidlOutputStream* trace);
  ~VelOmyOutputStreamWithOutputStreamTrace() override;

  HRESULT BeginStream() override;
  HRESULT WriteDouble(double value) override;
  HRESULT WriteInt(int value) override;
  HRESULT WriteString(const VelUnicodeString& value) override;
  HRESULT WriteBinary(const char* data, int length) override;
  HRESULT EndStream() override;

 private:
  VelIComSidlOutputStream_var _Main;
  VelIComSidlOutputStream_var _Trace;
};

#endif
