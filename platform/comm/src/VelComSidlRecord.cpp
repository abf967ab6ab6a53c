// Encoding and decoding of the records that carry live-tube messages.
#include "VelComSidlRecord.h"

#include <cstring>

namespace {

void PutU32(std::string& out, uint32_t v) {
  char b[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
  out.append(b, 4);
}

void PutU64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
}

uint32_t GetU32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t GetU64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

}  // namespace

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
      return std::memcmp(&doubleValue, &other.doubleValue, sizeof(double)) == 0;
    case VelComSidlIntItem: return intValue == other.intValue;
    default: return bytes == other.bytes;
  }
}

size_t VelComSidlBodySize(const VelComSidlMessage& message) {
  size_t size = 2;
  for (const VelComSidlItem& item : message) size += item.EncodedSize();
  return size;
}

void VelComSidlEncodeFrame(uint8_t kind, const VelComSidlMessage& message, std::string& out) {
  const size_t body = VelComSidlBodySize(message);
  out.reserve(out.size() + 4 + body);
  PutU32(out, uint32_t(body));
  out.push_back(char(kind));
  for (const VelComSidlItem& item : message) {
    out.push_back(char(item.kind));
    switch (item.kind) {
      case VelComSidlDoubleItem: {
        uint64_t bits;
        std::memcpy(&bits, &item.doubleValue, 8);
        PutU64(out, bits);
        break;
      }
      case VelComSidlIntItem: PutU32(out, uint32_t(item.intValue)); break;
      default:
        PutU32(out, uint32_t(item.bytes.size()));
        out.append(item.bytes);
        break;
    }
  }
  out.push_back(char(kVelComSidlEndTag));
}

uint32_t VelComSidlFrameLength(const unsigned char header[4]) { return GetU32(header); }

HRESULT VelComSidlDecodeBody(const char* data, size_t size, uint8_t* kind,
                             VelComSidlMessage* message) {
  if (!data || !kind || !message || size < 2) return E_FAIL;
  message->clear();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
  const unsigned char* end = p + size;
  *kind = *p++;
  if (*kind != kVelComSidlQueryRecord && *kind != kVelComSidlAnswerRecord &&
      *kind != kVelComSidlErrorRecord)
    return E_FAIL;
  while (p < end) {
    const uint8_t tag = *p++;
    const size_t left = size_t(end - p);
    switch (tag) {
      case kVelComSidlEndTag:
        return left == 0 ? S_OK : E_FAIL;
      case VelComSidlDoubleItem: {
        if (left < 8) return E_FAIL;
        uint64_t bits = GetU64(p);
        double v;
        std::memcpy(&v, &bits, 8);
        message->push_back(VelComSidlItem::Double(v));
        p += 8;
        break;
      }
      case VelComSidlIntItem:
        if (left < 4) return E_FAIL;
        message->push_back(VelComSidlItem::Int(int32_t(GetU32(p))));
        p += 4;
        break;
      case VelComSidlStringItem:
      case VelComSidlBinaryItem: {
        if (left < 4) return E_FAIL;
        const uint32_t count = GetU32(p);
        p += 4;
        if (count > left - 4) return E_FAIL;
        std::string bytes(reinterpret_cast<const char*>(p), count);
        p += count;
        message->push_back(tag == VelComSidlStringItem ? VelComSidlItem::String(std::move(bytes))
                                                       : VelComSidlItem::Binary(std::move(bytes)));
        break;
      }
      default:
        return E_FAIL;
    }
  }
  return E_FAIL;  // no end tag
}

VelComSidlMessage VelComSidlEchoAnswer(const VelComSidlMessage& query) { return query; }
