// brannock stats: where the bytes and the time of a session went.
#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

#include "AuditLog.h"
#include "Command.h"
#include "Console.h"
#include "ExchangeStream.h"
#include "Progress.h"
#include "RecordReader.h"
#include "RecordingFile.h"
#include "Recordings.h"
#include "TextEscape.h"

namespace {

using Json = nlohmann::ordered_json;

// The latency of one processor class's timed exchanges: count, median,
// 95th percentile (nearest rank) and maximum, in milliseconds. Exact for up
// to kExact exchanges; past that the durations go into buckets 1% wide, so
// that memory stays the same for any number of them (the maximum stays
// exact).
class LatencySummary {
 public:
  static constexpr size_t kExact = 4096;

  // Keeps values as they are until kExact of them are held; the next one moves them all into
  // buckets, and there is no way back. Whether _buckets is empty is what tells Rank which of the
  // two forms holds the data.
  void Add(int64_t microseconds) {
    // A negative duration counts as zero, so it is still one of the timed exchanges and lands in
    // bucket 0.
    const double v = double(std::max<int64_t>(microseconds, 0));
    ++_count;
    _max = std::max(_max, v);
    if (_buckets.empty() && _exact.size() < kExact) {
      _exact.push_back(v);
      return;
    }
    if (_buckets.empty()) {
      _buckets.assign(kBuckets, 0);
      for (double e : _exact) ++_buckets[Bucket(e)];
      // Assigning a new vector gives the memory back, which clear() would not do.
      _exact = std::vector<double>();
    }
    ++_buckets[Bucket(v)];
  }
  uint64_t Count() const { return _count; }
  AuditLog::Summary Summary() const {
    AuditLog::Summary s;
    s.count = _count;
    // Rank needs at least one entry, since it would index an empty vector otherwise; with no
    // durations the summary is returned with only its count set.
    if (!_count) return s;
    s.max = _max / 1000.0;
    s.median = Rank(0.5) / 1000.0;
    s.p95 = Rank(0.95) / 1000.0;
    return s;
  }

 private:
  static constexpr size_t kBuckets = 3000;  // 1.01^2999 us is past any duration
  // Bucket 0 takes what is below 1 us; bucket b from 1 on takes 1.01^(b-1) up to, but not
  // including, 1.01^b. So 1 us goes to bucket 1 and 1000 us to bucket 695, as log(1000) /
  // log(1.01) is about 694.2. Anything past the end goes to the last bucket.
  static size_t Bucket(double us) {
    if (us < 1) return 0;
    return std::min(kBuckets - 1, size_t(1 + std::floor(std::log(us) / std::log(1.01))));
  }
  // The value of the entry at rank ceil(fraction * count).
  double Rank(double fraction) const {
    // With 10 entries the median is rank 5 and the 95th percentile is rank 10 (9.5 rounded up),
    // here the maximum itself. Ranks count from 1, hence the - 1 when indexing below.
    uint64_t rank = uint64_t(std::ceil(fraction * double(_count)));
    if (rank < 1) rank = 1;
    if (_buckets.empty()) {
      // A sorted copy, since the method is const; it holds at most kExact values.
      std::vector<double> sorted = _exact;
      std::sort(sorted.begin(), sorted.end());
      return sorted[size_t(rank - 1)];
    }
    // Adds up the buckets from the shortest durations until the sum reaches the rank: of 5000
    // entries, the median is in the first bucket where the sum is 2500 or more.
    uint64_t seen = 0;
    for (size_t b = 0; b < kBuckets; ++b) {
      seen += _buckets[b];
      // A bucket is given by its geometric middle, so 1000 us in bucket 695 reads as about 1003
      // us. The limit to _max keeps a percentile from coming out above the exact maximum. Bucket 0
      // holds only zeros, as durations are whole microseconds.
      if (seen >= rank) return b == 0 ? 0 : std::min(_max, std::pow(1.01, double(b) - 0.5));
    }
    return _max;
  }

