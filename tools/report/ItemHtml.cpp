// Items as HTML.
#include "ItemHtml.h"

#include <cstdio>

#include "HtmlText.h"
#include "ItemText.h"
#include "SessionHeaderWatch.h"

namespace {

std::string HexDump(const std::string& bytes, size_t limit) {
  std::string out = "<pre class=\"hex\">";
  // The limit cuts the dump, not the item: 40 bytes under a limit of 256 give three lines, at
  // offsets 0000, 0010 and 0020, the last with 8 bytes.
  const size_t shown = std::min(bytes.size(), limit);
  for (size_t line = 0; line < shown; line += 16) {
    char offset[24];
    std::snprintf(offset, sizeof offset, "%04zx  ", line);
    out += "<span class=\"off\">";
    out += offset;
    out += "</span>";
    // The bytes are cut to the shown part before the line is formatted, so a last line that is not
    // full cannot run on into bytes beyond the limit.
    const HexColumns columns = HexLine(std::string_view(bytes).substr(0, shown), line, true);
    out += columns.hex;
    out += " <span class=\"asc\">" + HtmlEscape(columns.text) + "</span>\n";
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
      const std::string_view shown = Utf8Prefix(item.bytes, kStringBytes);
      const bool secret = item.bytes == SessionHeaderWatch::kMask;
      std::string out = std::string("<span class=\"") + (secret ? "str secret" : "str") + "\">" + HtmlText(shown) +
                        "</span>";
      // Compared with the full size, because item.bytes may itself hold only the kept start of a
      // long value. If 2048 bytes of a 10000 byte string are shown, 7952 more are announced.
      if (shown.size() < item.FullSize())
        out += " <span class=\"cut\">\u2026 " + GroupedNumber(item.FullSize() - shown.size()) + " more bytes (" +
               GroupedNumber(item.FullSize()) + " in all)</span>";
      return out;
    }
    case ItemKind::Binary: {
      std::string out = "<span class=\"len\">" + GroupedNumber(item.FullSize()) + " bytes</span>";
      if (!item.bytes.empty()) out += HexDump(item.bytes, kBinaryBytes);
      // Counting from kBinaryBytes is right only while the reader keeps at least that many bytes
      // of an item; ExchangeSide keeps 4096. A binary of 1000 bytes shows 256 and announces 744.
      if (item.FullSize() > kBinaryBytes)
        out += "<span class=\"cut\">\u2026 " + GroupedNumber(item.FullSize() - kBinaryBytes) +
               " more bytes (brannock export has every byte)</span>";
      return out;
    }
  }
  return "?";
}

// Only the value holds text from the recording, and Value has already escaped it, so it must not
// be escaped again here.
std::string ItemHtml::Row(int number, const RecordItem& item, bool header) {
  return std::string("<tr") + (header ? " class=\"hdr\" title=\"session header\"" : "") + "><td class=\"n\">" +
         std::to_string(number) + "</td><td class=\"k\">" + ItemKindName(item.kind) + "</td><td class=\"v\">" +
         Value(item) + "</td></tr>";
}
