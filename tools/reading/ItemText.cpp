// Text of record items for people.
#include "ItemText.h"

#include <cstdio>

#include "TextEscape.h"

namespace {

// At most `limit` bytes of `bytes`, whole UTF-8 sequences only; `cut` when bytes were left out.
std::string Prefix(const std::string& bytes, size_t limit, bool* cut) {
  *cut = bytes.size() > limit;
  return std::string(Utf8Prefix(bytes, limit));
}

// A binary's bytes as text: printable ASCII as it is, every other byte '.'.
std::string BinaryPreview(const std::string& bytes, size_t limit) {
  std::string out = PrintableBytes(std::string_view(bytes).substr(0, limit));
  // These dots tell only of bytes held in memory beyond `limit`; ItemValueText adds its own when
  // the item was longer than what is held.
  if (bytes.size() > limit) out += "...";
  return EscapeText(out, '"');
}

}  // namespace

std::string_view Utf8Prefix(std::string_view bytes, size_t limit) {
  if (bytes.size() <= limit) return bytes;
  size_t end = limit;
  // bytes[end] is the first byte left out; while it is a continuation byte, the cut would split a
  // sequence. For C3 A9 with limit 1, end steps back to 0 and nothing is returned. Three steps are
  // enough for the longest UTF-8 sequence, and they bound the loss on bytes that are not UTF-8.
  for (size_t back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80; ++back)
    --end;
  return bytes.substr(0, end);
}

std::string PrintableBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    out += c >= 0x20 && c < 0x7f ? char(c) : '.';
  }
  return out;
}

HexColumns HexLine(std::string_view bytes, size_t from, bool gap) {
  HexColumns line;
  for (size_t i = from; i < from + 16; ++i) {
    if (i < bytes.size()) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02x ", static_cast<unsigned char>(bytes[i]));
      line.hex += hex;
    } else {
      // Padding keeps the text column aligned on a short last line.
      line.hex += "   ";
    }
    if (gap && i == from + 7) line.hex += ' ';
  }
  // substr throws when `from` is past the end, so the text stays empty there.
  if (from < bytes.size()) line.text = PrintableBytes(bytes.substr(from, 16));
  return line;
}

std::string ItemValueText(const RecordItem& item) {
  switch (item.kind) {
    case ItemKind::Int: return std::to_string(item.intValue);
    case ItemKind::Double: {
      char text[64];
      // Seventeen significant digits tell any two different doubles apart; the price is that 0.1
      // shows as 0.10000000000000001.
      std::snprintf(text, sizeof text, "%.17g", item.doubleValue);
      return text;
    }
    case ItemKind::String: {
      bool cut = false;
      std::string shown = "\"" + EscapeText(Prefix(item.bytes, 60, &cut), '"') + "\"";
      // The item may hold fewer bytes than it had in the record, so a short string can still be a
      // cut one.
      cut = cut || item.FullSize() > item.bytes.size();
      if (cut) shown += "... (" + std::to_string(item.FullSize()) + " bytes)";
      return shown;
    }
    case ItemKind::Binary: {
      std::string out = std::to_string(item.FullSize()) + " bytes  ";
      for (size_t i = 0; i < item.bytes.size() && i < 16; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x ", static_cast<unsigned char>(item.bytes[i]));
        out += hex;
      }
      if (item.FullSize() > 16) out += "... ";
      std::string preview = BinaryPreview(item.bytes, 40);
      // BinaryPreview has already added dots when more than 40 bytes are held; this covers the
      // other case without writing them twice.
      if (item.FullSize() > 40 && item.bytes.size() <= 40) preview += "...";
      return out + "\"" + preview + "\"";
    }
  }
  return "?";
}

std::string ItemText(const RecordItem& item) {
  char kind[8];
  std::snprintf(kind, sizeof kind, "%-6s", ItemKindName(item.kind));
  return std::string(kind) + "  " + ItemValueText(item);
}

std::string ItemFullText(const RecordItem& item, const std::string& indent) {
  char kind[8];
  std::snprintf(kind, sizeof kind, "%-6s", ItemKindName(item.kind));
  std::string text = std::string(kind) + "  ";
  if (item.kind == ItemKind::String) return text + "\"" + EscapeText(item.bytes, '"') + "\"";
  if (item.kind != ItemKind::Binary) return text + ItemValueText(item);
  text += std::to_string(item.FullSize()) + " bytes";
  // Steps through the bytes held, while the size above is the full one. The second line has the
  // offset 00000010.
  for (size_t line = 0; line < item.bytes.size(); line += 16) {
    char offset[24];
    std::snprintf(offset, sizeof offset, "%08zx  ", line);
    text += "\n" + indent + offset;
    const HexColumns columns = HexLine(item.bytes, line, false);
    text += columns.hex + " " + EscapeText(columns.text);
  }
  return text;
}
