// The copy of one typed item from a source of items into an output stream.
#include "VelOmyTypedItemSource.h"

#include "VelOmyTypedRecordFormat.h"

// Moves one item from a source to an output stream, with the tag choosing the matching pair of
// read and write. The write happens only after a good read, so a failed read leaves the sink
// untouched and its code is returned.
VelOmyTypedItemSource::~VelOmyTypedItemSource() = default;

HRESULT VelOmyCopyTypedItem(int tag, VelOmyTypedItemSource& source, VelIComSidlOutputStream* sink,
                            VelOmyEmptyBinary empty) {
  if (!sink) return E_INVALIDARG;
  switch (tag) {
    case VelOmyEndianSafeStreamDouble: {
      double value = 0;
      HRESULT hr = source.ReadDoubleItem(value);
      return FAILED(hr) ? hr : sink->WriteDouble(value);
    }
    case VelOmyEndianSafeStreamInt: {
      int value = 0;
      HRESULT hr = source.ReadIntItem(value);
      return FAILED(hr) ? hr : sink->WriteInt(value);
    }
    case VelOmyEndianSafeStreamString: {
      VelUnicodeString value;
      HRESULT hr = source.ReadStringItem(value);
      return FAILED(hr) ? hr : sink->WriteString(value);
    }
    case VelOmyEndianSafeStreamBinary: {
      const char* data = nullptr;
      unsigned int size = 0;
      HRESULT hr = source.ReadBinaryItem(data, size);
      if (FAILED(hr)) return hr;
      // An empty binary is either skipped as a success or written with length 0. In that case the
      // source's pointer, which may be null, is replaced by one that is valid.
      if (size == 0) {
        if (empty == VelOmyEmptyBinary::Dropped) return S_OK;
        data = "";
      }
      return sink->WriteBinary(data, int(size));
    }
    default:
      // An unknown tag reads nothing, so the source stays at the same item.
      return E_INVALIDARG;
  }
}
