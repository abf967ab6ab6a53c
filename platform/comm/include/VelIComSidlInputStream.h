// The typed input stream: a reader calls BeginStream once, then reads, then
// EndStream once. Reads answer S_OK (delivered, more follows), S_FALSE
// (delivered, the end of what can be delivered), E_FAIL (nothing of that
// kind) or E_UNEXPECTED (not in a state to read).
#ifndef VelIComSidlInputStream_h
#define VelIComSidlInputStream_h

#include "VelBaseUnknown.h"
#include "VelComponent.h"
#include "VelUnicodeString.h"
#include "VelVar.h"

#define VEL_COMM_API __attribute__((visibility("default")))

class VEL_COMM_API VelIComSidlInputStream : public VelBaseUnknown {
  VelDeclareInterface;
  virtual HRESULT BeginStream() = 0;
  // The count of bytes still available (not a result code); 0 when unknown.
  virtual unsigned int GetAvailableBytes() = 0;
  virtual HRESULT ReadDouble(double& value) = 0;
  virtual HRESULT ReadInt(int& value) = 0;
  virtual HRESULT ReadString(VelUnicodeString& value) = 0;
  virtual HRESULT ReadBinary(char* buffer, unsigned int capacity, unsigned int* count) = 0;
  virtual HRESULT EndStream() = 0;
};

typedef VelVar<VelIComSidlInputStream> VelIComSidlInputStream_var;

#endif
