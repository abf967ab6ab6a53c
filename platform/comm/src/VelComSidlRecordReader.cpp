// Walks record bodies in place, checking every tag and count.
#include "VelComSidlRecordReader.h"

#include <cstring>

namespace {

// Steps through a record body in the caller's buffer without copying, so that buffer must outlive
// the reader and its views. _ItemSize holds the bounds checks for items: it gives 0 for whatever
// is not a whole item, and Peek, Next and AtEnd all take that as the stop. Check makes the same
// walk once over the whole body and also demands the end tag as last byte, which the walk alone
// does not tell from damage. Numbers are put together byte by byte, so neither alignment nor host
// byte order matters.
uint32_t GetU32(const char* p) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

bool IsRecordKind(uint8_t kind) {
  return kind == kVelComSidlQueryRecord || kind == kVelComSidlAnswerRecord ||
         kind == kVelComSidlErrorRecord;
}

}  // namespace

HRESULT VelComSidlRecordReader::Check(const char* data, size_t size, uint8_t* kind,
                                      size_t* items) {
  if (!data || size < 2 || !IsRecordKind(uint8_t(data[0]))) return E_FAIL;
  VelComSidlRecordReader reader(data, size);
  size_t count = 0;
  // The end tag counts only where an item would start; the same byte inside a string is jumped
  // over with its item.
  while (reader._offset < size && uint8_t(data[reader._offset]) != kVelComSidlEndTag) {
    if (!reader.Next()) return E_FAIL;
    ++count;
  }
  // The end tag must be there, and be the last byte.
  if (reader._offset + 1 != size) return E_FAIL;
  // The results are written only on success; either pointer may be null.
  if (kind) *kind = uint8_t(data[0]);
  if (items) *items = count;
  return S_OK;
}

// Starts after the kind byte; null or empty data gives a reader that is at its end from the start.
VelComSidlRecordReader::VelComSidlRecordReader(const char* data, size_t size)
    : _data(data), _size(data ? size : 0), _offset(_size ? 1 : 0) {}

size_t VelComSidlRecordReader::_ItemSize(size_t offset) const {
  if (offset >= _size) return 0;
  const size_t left = _size - offset - 1;  // after the tag
  switch (uint8_t(_data[offset])) {
    case VelComSidlDoubleItem: return left >= 8 ? 9 : 0;
    case VelComSidlIntItem: return left >= 4 ? 5 : 0;
    case VelComSidlStringItem:
    case VelComSidlBinaryItem: {
      if (left < 4) return 0;
      const uint32_t count = GetU32(_data + offset + 1);
      // Compares with what is left instead of adding to the count, so a huge count cannot wrap.
      // With 7 bytes after the tag, a count of 3 gives 8 and a count of 4 gives 0.
      return count <= left - 4 ? 5 + size_t(count) : 0;
    }
    default: return 0;
  }
}

// Also true at an item that is cut short or has an unknown tag.
bool VelComSidlRecordReader::AtEnd() const { return _ItemSize(_offset) == 0; }

bool VelComSidlRecordReader::Peek(VelComSidlItemView* item) const {
  if (!item || _ItemSize(_offset) == 0) return false;
  const char* p = _data + _offset;
  item->kind = VelComSidlItemKind(uint8_t(p[0]));
  item->data = nullptr;
  item->size = 0;
  switch (item->kind) {
    case VelComSidlDoubleItem: {
      // Low half first, as AddDouble writes it.
      uint64_t bits = uint64_t(GetU32(p + 1)) | uint64_t(GetU32(p + 5)) << 32;
      std::memcpy(&item->doubleValue, &bits, 8);
      break;
    }
    case VelComSidlIntItem: item->intValue = int32_t(GetU32(p + 1)); break;
    default:
      item->size = GetU32(p + 1);
      item->data = p + 5;
      break;
  }
  return true;
}

bool VelComSidlRecordReader::Next() {
  const size_t size = _ItemSize(_offset);
  if (size == 0) return false;
  _offset += size;
  return true;
}

// With a 7-byte body holding one int, this is 5 before the item and 0 after it.
size_t VelComSidlRecordReader::BytesLeft() const {
  // A checked body ends with its end tag right after the last item.
  return _offset + 1 < _size ? _size - 1 - _offset : 0;
}
