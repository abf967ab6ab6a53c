// An input stream that stands in front of another input stream and forwards
// every call to it unchanged. Without a wrapped stream every call reports and
// answers E_FAIL. GetAvailableBytes is reported on every use: a count cannot
// be recorded.
#ifndef VelOmyInputStreamEnveloppe_h
#define VelOmyInputStreamEnveloppe_h

#include "VelIComSidlInputStream.h"

#include "BrannockExport.h"

class BRANNOCK_API VelOmyInputStreamEnveloppe : public VelIComSidlInputStream {
  VelDeclareClass;

 public:
  // Takes a reference on `stream`, which may be null.
  explicit VelOmyInputStreamEnveloppe(VelIComSidlInputStream* stream);
  ~VelOmyInputStreamEnveloppe() override;

  HRESULT BeginStream() override;
  unsigned int GetAvailableBytes() override;
  HRESULT ReadDouble(double& value) override;
  HRESULT ReadInt(int& value) override;
  HRESULT ReadString(VelUnicodeString& value) override;
  HRESULT ReadBinary(char* buffer, unsigned int capacity, unsigned int* count) override;
  HRESULT EndStream() override;

 private:
  VelIComSidlInputStream_var _Stream;
};

#endif
