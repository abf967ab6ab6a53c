// brannock stats: where the bytes and the time of a session went.
#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

#include "AuditLog.h"
#include "Command.h"
#include "Console.h"
#include "ExchangeIndex.h"
#include "Progress.h"
#include "RecordReader.h"
#include "RecordingFile.h"
#include "TextEscape.h"

namespace {

// The durations of timed exchanges, in milliseconds: count, median, 95th
// percentile and maximum, nearest rank.
AuditLog::Summary Latency(std::vector<double> values) {
  AuditLog::Summary s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  auto Rank = [&values](double fraction) {
    size_t rank = size_t(std::ceil(fraction * double(values.size())));
    return values[(rank < 1 ? 1 : rank) - 1];
  };
  s.count = values.size();
  s.median = Rank(0.5);
  s.p95 = Rank(0.95);
  s.max = values.back();
  return s;
}

// Counts of one processor class.
struct ClassStats {
  uint64_t exchanges = 0;
  uint64_t queryBytes = 0, queryItems = 0, answerBytes = 0, answerItems = 0;
  uint64_t crunched = 0;  // queries kept as one "Crunch!" binary
  uint64_t damaged = 0;   // records that are not sound
  std::vector<double> durations;  // ms, of the exchanges whose timing the recording keeps
};

// Per processor class: exchanges, query and answer bytes and items,
// crunched queries; the latency of the exchanges whose timing the recording
// keeps; with the session's audit log, the durations of each operation
// (count, median, 95th percentile and maximum, nearest rank).
class StatsCommand : public Command {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand("stats", "Per processor class: exchanges, query and answer bytes and "
                                                "items, crunched queries, latency; with --audit, "
                                                "durations per operation");
    AddRecordingArgument(sub, _path);
    sub->add_option("--audit", _audit, "the audit log of the session (durations: a \"Duration\" pair in ms, "
                                       "a \"DurationMicroseconds\" pair, or PLMCommandBegin/PLMCommandEnd "
                                       "lines by their Time_t)");
    sub->add_flag("--json", _json, "one JSON object, for scripts");
    return sub;
  }
  int Run() override;

 private:
  // Reads one side's record: its items, whether it is sound, whether crunched.
  void _Side(RecordingFile& file, const StreamEntry& entry, uint64_t& bytes, uint64_t& items, ClassStats& stats,
             bool query);

  std::string _path, _audit;
  bool _json = false;
  uint64_t _done = 0, _read = 0;
  std::unique_ptr<Progress> _progress;
};

void StatsCommand::_Side(RecordingFile& file, const StreamEntry& entry, uint64_t& bytes, uint64_t& items,
                         ClassStats& stats, bool query) {
  std::string reason;
  VelOmyStreamHandler* stream = file.OpenStream(entry.name, &reason);
  if (!stream) {
    ++stats.damaged;
    return;
  }
  const uint64_t size = stream->GetStream()->Size();
  bytes += size;
  RecordReader reader(stream);
  stream->Release();
  reader.KeepAtMost(8);
  RecordItem item;
  bool crunch = false;
  static const std::string kCrunch = "Crunch!";
  while (reader.Next(item) == RecordReader::Step::Item)
    if (reader.Items() == 1) crunch = item.kind == ItemKind::Binary && item.bytes.compare(0, kCrunch.size(), kCrunch) == 0;
  items += reader.Items();
  if (reader.Ending() != RecordEnding::Sound) ++stats.damaged;
  if (query && crunch && reader.Items() == 1) ++stats.crunched;
  _read += size;
  if (_progress) _progress->Step(++_done, _read);
}

std::string Milliseconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

// Prints rows with each column as wide as its widest cell; the first column left-aligned.
void Table(const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> widths;
  for (const auto& row : rows)
    for (size_t i = 0; i < row.size(); ++i) {
      if (widths.size() <= i) widths.push_back(0);
      widths[i] = std::max(widths[i], row[i].size());
    }
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      const std::string pad(widths[i] - row[i].size(), ' ');
      if (i) line += "  ";
      line += i == 0 ? row[i] + pad : pad + row[i];
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    Console::Out(line + "\n");
  }
}

