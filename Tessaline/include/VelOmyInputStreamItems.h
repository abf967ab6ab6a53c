// Typed items read with the reads of an input stream, for a copy with
// VelOmyCopyTypedItem (VelOmyTypedItemSource.h).
#ifndef VelOmyInputStreamItems_h
#define VelOmyInputStreamItems_h

#include <vector>

#include "BrannockExport.h"
#include "VelIComSidlInputStream.h"
#include "VelOmyTypedItemSource.h"

// Typed items read with the reads of an input stream, whose items come in
// the order of the kinds asked (a typed storage input stream, a replay): a
// binary item is read in pieces up to the end of the item (S_FALSE).
class BRANNOCK_API VelOmyInputStreamItems : public VelOmyTypedItemSource {
 public:
  // Reads from `input`, which must outlive this object (no reference is taken).
  explicit VelOmyInputStreamItems(VelIComSidlInputStream* input);
  // Nothing is released (no reference is held).
  ~VelOmyInputStreamItems() override;
  // The input's ReadDouble.
  HRESULT ReadDoubleItem(double& value) override;
  // The input's ReadInt.
  HRESULT ReadIntItem(int& value) override;
  // The input's ReadString.
  HRESULT ReadStringItem(VelUnicodeString& value) override;
  // The input's ReadBinary until the item is exhausted (S_FALSE). E_FAIL
  // when the input claims more bytes than the room it was given, or answers
  // S_OK with no bytes (an input that would never end the item).
  HRESULT ReadBinaryItem(const char*& data, unsigned int& size) override;

 private:
  VelIComSidlInputStream* _Input;
  std::vector<char> _Bytes;
};

#endif
