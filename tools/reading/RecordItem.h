// One item of a typed record as the reading layer gives it: its kind, its
// value and where it starts in the stream.
#ifndef RecordItem_h
#define RecordItem_h

#include <cstdint>
#include <string>

#include "VelOmyTypedRecordFormat.h"

// Each kind is its record tag.
enum class ItemKind {
  Double = VelOmyEndianSafeStreamDouble,
  Int = VelOmyEndianSafeStreamInt,
  String = VelOmyEndianSafeStreamString,
  Binary = VelOmyEndianSafeStreamBinary,
};

struct RecordItem {
  ItemKind kind = ItemKind::Int;
  int32_t intValue = 0;
  double doubleValue = 0;
  std::string bytes;    // a string's UTF-8 bytes (as stored, unchecked) or a binary's bytes
  uint64_t size = 0;    // the byte count of a string or binary; `bytes` may hold only its
                        // start (RecordReader::KeepAtMost)
  uint64_t offset = 0;  // of the tag byte

  // Kind and value (bit for bit), not the offset. Items cut short by
  // KeepAtMost compare by what they kept.
  bool operator==(const RecordItem& other) const;
  // The byte count of a string or binary, whether or not all of it is kept.
  uint64_t FullSize() const { return size > bytes.size() ? size : bytes.size(); }
};

// "double", "int", "string", "binary".
const char* ItemKindName(ItemKind kind);

#endif
