// Copies the raw bytes of an input stream into an output stream, as binary
// items of at most 2047 bytes closed by one of 0 bytes. It asks the input how
// many bytes it holds, so it suits byte-oriented inputs such as files; an
// input that cannot count gives only the closing item.
#ifndef VelOmyInputToOutputStream_h
#define VelOmyInputToOutputStream_h

#include "VelIComSidlInputStream.h"
#include "VelIComSidlOutputStream.h"

#include "BrannockExport.h"

class BRANNOCK_API VelOmyInputToOutputStream {
 public:
  // A copier from `input` (a reference is held on it) to the stream given to Copy.
  explicit VelOmyInputToOutputStream(VelIComSidlInputStream_var input);

  // Begins both streams, copies, ends both. Failing chunk reads and writes
  // do not stop the copy; the result is that of the closing 0-byte write,
  // or the failure of an EndStream.
  HRESULT Extract(VelIComSidlOutputStream_var& output);

 private:
  VelIComSidlInputStream_var _Input;
};

#endif
