// JSON Lines of recorded streams.
#include "StreamJson.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>

#include "Base64.h"
#include "RecordReader.h"
#include "SessionHeaderWatch.h"
#include "TextEscape.h"

namespace {

using nlohmann::json;

std::string Quoted(const std::string& text) {
  return json(text).dump(-1, ' ', true, json::error_handler_t::strict);
}

std::string DoubleJson(double value) {
  if (std::isnan(value)) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    char hex[20];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(bits));
    return std::string("\"NaN\",\"bits\":\"") + hex + "\"";
  }
  if (std::isinf(value)) return value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
  return json(value).dump();
}

// A span of a stream's bytes: [begin, end).
typedef std::pair<uint64_t, uint64_t> Span;

// The values of the secrets in the session header of the record in
// `stream`, among its whole items, as spans of the stream's bytes.
std::vector<Span> SecretValues(VelOmyStreamHandler* stream) {
  static const std::string kKey = "scrKey=";
  std::vector<Span> spans;
  RecordReader reader(stream);
  reader.KeepAtMost(kKey.size());
  SessionHeaderWatch header(false);
  RecordItem item;
  while (reader.Next(item) == RecordReader::Step::Item) {
    // The watch masks a secret of the header in place.
    if (!header.Feed(item) || item.bytes != SessionHeaderWatch::kMask) continue;
    // The value follows the tag, the count and the key's name.
    const uint64_t bytes = item.offset + 1 + (item.kind == ItemKind::String ? 2 : 4);
    spans.emplace_back(bytes + kKey.size(), bytes + item.size);
  }
  // A text of the header that is cut short may be a secret: nothing after
  // its tag goes out.
  if (reader.Ending() == RecordEnding::Damaged && header.InHeaderTexts())
    spans.emplace_back(reader.ProblemOffset() + 1, reader.Size());
  return spans;
}

// The stream's bytes as base64, to `sink`, a piece at a time (pieces of a
// multiple of three bytes, so that they join into one text), with the
// bytes of `masked` as '*'.
bool RawBytes(VelOmyStreamHandler* stream, const std::vector<Span>& masked, const StreamJson::Sink& sink) {
  stream->GetStream()->Seek(0, VEL_STREAM_SEEK_SET, nullptr);
  std::string piece(3 * 21846, '\0');
  std::string text;
  uint64_t at = 0;
  for (;;) {
    uint32_t read = 0;
    const HRESULT hr = stream->Read(piece.data(), uint32_t(piece.size()), &read);
    if (read > 0) {
      for (const Span& span : masked)
        for (uint64_t i = std::max(span.first, at); i < std::min(span.second, at + read); ++i) piece[i - at] = '*';
      at += read;
      text.clear();
      AppendBase64(text, std::string_view(piece.data(), read));
      if (!sink(text)) return false;
    }
    if (hr != S_OK || read < piece.size()) return true;
  }
}

// Every string is kept whole (its count is 16 bits); longer binaries are
// written from the stream's bytes.
constexpr size_t kWholeValue = 65536;

// `bytes` as base64, to `sink`, in pieces of a multiple of three bytes.
bool Base64Pieces(std::string_view bytes, const StreamJson::Sink& sink) {
  constexpr size_t kPiece = 3 * 21846;
  std::string text;
  for (size_t at = 0; at < bytes.size(); at += kPiece) {
    text.clear();
    AppendBase64(text, bytes.substr(at, kPiece));
    if (!sink(text)) return false;
  }
  return true;
}

void AppendHead(std::string& line, const StreamEntry& entry, const std::string& recording) {
  line += "{\"format\":1";
  if (!recording.empty()) line += ",\"recording\":" + Quoted(JsonSafeText(recording));
  line += ",\"name\":" + Quoted(JsonSafeText(entry.name));
  line += ",\"kind\":" + Quoted(StreamKindName(entry.kind));
  if (entry.IsMessage()) {
    line += ",\"processor\":" + Quoted(JsonSafeText(entry.processorClass));
    line += ",\"index\":" + (entry.hasIndex ? std::to_string(entry.index) : std::string("null"));
    line += ",\"type\":" + Quoted(StreamTypeText(entry.kind));
  }
}

bool Fail(std::string* reason, const std::string& text) {
  if (reason) *reason = text;
  return false;
}

