// An item of a record as one line of text ("int     -5",
// "binary  3 bytes  01 68 69 \".hi\""), with every byte from the file escaped.
#ifndef ItemText_h
#define ItemText_h

#include <string>

#include "RecordItem.h"

// The kind, padded to six, two blanks, then the value.
std::string ItemText(const RecordItem& item);
// The value alone.
std::string ItemValueText(const RecordItem& item);
// The whole item: a string whole on its line; a binary's size on its line,
// then all of its bytes, 16 a line ("0010  53 45 ...  SELECT name, rev"),
// each line after the first starting with `indent`.
std::string ItemFullText(const RecordItem& item, const std::string& indent);

#endif