  uint64_t _count = 0;
  double _max = 0;
  std::vector<double> _exact;
  std::vector<uint64_t> _buckets;
};

// Counts of one processor class.
struct ClassStats {
  uint64_t exchanges = 0;
  uint64_t queryBytes = 0, queryItems = 0, answerBytes = 0, answerItems = 0;
  uint64_t crunched = 0;  // queries kept as one "Crunch!" binary
  uint64_t damaged = 0;   // records that are not sound

  void Add(const ClassStats& c) {
    exchanges += c.exchanges;
    queryBytes += c.queryBytes;
    queryItems += c.queryItems;
    answerBytes += c.answerBytes;
    answerItems += c.answerItems;
    crunched += c.crunched;
    damaged += c.damaged;
  }
  // These keys are both the published JSON and the form in which a recording's counts reach the
  // sum over several recordings, so FromJson must use the same names.
  Json ToJson() const {
    return Json{{"exchanges", exchanges},     {"query_bytes", queryBytes},     {"query_items", queryItems},
                {"answer_bytes", answerBytes}, {"answer_items", answerItems}, {"crunched_queries", crunched},
                {"damaged_records", damaged}};
  }
  // A key that is absent counts as zero, so a name changed in ToJson alone would raise no error
  // but drop that count from the sums.
  static ClassStats FromJson(const Json& j) {
    ClassStats c;
    c.exchanges = j.value("exchanges", uint64_t(0));
    c.queryBytes = j.value("query_bytes", uint64_t(0));
    c.queryItems = j.value("query_items", uint64_t(0));
    c.answerBytes = j.value("answer_bytes", uint64_t(0));
    c.answerItems = j.value("answer_items", uint64_t(0));
    c.crunched = j.value("crunched_queries", uint64_t(0));
    c.damaged = j.value("damaged_records", uint64_t(0));
    return c;
  }
};

using ClassTable = std::map<std::string, ClassStats>;

// A stream that does not open (it fails the storage's check).
struct DamagedStream {
  std::string name, reason;
};

// Per processor class: exchanges, query and answer bytes and items,
// crunched queries; the latency of the exchanges whose timing the
// recording keeps; with the session's audit log, the durations of each
// operation (count, median, 95th percentile and maximum, nearest rank).
// The exchanges are read in the file's order, so that memory stays the
// same for any number of them. A stream that does not open is named with
// its reason after the table, the others go on, and the exit status is 1.
// Over several recordings: each recording's table, then the sums of all.
class StatsCommand : public Command {
 public:
  // The options are bound to the members by reference and filled when the command line is parsed,
  // so this object must outlive the parsing.
  CLI::App* Add(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand("stats", "Per processor class: exchanges, query and answer bytes and "
                                                "items, crunched queries, latency; with --audit, "
                                                "durations per operation");
    _recordings.AddTo(sub);
    sub->add_option("--audit", _audit, "the audit log of the session (durations: a \"Duration\" pair in ms, "
                                       "a \"DurationMicroseconds\" pair, or PLMCommandBegin/PLMCommandEnd "
                                       "lines by their Time_t)");
    sub->add_flag("--json", _json, "one JSON object per recording, for scripts");
    return sub;
  }
  int Run() override;

 private:
  int _One(const std::string& path, bool several, std::string* summary);
  // Reads one side's record: its items, whether it is sound, whether crunched.
  void _Side(RecordingFile& file, const StreamEntry& entry, uint64_t& bytes, uint64_t& items, ClassStats& stats,
             bool query);
  void _Print(const std::string& path, const ClassTable& classes, const Json* audit, const Json* extra);
  // The latency table of the timed exchanges, when there are any.
  void _PrintLatency(const std::map<std::string, LatencySummary>& latency, uint64_t exchanges);

  Recordings _recordings;
  std::string _audit;
  bool _json = false;
  // Records and bytes read so far, for the progress display only. These, the damage list and its
  // count belong to one recording, and _One resets them at its start.
  uint64_t _done = 0, _read = 0;
  std::vector<DamagedStream> _damaged;
  uint64_t _damagedCount = 0;
  std::unique_ptr<Progress> _progress;

