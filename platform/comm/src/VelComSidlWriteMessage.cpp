// A message of items written into a typed output stream.
#include "VelComSidlWriteMessage.h"

// Writes the items in order between BeginStream and EndStream, choosing the call by each item's
// kind. The first failure ends the loop and is returned without calling EndStream; an empty
// message still begins and ends the stream.
HRESULT VelComSidlWriteMessage(VelIComSidlOutputStream* stream, const VelComSidlMessage& message) {
  HRESULT hr = stream->BeginStream();
  for (size_t i = 0; i < message.size() && SUCCEEDED(hr); ++i) {
    const VelComSidlItem& item = message[i];
    switch (item.kind) {
      case VelComSidlDoubleItem: hr = stream->WriteDouble(item.doubleValue); break;
      case VelComSidlIntItem: hr = stream->WriteInt(item.intValue); break;
      case VelComSidlStringItem: hr = stream->WriteString(VelUnicodeString(item.bytes)); break;
      case VelComSidlBinaryItem:
        hr = stream->WriteBinary(item.bytes.data(), int(item.bytes.size()));
        break;
    }
  }
  return SUCCEEDED(hr) ? stream->EndStream() : hr;
}