bool ParseItem(const json& j, RecordItem& item, std::string* reason) {
  if (!j.is_object()) return Fail(reason, "an item that is not an object");
  auto kind = j.find("kind");
  if (kind == j.end() || !kind->is_string()) return Fail(reason, "an item without a \"kind\"");
  const std::string k = kind->get<std::string>();
  auto value = j.find("value");
  if (k == "int") {
    item.kind = ItemKind::Int;
    if (value == j.end() || !value->is_number_integer()) return Fail(reason, "an int without an integer value");
    const int64_t v = value->is_number_unsigned() ? int64_t(std::min<uint64_t>(value->get<uint64_t>(), UINT64_C(1) << 40))
                                                  : value->get<int64_t>();
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
      return Fail(reason, "an int out of the 32-bit range");
    item.intValue = int32_t(v);
  } else if (k == "double") {
    item.kind = ItemKind::Double;
    if (value == j.end()) return Fail(reason, "a double without a value");
    if (value->is_number()) {
      item.doubleValue = value->get<double>();
    } else if (value->is_string()) {
      const std::string text = value->get<std::string>();
      if (text == "Infinity") {
        item.doubleValue = std::numeric_limits<double>::infinity();
      } else if (text == "-Infinity") {
        item.doubleValue = -std::numeric_limits<double>::infinity();
      } else if (text == "NaN") {
        item.doubleValue = std::numeric_limits<double>::quiet_NaN();
        auto bits = j.find("bits");
        if (bits != j.end()) {
          if (!bits->is_string()) return Fail(reason, "NaN bits that are not text");
          const std::string hex = bits->get<std::string>();
          char* end = nullptr;
          const unsigned long long b = std::strtoull(hex.c_str(), &end, 16);
          double d;
          std::memcpy(&d, &b, 8);
          if (hex.size() != 16 || *end || !std::isnan(d)) return Fail(reason, "NaN bits that are not a NaN");
          item.doubleValue = d;
        }
      } else {
        return Fail(reason, "a double value that is not a number");
      }
    } else {
      return Fail(reason, "a double value that is not a number");
    }
  } else if (k == "string" || k == "binary") {
    item.kind = k == "string" ? ItemKind::String : ItemKind::Binary;
    auto base64 = j.find("base64");
    if (item.kind == ItemKind::String && value != j.end()) {
      if (!value->is_string()) return Fail(reason, "a string value that is not text");
      item.bytes = value->get<std::string>();
    } else {
      const json* text = item.kind == ItemKind::Binary ? (value != j.end() ? &*value : nullptr)
                                                      : (base64 != j.end() ? &*base64 : nullptr);
      if (!text || !text->is_string()) return Fail(reason, std::string("a ") + k + " without its base64 text");
      if (!Base64Decode(text->get<std::string>(), item.bytes)) return Fail(reason, "base64 text that is not base64");
    }
    if (item.kind == ItemKind::String && item.bytes.size() > 0xFFFF)
      return Fail(reason, "a string of more than 65535 bytes");
    item.size = item.bytes.size();
  } else {
    return Fail(reason, "an item of unknown kind \"" + EscapeText(k, '"') + "\"");
  }
  return true;
}

}  // namespace

std::string StreamJson::ItemJson(const RecordItem& item) {
  std::string out = "{\"kind\":\"";
  out += ItemKindName(item.kind);
  out += "\",";
  switch (item.kind) {
    case ItemKind::Int: out += "\"value\":" + std::to_string(item.intValue); break;
    case ItemKind::Double: out += "\"value\":" + DoubleJson(item.doubleValue); break;
    case ItemKind::String:
      if (IsValidUtf8(item.bytes)) {
        out += "\"value\":" + Quoted(item.bytes);
      } else {
        out += "\"base64\":\"";
        AppendBase64(out, item.bytes);
        out += '"';
      }
      break;
    case ItemKind::Binary:
      out += "\"value\":\"";
      AppendBase64(out, item.bytes);
      out += '"';
      break;
  }
  out += '}';
  return out;
}

