// One item of a typed record as the reading layer gives it: its kind, its
// value and where it starts in the stream.
#ifndef RecordItem_h
#define RecordItem_h

#include <cstdint>
#include <string>

enum class ItemKind { Double = 1, Int = 2, String = 3, Binary = 4 };

struct RecordItem {
  ItemKind kind = ItemKind::Int;
  int32_t intValue = 0;
  double doubleValue = 0;
  std::string bytes;    // a string's UTF-8 bytes (as stored, unchecked) or a binary's bytes
  uint64_t offset = 0;  // of the tag byte

  bool operator==(const RecordItem& other) const;  // kind and value (bit for bit); not the offset
};

// "double", "int", "string", "binary".
const char* ItemKindName(ItemKind kind);

#endif
