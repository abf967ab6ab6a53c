// brannock dump: the items of one record, one a line.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "Command.h"
#include "Console.h"
#include "ExchangeTiming.h"
#include "ExchangeIndex.h"
#include "ItemText.h"
#include "RecordInClear.h"
#include "RecordReader.h"
#include "RecordingFile.h"
#include "ReportTrap.h"
#include "SessionHeaderWatch.h"
#include "StreamJson.h"
#include "TextEscape.h"

namespace {

// Prints a record item by item, with the secrets of its session header
// masked; a log-info stream line by line. A record that is damaged, has no
// end tag or has bytes after it is told after its items, and fails.
class DumpCommand : public Command {
 public:
  // CLI11 keeps references to the fields of _options and fills them while it parses, so this
  // object has to outlive the parsing; Run then hands the filled fields to DumpStream.
  CLI::App* Add(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand("dump", "Print the items of one stream, or of one exchange (its query, "
                                               "then its answer), one a line (binaries as hex and text)");
    AddRecordingArgument(sub, _options.path);
    sub->add_option("NAME", _options.name, "the stream, by its stored name (\"7_P_Input\" also finds "
                                           "\"0007_P_Input\"), or an exchange (\"0007\", \"7\", "
                                           "\"0007_P\"): its query, then its answer")
        ->required();
    sub->add_flag("--full", _options.full, "binaries and strings whole (binaries as a hex dump), not their start");
    AddJsonFlag(sub, _options.json);
    AddShowSecretsFlag(sub, _options.showSecrets);
    sub->add_flag("--clear", _options.clear,
                  "a scrambled query or answer read in clear, with the keys of the keyring named by "
                  "BRANNOCK_SCRAMBLING_KEYRING");
    return sub;
  }
  int Run() override { return DumpStream(_options); }

 private:
  DumpOptions _options;
};

// The start of the line of item or line `n` (from 1): "  %4d  ".
std::string Numbered(int n) {
  // Sixteen bytes are just enough for the longest int: "-2147483648" has 11 characters, the four
  // spaces make 15, and the terminator makes 16. Numbers above 9999 widen the line instead of
  // being cut.
  char number[16];
  std::snprintf(number, sizeof number, "  %4d  ", n);
  return number;
}

// Tells its own failure through Console::Fail and returns the status, so the caller must not print
// a second error line.
int DumpInClearOf(RecordingFile& file, const std::string& stored, const StreamEntry& entry,
                  const DumpOptions& options) {
  if (!entry.IsMessage() || !NamesExchangeRecord(stored))
    return Console::Fail(stored + " is not the query or answer of an exchange");
  // Each item in clear is printed as dump prints stored items (secrets of
  // the session header masked).
  SessionHeaderWatch header(options.showSecrets);
  int items = 0;
  std::string why;
  ReportTrap trap;
  // Taken before the read starts, so that only what is reported during this read counts against it
  // below.
  const size_t mark = trap.Mark();
  const HRESULT hr = ReadInClear(file, stored, [&](RecordItem& item) {
    header.Feed(item);
    // Items go out as they are read, so those that came before a failure stay printed and are
    // counted in the closing line.
    Console::Out(Numbered(++items) + ItemText(item) + "\n");
  }, &why);
  Console::Out(std::to_string(items) + " item" + (items == 1 ? "" : "s") + " in clear\n");
  // A read that returns success still fails here when something was reported during it.
  if (FAILED(hr) || trap.ReportedSince(mark)) {
    // The report of the failing step says why (no keyring, a damaged binary).
    const std::string reported = trap.MessageSince(mark);
    // Joins the two sources of the reason without repeating one: with "A" in why and "B" reported
    // the text is "A (B)"; if both are "A", it is just "A".
    if (why.empty()) why = reported;
    else if (!reported.empty() && reported != why) why += " (" + reported + ")";
    return Console::Fail(stored + ": " + EscapeText(why));
  }
  return 0;
}

void DumpLogInfo(const StreamEntry& entry, VelOmyStreamHandler* stream, nlohmann::ordered_json* json) {
  std::string bytes(size_t(stream->GetStream()->Size()), '\0');
  uint32_t read = 0;
  stream->GetStream()->Seek(0, VEL_STREAM_SEEK_SET, nullptr);
  if (!bytes.empty()) stream->Read(bytes.data(), uint32_t(bytes.size()), &read);
  // Cuts the buffer to what was really read; after a short read the rest would otherwise show as
  // NUL characters. Since read starts at 0, a read that delivers nothing gives an empty text.
  bytes.resize(read);
  std::vector<std::string> lines;
  size_t start = 0;
  // Splits at newlines, where a final newline opens no further line: "a\n\nb\n" gives "a", "" and
  // "b". An empty stream gives no lines.
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(start, end - start));
    // Steps over the newline. After a last line without one this is size + 1, which ends the loop
    // as well.
    start = end + 1;
  }
  if (json) {
    nlohmann::ordered_json& out = *json;
    out["name"] = JsonSafeText(entry.name);
    out["kind"] = "log info";
    out["bytes"] = bytes.size();
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const std::string& line : lines) list.push_back(JsonSafeText(line));
    out["lines"] = list;
    return;
  }
  Console::Out(EscapeText(entry.name) + " (log info), " + std::to_string(bytes.size()) + " bytes\n");
  int n = 0;
  for (const std::string& line : lines) Console::Out(Numbered(++n) + EscapeText(line) + "\n");
  Console::Out(std::to_string(n) + " line" + (n == 1 ? "" : "s") + "\n");
}

