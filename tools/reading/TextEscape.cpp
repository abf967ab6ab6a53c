// Escaping of outside text for terminals and JSON views.
#include "TextEscape.h"

#include <cstdint>
#include <cstdio>

namespace {

// Length of the valid UTF-8 sequence at `p` (1 to 4) and its code point, or
// 0 when the bytes there are not a valid sequence.
size_t DecodeOne(const unsigned char* p, size_t n, uint32_t* cp) {
  // The first byte is read before `n` is looked at, so `n` must be at least 1; both loops below
  // call only while bytes remain.
  const unsigned char c = p[0];
  size_t length;
  uint32_t value, minimum;
  if (c < 0x80) {
    *cp = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    // The lead bytes C0 and C1 are not accepted, since they could only start overlong forms.
    length = 2, value = c & 0x1F, minimum = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3, value = c & 0x0F, minimum = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4, value = c & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid, and no byte past the end is read.
  if (n < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    // Each further byte adds six bits: E2 80 A8 goes from 0x2 to 0x80 to 0x2028.
    value = (value << 6) | (p[i] & 0x3F);
  }
  // E0 80 80 decodes to 0, below the minimum 0x800, and is refused as overlong.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *cp = value;
  return length;
}

void AppendHex(std::string& out, const char* format, unsigned value) {
  char text[12];
  std::snprintf(text, sizeof text, format, value);
  out += text;
}

}  // namespace

std::string EscapeText(std::string_view bytes, char quote) {
  std::string out;
  out.reserve(bytes.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    uint32_t cp = 0;
    const size_t length = DecodeOne(p + i, n - i, &cp);
    if (length == 0) {
      // Only one byte is consumed, so decoding resumes at the very next one: E2 41 becomes \xe2
      // followed by A.
      AppendHex(out, "\\x%02x", p[i]);
      ++i;
      continue;
    }
    if (cp == '\\') {
      // Doubling the backslash keeps a literal \n in the text distinct from an escaped line feed.
      out += "\\\\";
    } else if (quote && cp == static_cast<unsigned char>(quote)) {
      out += '\\';
      out += quote;
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp < 0x20 || cp == 0x7F) {
      AppendHex(out, "\\x%02x", cp);
    } else if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) {
      AppendHex(out, "\\u%04x", cp);
    } else {
      out.append(bytes.substr(i, length));
    }
    i += length;
  }
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    uint32_t cp;
    const size_t length = DecodeOne(p + i, n - i, &cp);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string JsonSafeText(std::string_view bytes) {
  // Escaping turns each invalid byte into ASCII, so both results are valid UTF-8.
  return IsValidUtf8(bytes) ? std::string(bytes) : EscapeText(bytes);
}
