// brannock ls: the streams of a recording, one a line.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "Command.h"
#include "Console.h"
#include "ExchangeTiming.h"
#include "Progress.h"
#include "RecordCheck.h"
#include "RecordingFile.h"
#include "Recordings.h"
#include "TextEscape.h"

namespace {

// Lists every stream of "Messages" under its stored name: message streams
// with their processor class, index, type, size and items; log-info
// streams and streams of other names as they are. A stream that fails the
// storage's check is listed with its reason in the ITEMS column, the
// others go on, and the exit status is 1.
class LsCommand : public Command {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand("ls", "List the streams of recordings: name, processor class, "
                                             "index, type, size in bytes, items");
    _recordings.AddTo(sub);
    sub->add_flag("--json", _json, "one JSON object per recording, for scripts");
    sub->add_flag("-l,--long", _long, "also when each exchange began (UTC) and how long it took, when the "
                                      "recording keeps it");
    return sub;
  }
  int Run() override {
    std::vector<std::string> files;
    const bool gathered = _recordings.Gather(files);
    if (!_recordings.Several(files)) return ListRecording(files[0], _json, false, _long);
    const int status = _recordings.RunEach(files, _json, [this](const std::string& path, std::string&) {
      return ListRecording(path, _json, true, _long);
    });
    return gathered ? status : std::max(status, 1);
  }

 private:
  Recordings _recordings;
  bool _json = false;
  bool _long = false;
};

struct Row {
  std::string name, processor, index, type, size, items, start = "-", duration = "-";
  bool damaged = false;  // `items` holds the reason: it sets no width
};

// The rows of the table, printed a block at a time so that memory stays
// the same for any number of streams: a recording of up to kBlock streams
// is printed with every column as wide as its widest cell; past that, each
// block is as wide as its own widest cells and never narrower than the
// blocks before it.
class Table {
 public:
  static constexpr size_t kBlock = 4096;
  // With `withTiming`, the two columns of the exchange's timing follow.
  explicit Table(bool withTiming) : _long(withTiming) {}
  void Add(Row row) {
    _rows.push_back(std::move(row));
    if (_rows.size() >= kBlock) Flush();
  }
  void Flush() {
    for (const Row& r : _rows) {
      const std::string* f[8] = {&r.name, &r.processor, &r.index, &r.type, &r.size, &r.items, &r.start, &r.duration};
      for (int i = 0; i < (r.damaged ? 5 : 8); ++i) _w[i] = std::max(_w[i], f[i]->size());
    }
    for (const Row& r : _rows) {
      std::string line = Pad(r.name, _w[0], false) + "  " + Pad(r.processor, _w[1], false) + "  " +
                         Pad(r.index, _w[2], true) + "  " + Pad(r.type, _w[3], false) + "  " +
                         Pad(r.size, _w[4], true) + "  " + (r.damaged ? r.items : Pad(r.items, _w[5], true));
      if (_long && !r.damaged) line += "  " + Pad(r.start, _w[6], false) + "  " + Pad(r.duration, _w[7], true);
      Console::Out(line + "\n");
    }
    _rows.clear();
  }

 private:
  static std::string Pad(const std::string& text, size_t width, bool right) {
    const std::string pad(width > text.size() ? width - text.size() : 0, ' ');
    return right ? pad + text : text + pad;
  }
  std::vector<Row> _rows;
  bool _long;
  size_t _w[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};

std::string JsonText(const std::string& text) { return nlohmann::ordered_json(JsonSafeText(text)).dump(-1, ' ', true); }

}  // namespace

