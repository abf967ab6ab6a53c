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

#include "VelCommExport.h"

class VEL_COMM_API VelIComSidlInputStream : public VelBaseUnknown {
  VelDeclareInterface;
  // Starts reading the answer (for a tube: waits for it, bounded by SidlTimeout). S_OK, or the
  // failure of the exchange: the server's error record, a closed connection, a timeout, a record
  // too large, or a replayed query with no match.
  virtual HRESULT BeginStream() = 0;
  // The count of bytes still available (not a result code); 0 when unknown.
  virtual unsigned int GetAvailableBytes() = 0;
  // Reads the next item as a double into `value`.
  virtual HRESULT ReadDouble(double& value) = 0;
  // Reads the next item as an int into `value`.
  virtual HRESULT ReadInt(int& value) = 0;
  // Reads the next item as a text into `value`.
  virtual HRESULT ReadString(VelUnicodeString& value) = 0;
  // Reads the next binary item, or its next part: up to `capacity` bytes into `buffer`, their
  // number in `count`; S_OK while more of the same binary follows, S_FALSE with its last part.
  virtual HRESULT ReadBinary(char* buffer, unsigned int capacity, unsigned int* count) = 0;
  // Ends the reading. S_OK, or a failure code when the exchange could not be completed (for a
  // recording tube: stored).
  virtual HRESULT EndStream() = 0;
};

// Holds one reference on an input stream.
typedef VelVar<VelIComSidlInputStream> VelIComSidlInputStream_var;

#endif