// Why a record is not sound, in words; "" when it is.
std::string RecordProblem(const std::string& stored, const RecordReader& reader) {
  // Ask only after the reader has been run to its end, as the verdict and the item count come from
  // that reading. For bytes after the end, Reason() has to read on from "has".
  switch (reader.Ending()) {
    case RecordEnding::Sound: return std::string();
    case RecordEnding::NoEndTag:
      return "the record of " + stored + " has no end tag: it stops after " + std::to_string(reader.Items()) +
             " items";
    case RecordEnding::BytesAfterEnd: return "the record of " + stored + " has " + reader.Reason();
    default: return "the record of " + stored + " is damaged: " + reader.Reason();
  }
}

// A dump that went wrong: the status, and the error line it is told with.
struct DumpResult {
  int status = 0;
  // Empty together with a nonzero status means that the error has been told already, as with
  // --clear; callers then pass on the status and print nothing.
  std::string problem;
};

// Dumps the stream `stored` of `file`: in text (printed), or into `json`.
DumpResult DumpRecord(RecordingFile& file, const std::string& stored, const DumpOptions& options,
                      nlohmann::ordered_json* json) {
  std::string reason;
  // An opened stream is held until Release, and each return below has to be preceded by exactly
  // one: after the log info, before reading in clear, and after the item loop.
  VelOmyStreamHandler* stream = file.OpenStream(stored, &reason);
  if (!stream) return {1, options.path + ": the stream \"" + stored + "\" cannot be opened: " + reason};
  const uint64_t size = stream->GetStream()->Size();
  const StreamEntry entry = ClassifyStreamName(stored, size);
  // Log info is plain text without items, so it leaves here, before timing, --clear and the record
  // reader come into play.
  if (entry.kind == StreamKind::LogInfo) {
    DumpLogInfo(entry, stream, json);
    stream->Release();
    return {};
  }

  std::string head = EscapeText(stored);
  if (entry.IsMessage()) {
    const std::string index = entry.hasIndex ? "index " + std::to_string(entry.index) : "no index";
    head += " (" + EscapeText(entry.processorClass) + ", " + index + ", " + StreamTypeText(entry.kind) + ")";
  } else {
    head += " (not a message stream name)";
  }
  head += ", " + std::to_string(size) + " bytes\n";
  std::optional<VelOmyExchangeTiming> timed;
  if (entry.IsMessage()) timed = ExchangeTimingReader(file).Of(stored);
  if (timed)
    head += "exchange began " + StartText(timed->startMicroseconds) + ", took " +
            DurationText(timed->durationMicroseconds) + "\n";
  if (options.clear) {
    // Reading in clear works from the file and the stored name, so this handler is given up first.
    stream->Release();
    Console::Out(head);
    const int status = DumpInClearOf(file, stored, entry, options);
    return {status, std::string()};  // told already
  }
  if (!json) Console::Out(head);

  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  // Reads forward only, one item for each call of Next. Items(), Ending() and Reason() describe
  // the whole record only once the loop below has stopped.
  RecordReader reader(stream);
  // Lines show the start of a value (or all of it with --full); JSON carries it whole.
  if (!json && !options.full) reader.KeepAtMost(64);
  SessionHeaderWatch header(options.showSecrets);
  RecordItem item;
  while (reader.Next(item) == RecordReader::Step::Item) {
    // Has to come before the item is printed or turned into JSON, since this is where session
    // header secrets get masked. Every item is fed, in record order.
    header.Feed(item);
    if (json) {
      // ItemJson gives JSON as text; parsing it nests the item as an object, where adding the text
      // itself would give a quoted string.
      items.push_back(nlohmann::ordered_json::parse(StreamJson::ItemJson(item)));
    } else {
      Console::Out(Numbered(reader.Items()) + (options.full ? ItemFullText(item, "              ") : ItemText(item)) +
                   "\n");
    }
  }
  stream->Release();
  const int n = reader.Items();
  const RecordEnding ending = reader.Ending();
  if (json) {
    nlohmann::ordered_json& out = *json;
    out["name"] = JsonSafeText(stored);
    out["kind"] = StreamKindName(entry.kind);
    out["bytes"] = size;
    if (entry.IsMessage()) {
      out["processor"] = JsonSafeText(entry.processorClass);
      out["index"] = entry.hasIndex ? nlohmann::ordered_json(entry.index) : nlohmann::ordered_json(nullptr);
      out["type"] = StreamTypeText(entry.kind);
    }
    if (timed) {
      out["start_microseconds"] = timed->startMicroseconds;
      out["duration_microseconds"] = timed->durationMicroseconds;
    }
    if (reader.Mark()) out["mark"] = std::string(1, reader.Mark());
    out["items"] = items;
    out["state"] = ending == RecordEnding::Sound           ? "sound"
                   : ending == RecordEnding::NoEndTag      ? "no end tag"
                   : ending == RecordEnding::BytesAfterEnd ? "bytes after end"
                                                           : "damaged";
    if (ending != RecordEnding::Sound) out["problem"] = JsonSafeText(reader.Reason());
  } else {
    Console::Out(std::to_string(n) + " item" + (n == 1 ? "" : "s") + "\n");
  }
  // A record that is not sound has had its readable items written by now; the problem only adds
  // the error line and status 1. In JSON it is thus told twice, in "problem" and as the error.
  const std::string problem = RecordProblem(stored, reader);
  return {problem.empty() ? 0 : 1, problem};
}