int StatsCommand::Run() {
  AuditLog audit;
  if (!_audit.empty()) {
    std::string reason;
    if (!audit.ReadFile(_audit, &reason)) return Console::Fail(_audit + ": " + reason);
  }
  RecordingFile file;
  if (FAILED(file.Open(_path))) return Console::Fail(_path + ": " + file.Reason());
  ExchangeIndex index;
  if (FAILED(index.Read(file))) return Console::Fail(_path + ": " + file.Reason());

  std::map<std::string, ClassStats> classes;
  ClassStats total;
  _progress = std::make_unique<Progress>("stats");
  for (const Exchange& e : index.Exchanges()) {
    ClassStats& c = classes[e.processorClass];
    ++c.exchanges;
    if (e.durationMicroseconds) c.durations.push_back(double(*e.durationMicroseconds) / 1000.0);
    if (e.query) _Side(file, *e.query, c.queryBytes, c.queryItems, c, true);
    if (e.answer) _Side(file, *e.answer, c.answerBytes, c.answerItems, c, false);
  }
  _progress.reset();
  for (const auto& [name, c] : classes) {
    total.exchanges += c.exchanges;
    total.queryBytes += c.queryBytes;
    total.queryItems += c.queryItems;
    total.answerBytes += c.answerBytes;
    total.answerItems += c.answerItems;
    total.crunched += c.crunched;
    total.damaged += c.damaged;
  }
  const auto durations = audit.Summaries();

  if (_json) {
    auto Counts = [](const ClassStats& c) {
      return nlohmann::ordered_json{{"exchanges", c.exchanges},     {"query_bytes", c.queryBytes},
                            {"query_items", c.queryItems},  {"answer_bytes", c.answerBytes},
                            {"answer_items", c.answerItems}, {"crunched_queries", c.crunched},
                            {"damaged_records", c.damaged}};
    };
    nlohmann::ordered_json perClass = nlohmann::ordered_json::object();
    for (const auto& [name, c] : classes) {
      perClass[JsonSafeText(name)] = Counts(c);
      if (c.durations.empty()) continue;
      const AuditLog::Summary l = Latency(c.durations);
      perClass[JsonSafeText(name)]["latency"] = {
          {"count", l.count}, {"median_ms", l.median}, {"p95_ms", l.p95}, {"max_ms", l.max}};
    }
    nlohmann::ordered_json out = {{"file", JsonSafeText(_path)}, {"processor_classes", perClass}, {"total", Counts(total)}};
    if (!_audit.empty()) {
      nlohmann::ordered_json operations = nlohmann::ordered_json::object();
      for (const auto& [name, s] : durations)
        operations[JsonSafeText(name)] = {{"count", s.count}, {"median_ms", s.median}, {"p95_ms", s.p95},
                                          {"max_ms", s.max}};
      out["audit"] = {{"file", JsonSafeText(_audit)}, {"lines", audit.Lines()},
                      {"lines_without_duration", audit.LinesWithoutDuration()}, {"operations", operations}};
    }
    Console::Out(out.dump(-1, ' ', true) + "\n");
    return 0;
  }
  std::vector<std::vector<std::string>> rows = {
      {"PROCESSOR", "EXCHANGES", "QUERY BYTES", "QUERY ITEMS", "ANSWER BYTES", "ANSWER ITEMS", "CRUNCHED"}};
  auto Row = [](const std::string& name, const ClassStats& c) {
    return std::vector<std::string>{name, std::to_string(c.exchanges), std::to_string(c.queryBytes),
                                    std::to_string(c.queryItems), std::to_string(c.answerBytes),
                                    std::to_string(c.answerItems), std::to_string(c.crunched)};
  };
  for (const auto& [name, c] : classes) rows.push_back(Row(EscapeText(name), c));
  rows.push_back(Row("total", total));
  Table(rows);
  if (total.damaged)
    Console::Out(std::to_string(total.damaged) + " records are not sound (brannock verify tells which)\n");
  size_t timed = 0;
  for (const auto& [name, c] : classes) timed += c.durations.size();
  if (timed) {
    Console::Out("\n");
    std::vector<std::vector<std::string>> latency = {{"PROCESSOR", "TIMED", "MEDIAN ms", "P95 ms", "MAX ms"}};
    for (const auto& [name, c] : classes) {
      if (c.durations.empty()) continue;
      const AuditLog::Summary l = Latency(c.durations);
      latency.push_back({EscapeText(name), std::to_string(l.count), Milliseconds(l.median), Milliseconds(l.p95),
                         Milliseconds(l.max)});
    }
    Table(latency);
    Console::Out(std::to_string(timed) + " of " + std::to_string(total.exchanges) +
                 " exchanges carry their timing in the recording\n");
  }
  if (!_audit.empty()) {
    Console::Out("\n");
    std::vector<std::vector<std::string>> times = {{"OPERATION", "COUNT", "MEDIAN ms", "P95 ms", "MAX ms"}};
    for (const auto& [name, s] : durations)
      times.push_back({EscapeText(name), std::to_string(s.count), Milliseconds(s.median), Milliseconds(s.p95),
                       Milliseconds(s.max)});
    Table(times);
    Console::Out(std::to_string(audit.Lines()) + " audit lines, " + std::to_string(audit.LinesWithoutDuration()) +
                 " without a duration\n");
  }
  return 0;
}

}  // namespace

std::unique_ptr<Command> MakeStatsCommand() { return std::make_unique<StatsCommand>(); }