int ListRecording(const std::string& path, bool json, bool several, bool withTiming) {
  RecordingFile file;
  if (FAILED(file.Open(path))) return FileFailure(path, file.Reason(), json && several);

  Table table(withTiming);
  if (!json) table.Add({"NAME", "PROCESSOR", "INDEX", "TYPE", "BYTES", "ITEMS", "START", "DURATION"});
  std::optional<ExchangeTimingReader> timing;
  if (withTiming) timing.emplace(file);
  // The JSON object is written a stream at a time too.
  if (json) Console::Out("{\"format\":1,\"file\":" + JsonText(path) + ",\"streams\":[");
  size_t messages = 0, logInfos = 0, others = 0, damaged = 0;
  uint64_t read = 0, listed = 0;
  std::string failure;
  Progress progress("ls");
  // One stream: checked, then a row of the table or an object of the JSON.
  auto show = [&](const StreamEntry& entry) {
    std::string reason;
    uint64_t size = entry.size;
    RecordCheck check;
    const bool record = entry.kind != StreamKind::LogInfo;
    VelOmyStreamHandler* stream = file.OpenStream(entry.name, &reason);
    if (stream) {
      size = stream->GetStream()->Size();
      if (record) {
        check = RecordCheck::Of(stream);
      } else {
        reason = file.ReadThrough(stream);  // the storage checks the bytes as they are read
      }
      stream->Release();
    }
    const bool bad = !stream || !reason.empty();
    if (bad) ++damaged;
    read += size;
    progress.Step(++listed, read);
    if (entry.IsMessage()) ++messages;
    else if (entry.kind == StreamKind::LogInfo) ++logInfos;
    else ++others;
    std::optional<VelOmyExchangeTiming> timed;
    if (timing && entry.IsMessage()) timed = timing->Of(entry.name);

    if (!json) {
      Row row;
      row.name = EscapeText(entry.name);
      row.processor = entry.IsMessage() ? EscapeText(entry.processorClass) : "-";
      row.index = entry.IsMessage() && entry.hasIndex ? std::to_string(entry.index) : "-";
      row.type = entry.IsMessage() ? StreamTypeText(entry.kind)
                                   : entry.kind == StreamKind::LogInfo ? "log-info" : "-";
      row.size = std::to_string(size);
      if (bad) {
        row.damaged = true;
        row.items = EscapeText(reason.compare(0, 7, "damaged") == 0 ? reason : "damaged: " + reason);
      } else if (!record) {
        row.items = "-";
      } else {
        row.items = std::to_string(check.items);
        if (!check.Sound()) row.items += std::string("+") + check.StateText();
      }
      if (timed) {
        row.start = StartText(timed->startMicroseconds);
        row.duration = DurationText(timed->durationMicroseconds);
      }
      table.Add(std::move(row));
      return;
    }
    nlohmann::ordered_json s = {{"name", JsonSafeText(entry.name)}, {"kind", StreamKindName(entry.kind)}, {"bytes", size}};
    if (entry.IsMessage()) {
      s["processor"] = JsonSafeText(entry.processorClass);
      s["index"] = entry.hasIndex ? nlohmann::ordered_json(entry.index) : nlohmann::ordered_json(nullptr);
      s["type"] = StreamTypeText(entry.kind);
    }
    if (timed) {
      s["start_microseconds"] = timed->startMicroseconds;
      s["duration_microseconds"] = timed->durationMicroseconds;
    }
    if (bad) {
      s["damaged"] = JsonSafeText(reason);
    } else if (record) {
      s["items"] = check.items;
      s["state"] = check.StateText();
      if (!check.Sound()) s["problem"] = JsonSafeText(check.reason);
    }
    Console::Out((listed > 1 ? "," : "") + s.dump(-1, ' ', true));
  };
  QueryFirstOrder order;
  ElementLister lister(file.Messages()->GetStorage());
  StorageElement element;
  for (;;) {
    const ElementLister::Step step = lister.Next(element);
    if (step == ElementLister::Step::End) break;
    if (step == ElementLister::Step::Failed) {
      failure = "the list of streams cannot be read: " + file.CleanReason(lister.Reason());
      break;
    }
    if (!element.isStream) continue;
    // The storage lists an answer before its query; the query is shown first.
    std::vector<StreamEntry> ready;
    order.Feed(ClassifyStreamName(element.name, element.size), ready);
    for (const StreamEntry& entry : ready) show(entry);
  }
  std::vector<StreamEntry> ready;
  order.Finish(ready);
  for (const StreamEntry& entry : ready) show(entry);
  progress.Done();
  if (json) {
    std::string out = "]";
    if (!failure.empty()) out += ",\"error\":" + JsonText(failure);
    Console::Out(out + "}\n");
  } else {
    table.Flush();
    std::string summary = std::to_string(messages) + " message streams";
    if (logInfos) summary += ", " + std::to_string(logInfos) + " log-info stream" + (logInfos == 1 ? "" : "s");
    if (others) summary += ", " + std::to_string(others) + " other stream" + (others == 1 ? "" : "s");
    if (damaged) summary += ", " + std::to_string(damaged) + " damaged";
    Console::Out(summary + "\n");
  }
  if (!failure.empty()) return Console::Fail(path + ": " + failure);
  if (damaged)
    return Console::Fail(path + ": " + std::to_string(damaged) + (damaged == 1 ? " stream is" : " streams are") +
                         " damaged (listed with the reason)");
  return 0;
}

std::unique_ptr<Command> MakeLsCommand() { return std::make_unique<LsCommand>(); }
