// Text that comes from a recording (names, values, error reasons) is made by
// others: before it reaches a terminal, everything that could move the
// cursor, change the terminal or start a line of its own is written as an
// escape, so one value always stays one visible piece of one line.
#ifndef TextEscape_h
#define TextEscape_h

#include <string>
#include <string_view>

// Printable UTF-8 as it is; "\\" for a backslash; \n \r \t, \xNN for other
// control bytes (ESC, DEL) and for bytes that are not valid UTF-8; \uNNNN
// for C1 controls and the Unicode line and paragraph separators. When
// `quote` is not zero it is escaped too (\" inside a quoted value).
std::string EscapeText(std::string_view bytes, char quote = 0);

// Whether `bytes` is valid UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view bytes);

// The text as it is when it is valid UTF-8, else its escaped form: for
// JSON views, whose writer escapes controls itself but needs valid UTF-8.
std::string JsonSafeText(std::string_view bytes);

#endif
