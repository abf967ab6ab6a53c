// HTML-safe text.
#include "HtmlText.h"

#include <cstdint>
#include <cstdio>

#include "TextEscape.h"

// Makes bytes fit for an HTML page and formats sizes and counts for readers, each function
// building a new string and keeping no state.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string HtmlText(std::string_view bytes) { return HtmlEscape(EscapeText(bytes)); }

std::string ByteCount(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = double(bytes) / 1024.0;
  int unit = 0;
  // Stops at TiB, the last unit, so larger sizes just show a larger number.
  while (value >= 1024.0 && unit < 3) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  // One decimal below ten only: 1536 gives "1.5 KiB", 10240 gives "10 KiB".
  std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, units[unit]);
  return text;
}

std::string GroupedNumber(uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // For 1234567 the spaces go before i = 1 and i = 4, where six and three digits remain.
    if (i && (digits.size() - i) % 3 == 0) out += "\u2009";
    out += digits[i];
  }
  return out;
}
