// The items of a record as rows of an HTML table: number, kind, value.
// Strings as text, binaries as a hex dump with their printable bytes beside,
// long values cut with the count of what was left out; every byte from the
// file escaped.
#ifndef ItemHtml_h
#define ItemHtml_h

#include <string>

#include "RecordItem.h"

class ItemHtml {
 public:
  // The <tr> of item `number` (from 1); `header` marks the session header.
  static std::string Row(int number, const RecordItem& item, bool header);
  // The value cell's content alone.
  static std::string Value(const RecordItem& item);

  static constexpr size_t kStringBytes = 2048;  // shown of a string
  static constexpr size_t kBinaryBytes = 256;   // dumped of a binary
};

#endif
