// Replays a typed record (the format of VelOmyEndianSafeStreamWithTypes)
// read byte by byte out of an input stream that delivers the record's bytes
// as they are stored (VelOmyInputStreamBuffer over a storage stream), writing
// each item into an output stream with the write of its kind. Ints, doubles
// and counts are read through the input's own reads, in this machine's byte
// order, and turned around when the record's mark says the writer's order
// was the other one. Every count is untrusted: a negative one, or one that
// runs past the data, fails the copy before anything of that item is written.
#ifndef VelOmyInputToOutputStreamWithTypes_h
#define VelOmyInputToOutputStreamWithTypes_h

#include <vector>

#include "VelIComSidlInputStream.h"
#include "VelIComSidlOutputStream.h"

#include "BrannockExport.h"

class BRANNOCK_API VelOmyInputToOutputStreamWithTypes {
 public:
  // A copier from `input` (a reference is held on it) to the stream given to Copy, item by item
  // with their types.
  explicit VelOmyInputToOutputStreamWithTypes(VelIComSidlInputStream_var input);

  // Begins both streams, copies the items up to the end tag (or the end of
  // the data), then ends both. The first failing read or write is returned
  // at once, leaving the input not ended and the output begun.
  HRESULT Extract(VelIComSidlOutputStream_var output);

 private:
  // The items of the input as a source of VelOmyCopyTypedItem, for Extract.
  class _InputItems;

  HRESULT _ReadEndian();
  HRESULT _ReadDataType();
  HRESULT _ReadBinaryLength();
  HRESULT _ReadDouble(double& value);
  HRESULT _ReadInt(int& value);
  HRESULT _ReadString(VelUnicodeString& value);
  HRESULT _ReadBinary(std::vector<char>& bytes, unsigned int& delivered);
  // Reads exactly `want` bytes into `bytes` with the input's ReadBinary,
  // growing the buffer only as the data comes; E_FAIL when the input ends first.
  HRESULT _ReadExactly(unsigned int want, std::vector<char>& bytes);

  VelIComSidlInputStream_var _Input;
  int _DataType = 0;
  int _BinaryLength = 0;
  bool _Swap = false;
};

#endif