bool StreamJson::Write(const StreamEntry& entry, VelOmyStreamHandler* stream, bool showSecrets,
                       const Sink& sink, const std::string& recording) {
  std::string head;
  AppendHead(head, entry, recording);
  std::string problem;
  if (entry.IsMessage()) {
    // A first pass tells whether the record is sound before anything of it is written.
    RecordReader check(stream);
    check.KeepAtMost(0);
    RecordItem item;
    while (check.Next(item) == RecordReader::Step::Item) {
    }
    if (check.Ending() == RecordEnding::Sound) {
      head += ",\"mark\":\"";
      head += check.Mark();
      head += "\",\"items\":[";
      if (!sink(head)) return false;
      // Values are kept up to kWholeValue bytes, every string whole; a
      // longer binary goes out as base64 straight from the stream's bytes,
      // a piece at a time, so that a huge binary costs no copy of itself.
      RecordReader reader(stream);
      reader.KeepAtMost(kWholeValue);
      const std::vector<char>& bytes = stream->GetStream()->Bytes();
      SessionHeaderWatch header(showSecrets);
      bool first = true;
      while (reader.Next(item) == RecordReader::Step::Item) {
        const bool maskedBefore = header.Masked();
        header.Feed(item);
        const char* comma = first ? "" : ",";
        first = false;
        // A binary of the header masked just now is the mask, not its bytes.
        const bool cut = item.kind == ItemKind::Binary && item.bytes.size() < item.FullSize() &&
                         header.Masked() == maskedBefore;
        if (!cut) {
          if (!sink(comma + ItemJson(item))) return false;
          continue;
        }
        const uint64_t at = item.offset + 5;  // past the tag and the count
        if (at > bytes.size() || bytes.size() - at < item.FullSize()) return false;  // the reader saw them all
        if (!sink(std::string(comma) + "{\"kind\":\"binary\",\"value\":\"") ||
            !Base64Pieces(std::string_view(bytes.data() + at, size_t(item.FullSize())), sink) || !sink("\"}"))
          return false;
      }
      return sink(header.Masked() ? "],\"masked\":true}\n" : "]}\n");
    }
    problem = check.Reason();
  }
  // Not a sound record: the bytes as they are, so that nothing is lost but
  // the secrets of its header when they are hidden.
  const std::vector<Span> secrets = entry.IsMessage() && !showSecrets ? SecretValues(stream) : std::vector<Span>();
  head += ",\"bytes\":\"";
  if (!sink(head) || !RawBytes(stream, secrets, sink)) return false;
  std::string tail = "\"";
  if (!problem.empty()) tail += ",\"problem\":" + Quoted(JsonSafeText(problem));
  if (!secrets.empty()) tail += ",\"masked\":true";
  return sink(tail + "}\n");
}

std::string StreamJson::DamagedLine(const StreamEntry& entry, const std::string& recording, const std::string& reason) {
  std::string line;
  AppendHead(line, entry, recording);
  return line + ",\"damaged\":" + Quoted(JsonSafeText(reason)) + "}\n";
}

std::string StreamJson::Line(const StreamEntry& entry, VelOmyStreamHandler* stream, bool showSecrets) {
  std::string line;
  Write(entry, stream, showSecrets, [&line](std::string_view piece) {
    line.append(piece);
    return true;
  });
  return line;
}

bool StreamJson::Parse(const std::string& line, ImportedStream& stream, std::string* reason) {
  json j = json::parse(line, nullptr, false);
  if (j.is_discarded()) return Fail(reason, "not JSON");
  if (!j.is_object()) return Fail(reason, "not a JSON object");
  auto format = j.find("format");
  if (format != j.end() && !(format->is_number_integer() && format->get<int64_t>() == 1))
    return Fail(reason, "a line of another format than 1");
  auto name = j.find("name");
  if (name == j.end() || !name->is_string()) return Fail(reason, "no \"name\"");
  if (j.contains("damaged")) return Fail(reason, "a stream that was damaged when it was exported");
  stream = ImportedStream();
  stream.name = name->get<std::string>();
  if (stream.name.empty() || stream.name.size() > 4096 || stream.name.find('\0') != std::string::npos)
    return Fail(reason, "a name must be 1 to 4096 bytes without a zero byte");
  auto bytes = j.find("bytes");
  auto items = j.find("items");
  // A stream is either raw bytes or typed items; a line with both could be
  // read either way, and is refused.
  if (bytes != j.end() && items != j.end()) return Fail(reason, "both \"bytes\" and \"items\": a stream has one or the other");
  if (bytes != j.end()) {
    if (!bytes->is_string() || !Base64Decode(bytes->get<std::string>(), stream.bytes))
      return Fail(reason, "\"bytes\" that are not base64");
    stream.raw = true;
    return true;
  }
  if (items == j.end() || !items->is_array()) return Fail(reason, "neither \"items\" nor \"bytes\"");
  auto mark = j.find("mark");
  if (mark != j.end()) {
    if (!mark->is_string() || (mark->get<std::string>() != "L" && mark->get<std::string>() != "B"))
      return Fail(reason, "a \"mark\" other than \"L\" or \"B\"");
    stream.mark = mark->get<std::string>()[0];
  }
  stream.items.reserve(items->size());
  size_t position = 0;
  for (const json& i : *items) {
    ++position;
    RecordItem item;
    std::string why;
    if (!ParseItem(i, item, &why)) return Fail(reason, "item " + std::to_string(position) + ": " + why);
    stream.items.push_back(std::move(item));
  }
  return true;
}