// The exchanges `name` means when it names no stream: by index ("7",
// "0007"), or by the name its streams share up to their type ("0007_P",
// "LogoutProcessor").
std::vector<Exchange> ExchangesNamed(const ExchangeIndex& index, const std::string& name) {
  std::vector<Exchange> found;
  // Nine digits at most keep std::stoi below from overflowing: 999999999 still fits a 32-bit int,
  // while a longer number could make it throw.
  const bool digits = !name.empty() && name.size() <= 9 && name.find_first_not_of("0123456789") == std::string::npos;
  // The classifier wants a whole stream name, so a type is added to let it split the rest:
  // "0007_P" is classified as "0007_P_Output", and only its index and class are used.
  const StreamEntry asStream = ClassifyStreamName(name + "_Output", 0);
  for (const Exchange& e : index.Exchanges()) {
    // Keys normally keep the underscore before the type, so "0007_P" is compared as "0007_P_".
    // Failing that, "7" and "0007" both match by index 7, and other names by index and class
    // together. All matches are returned, in the order of the index.
    bool match = e.key == name + "_";
    if (digits) match = match || (e.hasIndex && e.index == std::stoi(name));
    else if (asStream.IsMessage())
      match = match || (asStream.hasIndex == e.hasIndex && asStream.index == e.index &&
                        asStream.processorClass == e.processorClass);
    if (match) found.push_back(e);
  }
  return found;
}

