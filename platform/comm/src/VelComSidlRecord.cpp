// Encoding and decoding of the records that carry live-tube messages, as
// lists of items (the compact paths are the record reader and writer).
#include "VelComSidlRecord.h"

#include <cstring>

#include "VelComSidlRecordReader.h"
#include "VelComSidlRecordWriter.h"

// Converts between a list of items and the bytes of a record. Encoding passes each item to a
// VelComSidlRecordWriter, which produces a whole frame: four length bytes, then the body of kind
// byte, items and end tag. Decoding takes the body alone, without the length; it has the record
// reader check all of it first and then copies the items out one by one. The sizes computed here
// must agree with what the writer appends and the reader steps over.
VelComSidlItem VelComSidlItem::Double(double v) {
  VelComSidlItem item;
  item.kind = VelComSidlDoubleItem;
  item.doubleValue = v;
  return item;
}

VelComSidlItem VelComSidlItem::Int(int32_t v) {
  VelComSidlItem item;
  item.kind = VelComSidlIntItem;
  item.intValue = v;
  return item;
}

VelComSidlItem VelComSidlItem::String(std::string utf8) {
  VelComSidlItem item;
  item.kind = VelComSidlStringItem;
  item.bytes = std::move(utf8);
  return item;
}

VelComSidlItem VelComSidlItem::Binary(std::string data) {
  VelComSidlItem item;
  item.kind = VelComSidlBinaryItem;
  item.bytes = std::move(data);
  return item;
}

// One tag byte plus the value for a double or an int; otherwise tag, four count bytes and the
// content, so the string "abc" takes 8.
size_t VelComSidlItem::EncodedSize() const {
  switch (kind) {
    case VelComSidlDoubleItem: return 9;
    case VelComSidlIntItem: return 5;
    default: return 5 + bytes.size();
  }
}

bool VelComSidlItem::operator==(const VelComSidlItem& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    case VelComSidlDoubleItem:
      // Compares bits, not numbers: a NaN equals the same NaN, while 0.0 and -0.0 differ.
      return std::memcmp(&doubleValue, &other.doubleValue, sizeof(double)) == 0;
    case VelComSidlIntItem: return intValue == other.intValue;
    default: return bytes == other.bytes;
  }
}

size_t VelComSidlBodySize(const VelComSidlMessage& message) {
  // The kind byte and the end tag: an empty message has a body of 2 bytes, one with a single int
  // 7.
  size_t size = 2;
  for (const VelComSidlItem& item : message) size += item.EncodedSize();
  return size;
}

void VelComSidlEncodeFrame(uint8_t kind, const VelComSidlMessage& message, std::string& out) {
  // The frame is appended to what `out` already holds; the 4 is the length in front of the body.
  out.reserve(out.size() + 4 + VelComSidlBodySize(message));
  VelComSidlRecordWriter writer(kind, &out);
  for (const VelComSidlItem& item : message) {
    switch (item.kind) {
      case VelComSidlDoubleItem: writer.AddDouble(item.doubleValue); break;
      case VelComSidlIntItem: writer.AddInt(item.intValue); break;
      default: writer.AddBytes(item.kind, item.bytes.data(), item.bytes.size()); break;
    }
  }
  writer.Finish();
}

// Each byte is widened before its shift, since a top byte of 0x80 or more would not fit a signed
// int when shifted by 24. No bound is applied here; the caller compares the result with its own
// limit.
uint32_t VelComSidlFrameLength(const unsigned char header[4]) {
  return uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 |
         uint32_t(header[3]) << 24;
}

HRESULT VelComSidlDecodeBody(const char* data, size_t size, uint8_t* kind,
                             VelComSidlMessage* message) {
  if (!kind || !message) return E_FAIL;
  message->clear();
  size_t count = 0;
  // Checking before storing means that a damaged body leaves `message` empty rather than half
  // filled, and that the loop below ends at the end tag.
  if (VelComSidlRecordReader::Check(data, size, kind, &count) != S_OK) return E_FAIL;
  message->reserve(count);
  VelComSidlItemView view;
  for (VelComSidlRecordReader reader(data, size); reader.Peek(&view); reader.Next()) {
    switch (view.kind) {
      case VelComSidlDoubleItem: message->push_back(VelComSidlItem::Double(view.doubleValue)); break;
      case VelComSidlIntItem: message->push_back(VelComSidlItem::Int(view.intValue)); break;
      case VelComSidlStringItem:
        // The view points into `data`; the copy lets the message outlive that buffer.
        message->push_back(VelComSidlItem::String(std::string(view.data, view.size)));
        break;
      case VelComSidlBinaryItem:
        message->push_back(VelComSidlItem::Binary(std::string(view.data, view.size)));
        break;
    }
  }
  return S_OK;
}

VelComSidlMessage VelComSidlEchoAnswer(const VelComSidlMessage& query) { return query; }