  static constexpr size_t kMaxDamagedListed = 100;
};

// Adds one record to its class. bytes and items refer to the query or the answer fields of the
// same stats, as the caller chooses; query tells whether the record may count as crunched.
void StatsCommand::_Side(RecordingFile& file, const StreamEntry& entry, uint64_t& bytes, uint64_t& items,
                         ClassStats& stats, bool query) {
  std::string reason;
  VelOmyStreamHandler* stream = file.OpenStream(entry.name, &reason);
  if (!stream) {
    // A stream that does not open counts twice over: in its class's damaged records, and in
    // _damagedCount, which decides the exit status. It adds no bytes or items. An unsound record
    // that does open raises only the first.
    ++stats.damaged;
    if (_damaged.size() < kMaxDamagedListed) _damaged.push_back({entry.name, reason});
    ++_damagedCount;
    return;
  }
  // The size is taken from the storage before reading, so an unsound record counts with all its
  // bytes, not just those of the items that could be read.
  const uint64_t size = stream->GetStream()->Size();
  bytes += size;
  RecordReader reader(stream);
  // This method's own reference ends here; from now on the stream is reached only through the
  // reader.
  stream->Release();
  // Eight bytes of an item are enough to recognise the seven of "Crunch!", so large binaries need
  // not be held in memory.
  reader.KeepAtMost(8);
  RecordItem item;
  // Decided at the first item alone. The test for exactly one item comes after the loop, because
  // only then is the number of items known: a "Crunch!" binary followed by another item is not a
  // crunched query.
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

// Three decimals of a millisecond show whole microseconds: 1234 us, passed as 1.234, prints as
// 1.234.
std::string Milliseconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

// Prints rows with each column as wide as its widest cell; the first column left-aligned.
void Table(const std::vector<std::vector<std::string>>& rows) {
  // Two passes are needed: a row can be padded only once the widest cell of every column is known.
  // Rows may differ in length, as the widths grow with the longest.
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

// Serves one recording and the sum of several. An empty path leaves out "file", and a null audit
// leaves out "audit". extra appears only in the JSON; in text, the callers print its contents
// themselves.
void StatsCommand::_Print(const std::string& path, const ClassTable& classes, const Json* audit, const Json* extra) {
  ClassStats total;
  for (const auto& [name, c] : classes) total.Add(c);
  if (_json) {
    Json perClass = Json::object();
    for (const auto& [name, c] : classes) perClass[JsonSafeText(name)] = c.ToJson();
    Json out = {{"format", 1}};
    if (!path.empty()) out["file"] = JsonSafeText(path);
    // update sets keys that exist already and appends the others, so a "format" in extra does not
    // appear twice.
    if (extra) out.update(*extra);
    out["processor_classes"] = perClass;
    out["total"] = total.ToJson();
    if (audit) out["audit"] = *audit;
    // Indent -1 puts the object on a single line, and the last argument escapes everything outside
    // ASCII. dump throws on strings that are not valid UTF-8, so text added to out should pass
    // through JsonSafeText as the rest does.
    Console::Out(out.dump(-1, ' ', true) + "\n");
    return;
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
  // The class rows have no column for damage, so this line is where the text output shows it,
  // streams that do not open included.
  if (total.damaged)
    Console::Out(std::to_string(total.damaged) + " records are not sound (brannock verify tells which)\n");
}

// Classes without a timed exchange have no entry in the map and so no row; the closing line sets
// the timed ones against all exchanges.
void StatsCommand::_PrintLatency(const std::map<std::string, LatencySummary>& latency, uint64_t exchanges) {
  if (latency.empty()) return;
  Console::Out("\n");
  std::vector<std::vector<std::string>> rows = {{"PROCESSOR", "TIMED", "MEDIAN ms", "P95 ms", "MAX ms"}};
  uint64_t timed = 0;
  for (const auto& [name, l] : latency) {
    const AuditLog::Summary s = l.Summary();
    timed += s.count;
    rows.push_back({EscapeText(name), std::to_string(s.count), Milliseconds(s.median), Milliseconds(s.p95),
                    Milliseconds(s.max)});
  }
  Table(rows);
  Console::Out(std::to_string(timed) + " of " + std::to_string(exchanges) +
               " exchanges carry their timing in the recording\n");
}

// Reports one recording and returns its exit status. summary, when not null, receives the counts
// per class as JSON; a return before that point leaves it untouched, which is how Run knows a
// recording that was not read.
int StatsCommand::_One(const std::string& path, bool several, std::string* summary) {
  AuditLog audit;
  // The log is read first, so that a bad --audit path fails before the recording is opened and
  // read.
  if (!_audit.empty()) {
    std::string reason;
    if (!audit.ReadFile(_audit, &reason)) return Console::Fail(_audit + ": " + reason);
  }
  _done = _read = _damagedCount = 0;
  _damaged.clear();
  RecordingFile file;
  if (FAILED(file.Open(path))) return FileFailure(path, file.Reason(), _json && several);

  ClassTable classes;
  std::map<std::string, LatencySummary> latency;
  _progress = std::make_unique<Progress>("stats");
  ExchangeStream exchanges(file);
  Exchange e;
  StreamEntry other;
  ExchangeStream::Step step;
  while ((step = exchanges.Next(e, other)) != ExchangeStream::Step::End && step != ExchangeStream::Step::Failed) {
    // Only whole exchanges are counted; other steps are passed over. Failed ends the loop as End
    // does, and step is looked at again below to tell them apart.
    if (step != ExchangeStream::Step::Exchange) continue;
    // References into a std::map stay valid as it grows, so c can be held through both sides.
    ClassStats& c = classes[e.processorClass];
    ++c.exchanges;
    if (e.durationMicroseconds) latency[e.processorClass].Add(*e.durationMicroseconds);
    if (e.query) _Side(file, *e.query, c.queryBytes, c.queryItems, c, true);
    if (e.answer) _Side(file, *e.answer, c.answerBytes, c.answerItems, c, false);
  }
  _progress.reset();
  // A failure in mid-file is kept, not returned at once: the tables of what was read are still
  // printed, and the failure decides the exit status at the end.
  const std::string failure = step == ExchangeStream::Step::Failed ? exchanges.Reason() : std::string();

  Json auditJson;
  if (!_audit.empty()) {
    Json operations = Json::object();
    for (const auto& [name, s] : audit.Summaries())
      operations[JsonSafeText(name)] = {{"count", s.count}, {"median_ms", s.median}, {"p95_ms", s.p95},
                                        {"max_ms", s.max}};
    auditJson = {{"file", JsonSafeText(_audit)}, {"lines", audit.Lines()},
                 {"lines_without_duration", audit.LinesWithoutDuration()}, {"operations", operations}};
  }
  Json damaged = Json::array();
  for (const DamagedStream& d : _damaged) damaged.push_back({{"name", JsonSafeText(d.name)}, {"damaged", JsonSafeText(d.reason)}});
  // Holds only what there is to tell: a recording without damage, failure or timing adds no keys.
  Json extra = Json::object();
  if (_damagedCount) {
    extra["damaged_streams"] = damaged;
    // The list stops at kMaxDamagedListed, so the full count goes beside it.
    extra["damaged_stream_count"] = _damagedCount;
  }
  if (!failure.empty()) extra["error"] = JsonSafeText(failure);
  if (!latency.empty()) {
    Json perClass = Json::object();
    for (const auto& [name, l] : latency) {
      const AuditLog::Summary s = l.Summary();
      perClass[JsonSafeText(name)] = {{"count", s.count}, {"median_ms", s.median}, {"p95_ms", s.p95},
                                      {"max_ms", s.max}};
    }
    extra["latency"] = perClass;
  }
  _Print(path, classes, _audit.empty() ? nullptr : &auditJson, &extra);
  if (!_json) {
    uint64_t exchanges = 0;
    for (const auto& [name, c] : classes) exchanges += c.exchanges;
    _PrintLatency(latency, exchanges);
  }
  if (!_json) {
    for (const DamagedStream& d : _damaged) Console::Out(EscapeText(d.name) + "  " + EscapeText(d.reason) + "\n");
    // With 130 streams that do not open, 100 are named above and this line tells of the other 30.
    if (_damagedCount > _damaged.size())
      Console::Out("and " + std::to_string(_damagedCount - _damaged.size()) +
                   " more streams that do not open (brannock verify lists them)\n");
  }
  if (!_json && !_audit.empty()) {
    Console::Out("\n");
    std::vector<std::vector<std::string>> times = {{"OPERATION", "COUNT", "MEDIAN ms", "P95 ms", "MAX ms"}};
    for (const auto& [name, s] : audit.Summaries())
      times.push_back({EscapeText(name), std::to_string(s.count), Milliseconds(s.median), Milliseconds(s.p95),
                       Milliseconds(s.max)});
    Table(times);
    Console::Out(std::to_string(audit.Lines()) + " audit lines, " + std::to_string(audit.LinesWithoutDuration()) +
                 " without a duration\n");
  }
  // Filled even when the recording ends in a failure below, so what could be read of it still
  // enters the sums.
  if (summary) {
    Json counts = Json::object();
    for (const auto& [name, c] : classes) counts[JsonSafeText(name)] = c.ToJson();
    *summary = counts.dump();
  }
  if (!failure.empty()) return Console::Fail(path + ": " + failure);
  if (_damagedCount)
    return Console::Fail(path + ": " + std::to_string(_damagedCount) +
                         (_damagedCount == 1 ? " stream does not open" : " streams do not open") +
                         " (named with the reason)");
  return 0;
}

// One recording is reported directly. Several are each reported by _One, whose counts come back as
// JSON text and are added up per class for a last table.
int StatsCommand::Run() {
  std::vector<std::string> files;
  const bool gathered = _recordings.Gather(files);
  if (!_recordings.Several(files)) return _One(files[0], false, nullptr);
  if (!_audit.empty()) return Console::Fail("--audit is the log of one session: give one recording with it", 2);
  ClassTable all;
  size_t read = 0, unread = 0;
  const int status = _recordings.RunEach(
      files, _json, [this](const std::string& path, std::string& summary) { return _One(path, true, &summary); },
      [&](size_t, int, const std::string& summary) {
        // With exceptions turned off, text that does not parse gives a value that is not an
        // object, and the recording counts as unread.
        const Json counts = Json::parse(summary, nullptr, false);
        if (summary.empty() || !counts.is_object()) {
          ++unread;
          return;
        }
        ++read;
        for (const auto& [name, c] : counts.items()) all[name].Add(ClassStats::FromJson(c));
      });
  const std::string what = std::to_string(read + unread) + " recordings";
  // Printed before the prefix is set, so that the separating line stays blank.
  if (!_json) Console::Out("\n");
  // In text, the prefix marks the lines of the sum, for instance "all 3 recordings: "; in JSON it
  // must stay empty, or the line would not parse. It is cleared again once the sum is printed.
  Console::SetLinePrefix(_json ? "" : "all " + what + ": ");
  const Json extra = {{"format", 1}, {"recordings", read + unread}, {"unread", unread}};
  _Print(std::string(), all, nullptr, &extra);
  if (unread && !_json) Console::Out(std::to_string(unread) + (unread == 1 ? " was" : " were") + " not read\n");
  Console::SetLinePrefix("");
  // If gathering the recordings failed, the status is at least 1 even when each one found was read
  // well; a higher status is kept.
  return gathered ? status : std::max(status, 1);
}

}  // namespace

// The one name here that other files can link to; the rest is in the unnamed namespace.
std::unique_ptr<Command> MakeStatsCommand() { return std::make_unique<StatsCommand>(); }