// Drops one trailing underscore, so key "0007_P_" is shown as "0007_P"; a key without one is shown
// as it is.
std::string ExchangeName(const Exchange& e) {
  return !e.key.empty() && e.key.back() == '_' ? e.key.substr(0, e.key.size() - 1) : e.key;
}

}  // namespace

int DumpStream(const DumpOptions& options) {
  RecordingFile file;
  if (FAILED(file.Open(options.path))) return Console::Fail(options.path + ": " + file.Reason());
  // A stream name wins over an exchange name: exchanges are looked up only when no stored stream
  // answers to the name.
  const std::string stored = file.StoredName(options.name);
  if (!stored.empty()) {
    nlohmann::ordered_json json = Console::Result();
    const DumpResult result = DumpRecord(file, stored, options, options.json ? &json : nullptr);
    // When the stream cannot be opened, DumpRecord returns before adding a field, so json is still
    // as Console::Result made it.
    if (options.json && json.size() > 1) Console::OutJson(json);  // else only the error is told
    return result.problem.empty() ? result.status : Console::Fail(result.problem, result.status);
  }

  // An exchange: its query, then its answer (and its call stack).
  ExchangeIndex index;
  if (FAILED(index.Read(file))) return Console::Fail(options.path + ": " + file.Reason());
  const std::vector<Exchange> exchanges = ExchangesNamed(index, options.name);
  if (exchanges.empty()) return Console::Fail("no stream \"" + options.name + "\" in " + options.path + ", nor an exchange of that name");
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  // Failures are collected and told after the loop, so one bad record does not keep the others
  // from being dumped, and the JSON is written before the error lines.
  std::vector<DumpResult> failures;
  bool first = true;
  for (const Exchange& e : exchanges) {
    nlohmann::ordered_json exchange = {{"name", JsonSafeText(ExchangeName(e))},
                                       {"processor", JsonSafeText(e.processorClass)},
                                       {"index", e.hasIndex ? nlohmann::ordered_json(e.index) : nlohmann::ordered_json(nullptr)}};
    // Pointers into e avoid copying the entries; the order here is the order of printing and of
    // the JSON keys.
    const std::pair<const char*, const std::optional<StreamEntry>*> sides[] = {
        {"query", &e.query}, {"answer", &e.answer}, {"call_stack", &e.callStack}};
    for (const auto& [side, entry] : sides) {
      if (!*entry) {
        // A missing query or answer shows as null in JSON, while a missing call stack leaves its
        // key out.
        if (side != std::string("call_stack")) exchange[side] = nullptr;
        continue;
      }
      // Puts an empty line between records, across exchanges too, but none before the first.
      if (!options.json && !first) Console::Out("\n");
      first = false;
      nlohmann::ordered_json record = nlohmann::ordered_json::object();
      const DumpResult result = DumpRecord(file, (*entry)->name, options, options.json ? &record : nullptr);
      if (options.json) exchange[side] = record;
      // Goes by the status, not the problem text, so that a --clear failure told earlier still
      // counts in the exit status.
      if (result.status != 0) failures.push_back(result);
    }
    list.push_back(exchange);
  }
  if (options.json) Console::OutJson(Console::Result({{"file", JsonSafeText(options.path)}, {"exchanges", list}}));
  int status = 0;
  for (const DumpResult& failure : failures) {
    status = std::max(status, failure.status);
    if (!failure.problem.empty()) Console::Fail(failure.problem, failure.status);
  }
  return status;
}

std::unique_ptr<Command> MakeDumpCommand() { return std::make_unique<DumpCommand>(); }
