// Copying one typed item (a double, an int, a string or a binary block) from
// where it is read into an output stream: the one switch over the item kinds
// of the typed record format (VelOmyTypedRecordFormat.h) that every replay
// of items shares. The record reader's Extract, the typed copy of stored
// bytes and the reading of a recording in clear each read the items their
// own way, behind a VelOmyTypedItemSource, and copy each with
// VelOmyCopyTypedItem; each reports in its own name.
#ifndef VelOmyTypedItemSource_h
#define VelOmyTypedItemSource_h

#include "BrannockExport.h"
#include "VelIComSidlOutputStream.h"
#include "VelUnicodeString.h"

// Where typed items are read from, one whole item per call. Each read
// answers S_OK (or S_FALSE) with the value, or a failure code and nothing of
// the item used. A source does not check the kind of the item: its caller
// knows it already (a tag read, a kind noted earlier).
class BRANNOCK_API VelOmyTypedItemSource {
 public:
  // Nothing is released: a source holds only what its own class holds.
  virtual ~VelOmyTypedItemSource();
  // Reads the next item as a double.
  virtual HRESULT ReadDoubleItem(double& value) = 0;
  // Reads the next item as an int.
  virtual HRESULT ReadIntItem(int& value) = 0;
  // Reads the next item as a string.
  virtual HRESULT ReadStringItem(VelUnicodeString& value) = 0;
  // Reads the whole next binary item: `data` points at its `size` bytes,
  // which stay valid until the next read of this source (null or anything
  // when `size` is 0).
  virtual HRESULT ReadBinaryItem(const char*& data, unsigned int& size) = 0;
};

// What a copy does with a binary item of no bytes.
enum class VelOmyEmptyBinary {
  Written,  // passed on as a WriteBinary of 0 bytes
  Dropped   // nothing is written for it
};

// Copies one item of kind `tag` (VelOmyEndianSafeStreamDouble, Int, String
// or Binary) from `source` into `sink` with the write of its kind, and
// returns the write's result. A failing read returns its code and writes
// nothing. Any other tag (the end tag included) reads and writes nothing
// and answers E_INVALIDARG, as does a null `sink`. Nothing is reported: the
// caller reports in its own name.
BRANNOCK_API HRESULT VelOmyCopyTypedItem(int tag, VelOmyTypedItemSource& source,
                                         VelIComSidlOutputStream* sink, VelOmyEmptyBinary empty);

#endif
