// The typed output stream: a writer calls BeginStream once, then any
// sequence of typed writes, then EndStream once. S_OK means the item was
// accepted; a negative code means it was not.
#ifndef VelIComSidlOutputStream_h
#define VelIComSidlOutputStream_h

#include "VelBaseUnknown.h"
#include "VelComponent.h"
#include "VelUnicodeString.h"
#include "VelVar.h"

#include "VelCommExport.h"

class VEL_COMM_API VelIComSidlOutputStream : public VelBaseUnknown {
  VelDeclareInterface;
  // Starts the query; E_UNEXPECTED when it was begun already.
  virtual HRESULT BeginStream() = 0;
  // Appends a double item.
  virtual HRESULT WriteDouble(double value) = 0;
  // Appends an int item.
  virtual HRESULT WriteInt(int value) = 0;
  // Appends a text item (UTF-8).
  virtual HRESULT WriteString(const VelUnicodeString& value) = 0;
  // A payload may come in several calls; a run is closed by a call of 0 bytes.
  virtual HRESULT WriteBinary(const char* data, int length) = 0;
  // Ends the query and sends it (for a tube). S_OK, or the failure that kept it from being sent or
  // accepted.
  virtual HRESULT EndStream() = 0;
};

// Holds one reference on an output stream.
typedef VelVar<VelIComSidlOutputStream> VelIComSidlOutputStream_var;

#endif
