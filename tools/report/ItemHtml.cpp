// Items as HTML.
#include "ItemHtml.h"

#include <cstdio>

#include "HtmlText.h"
#include "ItemText.h"
#include "SessionHeaderWatch.h"

namespace {

// The first `limit` bytes of `bytes`, not cutting a UTF-8 sequence in two.
std::string_view Prefix(std::string_view bytes, size_t limit) {
  if (bytes.size() <= limit) return bytes;
  size_t end = limit;
  for (size_t back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80; ++back)
    --end;
  return bytes.substr(0, end);
}

std::string HexDump(const std::string& bytes, size_t limit) {
  std::string out = "<pre class=\"hex\">";
  const size_t shown = std::min(bytes.size(), limit);
  for (size_t line = 0; line < shown; line += 16) {
    char offset[24];
    std::snprintf(offset, sizeof offset, "%04zx  ", line);
    out += "<span class=\"off\">";
    out += offset;
    out += "</span>";
    std::string text;
    for (size_t i = line; i < line + 16; ++i) {
      if (i < shown) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x ", c);
        out += hex;
        text += c >= 0x20 && c < 0x7f ? char(c) : '.';
      } else {
        out += "   ";
      }
      if (i == line + 7) out += ' ';
    }
    out += " <span class=\"asc\">" + HtmlEscape(text) + "</span>\n";
  }
  out += "</pre>";
  return out;
}

}  // namespace

std::string ItemHtml::Value(const RecordItem& item) {
  switch (item.kind) {
    // Numbers read the same in the page as in dump (nothing to escape).
    case ItemKind::Int:
    case ItemKind::Double: return ItemValueText(item);
    case ItemKind::String: {
      const std::string_view shown = Prefix(item.bytes, kStringBytes);
      const bool secret = item.bytes == SessionHeaderWatch::kMask;
      std::string out = std::string("<span class=\"") + (secret ? "str secret" : "str") + "\">" + HtmlText(shown) +
                        "</span>";
      if (shown.size() < item.FullSize())
        out += " <span class=\"cut\">\u2026 " + GroupedNumber(item.FullSize() - shown.size()) + " more bytes (" +
               GroupedNumber(item.FullSize()) + " in all)</span>";
      return out;
    }
    case ItemKind::Binary: {
      std::string out = "<span class=\"len\">" + GroupedNumber(item.FullSize()) + " bytes</span>";
      if (!item.bytes.empty()) out += HexDump(item.bytes, kBinaryBytes);
      if (item.FullSize() > kBinaryBytes)
        out += "<span class=\"cut\">\u2026 " + GroupedNumber(item.FullSize() - kBinaryBytes) +
               " more bytes (brannock export has every byte)</span>";
      return out;
    }
  }
  return "?";
}

std::string ItemHtml::Row(int number, const RecordItem& item, bool header) {
  return std::string("<tr") + (header ? " class=\"hdr\" title=\"session header\"" : "") + "><td class=\"n\">" +
         std::to_string(number) + "</td><td class=\"k\">" + ItemKindName(item.kind) + "</td><td class=\"v\">" +
         Value(item) + "</td></tr>";
}
