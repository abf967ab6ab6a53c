// brannock ls: the streams of a recording, one a line.
#include <nlohmann/json.hpp>
#include <optional>

#include "Command.h"
#include "Console.h"
#include "ExchangeTiming.h"
#include "Progress.h"
#include "RecordCheck.h"
#include "RecordingFile.h"
#include "TextEscape.h"

namespace {

// Lists every stream of "Messages" under its stored name: message streams
// with their processor class, index, type, size and items; log-info
// streams and streams of other names as they are.
class LsCommand : public Command {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand("ls", "List the streams of a recording: name, processor class, "
                                             "index, type, size in bytes, items");
    AddRecordingArgument(sub, _path);
    sub->add_flag("--json", _json, "one JSON object, for scripts");
    sub->add_flag("-l,--long", _long, "also when each exchange began (UTC) and how long it took, when the "
                                      "recording keeps it");
    return sub;
  }
  int Run() override { return ListRecording(_path, _json, _long); }

 private:
  std::string _path;
  bool _json = false;
  bool _long = false;
};

struct Row {
  std::string name, processor, index, type, size, items, start, duration;
};

}  // namespace

int ListRecording(const std::string& path, bool json, bool withTiming) {
  RecordingFile file;
  if (FAILED(file.Open(path))) return Console::Fail(path + ": " + file.Reason());
  std::vector<StreamEntry> entries;
  if (FAILED(file.ListStreams(entries))) return Console::Fail(path + ": " + file.Reason());

  std::vector<Row> rows = {{"NAME", "PROCESSOR", "INDEX", "TYPE", "BYTES", "ITEMS", "START", "DURATION"}};
  std::optional<ExchangeTimingReader> timing;
  if (withTiming) timing.emplace(file);
  nlohmann::ordered_json streams = nlohmann::ordered_json::array();
  size_t messages = 0, logInfos = 0, others = 0;
  uint64_t read = 0;
  Progress progress("ls");
  for (const StreamEntry& entry : entries) {
    std::string reason;
    VelOmyStreamHandler* stream = file.OpenStream(entry.name, &reason);
    if (!stream) return Console::Fail(path + ": the stream \"" + entry.name + "\" cannot be opened: " + reason);
    const uint64_t size = stream->GetStream()->Size();
    RecordCheck check;
    const bool record = entry.kind != StreamKind::LogInfo;
    if (record) check = RecordCheck::Of(stream);
    stream->Release();
    read += size;
    progress.Step(rows.size(), read);

    Row row;
    row.name = EscapeText(entry.name);
    row.processor = entry.IsMessage() ? EscapeText(entry.processorClass) : "-";
    row.index = entry.IsMessage() && entry.hasIndex ? std::to_string(entry.index) : "-";
    row.type = entry.IsMessage() ? StreamTypeText(entry.kind)
                                 : entry.kind == StreamKind::LogInfo ? "log-info" : "-";
    row.size = std::to_string(size);
    if (!record) {
      row.items = "-";
    } else {
      row.items = std::to_string(check.items);
      if (!check.Sound()) row.items += std::string("+") + check.StateText();
    }
    std::optional<VelOmyExchangeTiming> timed;
    if (timing && entry.IsMessage()) timed = timing->Of(entry.name);
    row.start = timed ? StartText(timed->startMicroseconds) : "-";
    row.duration = timed ? DurationText(timed->durationMicroseconds) : "-";
    rows.push_back(row);
    if (entry.IsMessage()) ++messages;
    else if (entry.kind == StreamKind::LogInfo) ++logInfos;
    else ++others;

    if (json) {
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
      if (record) {
        s["items"] = check.items;
        s["state"] = check.StateText();
        if (!check.Sound()) s["problem"] = JsonSafeText(check.reason);
      }
      streams.push_back(s);
    }
  }
  progress.Done();
  if (json) {
    nlohmann::ordered_json out = {{"file", JsonSafeText(path)}, {"streams", streams}};
    Console::Out(out.dump(-1, ' ', true) + "\n");
    return 0;
  }
  size_t w[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (const Row& r : rows) {
    const std::string* f[8] = {&r.name, &r.processor, &r.index, &r.type, &r.size, &r.items, &r.start, &r.duration};
    for (int i = 0; i < 8; ++i) w[i] = std::max(w[i], f[i]->size());
  }
  for (const Row& r : rows) {
    std::printf("%-*s  %-*s  %*s  %-*s  %*s  %*s", int(w[0]), r.name.c_str(), int(w[1]), r.processor.c_str(),
                int(w[2]), r.index.c_str(), int(w[3]), r.type.c_str(), int(w[4]), r.size.c_str(), int(w[5]),
                r.items.c_str());
    if (withTiming) std::printf("  %-*s  %*s", int(w[6]), r.start.c_str(), int(w[7]), r.duration.c_str());
    std::printf("\n");
  }
  std::string summary = std::to_string(messages) + " message streams";
  if (logInfos) summary += ", " + std::to_string(logInfos) + " log-info stream" + (logInfos == 1 ? "" : "s");
  if (others) summary += ", " + std::to_string(others) + " other stream" + (others == 1 ? "" : "s");
  Console::Out(summary + "\n");
  return 0;
}

std::unique_ptr<Command> MakeLsCommand() { return std::make_unique<LsCommand>(); }
