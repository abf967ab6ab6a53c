// Test support: reads from an input stream the next item, of the kind of
// `shape` (a binary in one read, with room for 16 bytes more than the
// shape's), into `got`; the read's result.
#ifndef VelTestReadItem_h
#define VelTestReadItem_h

#include <string>

#include "VelComSidlRecord.h"
#include "VelIComSidlInputStream.h"

inline HRESULT VelTestReadItem(VelIComSidlInputStream* stream, const VelComSidlItem& shape,
                               VelComSidlItem& got) {
  got = VelComSidlItem();
  got.kind = shape.kind;
  switch (shape.kind) {
    case VelComSidlDoubleItem:
      return stream->ReadDouble(got.doubleValue);
    case VelComSidlIntItem: {
      int v = 0;
      const HRESULT hr = stream->ReadInt(v);
      got.intValue = v;
      return hr;
    }
    case VelComSidlStringItem: {
      VelUnicodeString s;
      const HRESULT hr = stream->ReadString(s);
      got.bytes = s.GetUTF8();
      return hr;
    }
    case VelComSidlBinaryItem: {
      std::string buffer(shape.bytes.size() + 16, '\0');
      unsigned int count = 0;
      const HRESULT hr = stream->ReadBinary(buffer.data(), unsigned(buffer.size()), &count);
      got.bytes = buffer.substr(0, count);
      return hr;
    }
  }
  return E_FAIL;
}

#endif
