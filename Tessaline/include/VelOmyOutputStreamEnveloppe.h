// An output stream that stands in front of another output stream and
// forwards every call to it unchanged. Without a wrapped stream every call
// reports "Invalid output stream" and answers E_FAIL.
#ifndef VelOmyOutputStreamEnveloppe_h
#define VelOmyOutputStreamEnveloppe_h

#include "VelIComSidlOutputStream.h"

#include "BrannockExport.h"

class BRANNOCK_API VelOmyOutputStreamEnveloppe : public VelIComSidlOutputStream {
  VelDeclareClass;

 public:
  // Takes a reference on `stream`; a null one is reported.
  explicit VelOmyOutputStreamEnveloppe(VelIComSidlOutputStream* stream);
  ~VelOmyOutputStreamEnveloppe() override;

  HRESULT BeginStream() override;
  HRESULT WriteDouble(double value) override;
  HRESULT WriteInt(int value) override;
  HRESULT WriteString(const VelUnicodeString& value) override;
  HRESULT WriteBinary(const char* data, int length) override;
  HRESULT EndStream() override;

 private:
  VelIComSidlOutputStream_var _Stream;
};

#endif
