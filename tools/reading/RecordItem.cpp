// Items of typed records.
#include "RecordItem.h"

#include <cstring>

// Compares and names record items by kind, looking only at the value field which that kind uses,
// so leftovers in the other fields do not matter.
bool RecordItem::operator==(const RecordItem& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    // Comparing bytes makes a NaN equal to an identical NaN, and 0.0 different from -0.0.
    case ItemKind::Double: return std::memcmp(&doubleValue, &other.doubleValue, sizeof doubleValue) == 0;
    case ItemKind::Int: return intValue == other.intValue;
    default: return bytes == other.bytes;
  }
}

const char* ItemKindName(ItemKind kind) {
  switch (kind) {
    case ItemKind::Double: return "double";
    case ItemKind::Int: return "int";
    case ItemKind::String: return "string";
    case ItemKind::Binary: return "binary";
  }
  // Reached only by a value cast from outside the enumerators.
  return "?";
}
