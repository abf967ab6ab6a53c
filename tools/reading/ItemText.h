// An item of a record as one line of text ("int     -5",
// "binary  3 bytes  01 68 69 \".hi\""), with every byte from the file escaped.
#ifndef ItemText_h
#define ItemText_h

#include <string>
#include <string_view>

#include "RecordItem.h"

// The kind, padded to six, two blanks, then the value.
std::string ItemText(const RecordItem& item);
// The value alone.
std::string ItemValueText(const RecordItem& item);
// The whole item: a string whole on its line; a binary's size on its line,
// then all of its bytes, 16 a line ("0010  53 45 ...  SELECT name, rev"),
// each line after the first starting with `indent`.
std::string ItemFullText(const RecordItem& item, const std::string& indent);

// The pieces the text and HTML forms of an item (dump, diff, replay, the
// report) are made of, so that each shows a value the same way.

// At most `limit` bytes of `bytes`, never cutting a UTF-8 sequence in two.
std::string_view Utf8Prefix(std::string_view bytes, size_t limit);
// Bytes as text: printable ASCII as it is, every other byte '.'.
std::string PrintableBytes(std::string_view bytes);
// The two columns of a hex dump line of `bytes` from `from`: "xx " for each
// of 16 bytes ("   " past the end; with `gap` one more blank after the
// eighth), and those bytes as PrintableBytes (not escaped).
struct HexColumns {
  std::string hex;
  std::string text;
};
HexColumns HexLine(std::string_view bytes, size_t from, bool gap);

#endif
