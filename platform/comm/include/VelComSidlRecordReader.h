// Reads the items of one record body in place, one after the other. This is
// the compact form in which the server and the answer stream hold a message:
// the body's own bytes and a position in them, so that an item costs its
// encoded bytes and nothing more (a million empty items are five million
// bytes, not a million objects).
//
// Check() walks a whole body once and says whether it is sound; a reader is
// made over a body that passed it. Every step of a reader is still bounded
// by the body's size, so a reader over unchecked bytes stops, never overruns.
#ifndef VelComSidlRecordReader_h
#define VelComSidlRecordReader_h

#include <cstddef>
#include <cstdint>

#include "VelComSidlRecord.h"

// One item seen in place: its value, or where its bytes lie in the body.
struct VelComSidlItemView {
  // The item's tag.
  VelComSidlItemKind kind = VelComSidlIntItem;
  // The value of a double item.
  double doubleValue = 0;
  // The value of an int item.
  int32_t intValue = 0;
  const char* data = nullptr;  // a string's UTF-8 or a binary's bytes
  // The size of `data` in bytes.
  uint32_t size = 0;
};

class VEL_COMM_API VelComSidlRecordReader {
 public:
  // S_OK when `data` is a sound body: a known record kind, items with known
  // tags and counts inside the body, and the end tag as its last byte. The
  // kind and the count of items are given back when asked for. E_FAIL
  // otherwise (and nothing is given back).
  static HRESULT Check(const char* data, size_t size, uint8_t* kind = nullptr,
                       size_t* items = nullptr);

  // A reader at the first item of the body `data` (kind byte first).
  VelComSidlRecordReader(const char* data, size_t size);

  // The record's kind byte (kVelComSidlQueryRecord, ...), or 0 for an empty body.
  uint8_t Kind() const { return _size ? uint8_t(_data[0]) : 0; }
  // Whether the next tag is the end tag (or nothing sound is left).
  bool AtEnd() const;
  // The next item, left in place; false at the end or at a damaged item.
  bool Peek(VelComSidlItemView* item) const;
  // Moves past the next item; false when there is none.
  bool Next();
  // The encoded bytes of the items not yet passed (end tag excluded).
  size_t BytesLeft() const;

 private:
  // The encoded size of the item at `offset`, or 0 when it does not fit.
  size_t _ItemSize(size_t offset) const;

  const char* _data;
  size_t _size;
  size_t _offset;  // the tag of the next item
};

#endif
