// JSON Lines of exchanges.
#include "ExchangeJson.h"

#include <nlohmann/json.hpp>

#include "RecordReader.h"
#include "SessionHeaderWatch.h"
#include "StreamJson.h"
#include "TextEscape.h"

namespace {

std::string Quoted(std::string_view text) {
  return nlohmann::json(JsonSafeText(text)).dump(-1, ' ', true, nlohmann::json::error_handler_t::strict);
}

const char* StateText(RecordEnding ending) {
  switch (ending) {
    case RecordEnding::Sound: return "sound";
    case RecordEnding::BytesAfterEnd: return "bytes after end";
    case RecordEnding::NoEndTag: return "no end tag";
    default: return "damaged";
  }
}

// Each piece starts with a comma, as it continues an object already begun. False means only that
// the sink refused; a stream that cannot be opened still gets its fields.
bool Side(const RecordingFile& file, const char* side, const std::optional<StreamEntry>& entry, bool showSecrets,
          const ExchangeJson::Sink& sink, uint64_t* damaged) {
  const std::string name = side;
  if (!entry)
    return sink(",\"" + name + "\":null,\"" + name + "_bytes\":null,\"" + name + "_items\":null,\"" + name +
                "_state\":null");
  std::string reason;
  VelOmyStreamHandler* stream = file.OpenStream(entry->name, &reason);
  // Only a stream that cannot be opened adds to the count; one that opens but ends badly shows it
  // in its state and problem fields.
  if (!stream) {
    if (damaged) ++*damaged;
    return sink(",\"" + name + "\":null,\"" + name + "_bytes\":" + std::to_string(entry->size) + ",\"" + name +
                "_items\":null,\"" + name + "_state\":\"damaged\",\"" + name + "_problem\":" + Quoted(reason));
  }
  RecordReader reader(stream);
  // Reading goes on after this release, so the reader must hold its own reference.
  stream->Release();
  SessionHeaderWatch header(showSecrets);
  if (!sink(",\"" + name + "\":[")) return false;
  RecordItem item;
  bool first = true;
  while (reader.Next(item) == RecordReader::Step::Item) {
    // The watch gets each item before it is written, since nothing sent to the sink can be taken
    // back.
    header.Feed(item);
    if (!sink((first ? "" : ",") + StreamJson::ItemJson(item))) return false;
    first = false;
  }
  // Size, count and ending are asked for after the loop, once reading has stopped. Items read
  // before any damage stay in the array.
  std::string tail = "],\"" + name + "_bytes\":" + std::to_string(reader.Size()) + ",\"" + name +
                     "_items\":" + std::to_string(reader.Items()) + ",\"" + name + "_state\":\"" +
                     StateText(reader.Ending()) + "\"";
  if (reader.Ending() != RecordEnding::Sound) tail += ",\"" + name + "_problem\":" + Quoted(reader.Reason());
  return sink(tail);
}

}  // namespace

// The line goes out in pieces, so a false return can leave it incomplete in the sink.
bool ExchangeJson::Write(const RecordingFile& file, const std::string& recording, const Exchange& exchange,
                         bool showSecrets, const Sink& sink, uint64_t* damaged) {
  // One trailing underscore is dropped: "0007_P_" is written as "0007_P".
  const std::string key = !exchange.key.empty() && exchange.key.back() == '_'
                              ? exchange.key.substr(0, exchange.key.size() - 1)
                              : exchange.key;
  auto Number = [](const std::optional<int64_t>& v) { return v ? std::to_string(*v) : std::string("null"); };
  std::string head = "{\"format\":1,\"recording\":" + Quoted(recording) + ",\"exchange\":" + Quoted(key) +
                     ",\"processor\":" + Quoted(exchange.processorClass) +
                     ",\"index\":" + (exchange.hasIndex ? std::to_string(exchange.index) : std::string("null")) +
                     ",\"start_us\":" + Number(exchange.startMicroseconds) +
                     ",\"duration_us\":" + Number(exchange.durationMicroseconds);
  if (!sink(head)) return false;
  if (!Side(file, "query", exchange.query, showSecrets, sink, damaged)) return false;
  if (!Side(file, "answer", exchange.answer, showSecrets, sink, damaged)) return false;
  // Without a call stack its fields are left out, whereas a missing query or answer is written as
  // nulls.
  if (exchange.callStack && !Side(file, "call_stack", exchange.callStack, showSecrets, sink, damaged)) return false;
  return sink("}\n");
}
