// Text for an HTML page, made safe: names and values in a recording were
// made by others, so every byte of them reaches the page as text, never as
// markup. Bytes that are not printable UTF-8 are written as the terminal
// views write them (\xNN, \n, ...), then the markup characters as entities.
#ifndef HtmlText_h
#define HtmlText_h

#include <cstdint>
#include <string>
#include <string_view>

// `text` (valid UTF-8, made here) with & < > " ' as entities: safe in
// element content and in quoted attribute values.
std::string HtmlEscape(std::string_view text);

// Bytes from a file: escaped as the terminal views escape them, then as HTML.
std::string HtmlText(std::string_view bytes);

// A byte count for people: "52 B", "4.0 KiB", "1.5 MiB".
std::string ByteCount(uint64_t bytes);

// A number with thin spaces between groups of three digits.
std::string GroupedNumber(uint64_t value);

#endif
