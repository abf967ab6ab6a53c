// brannock diff: compares two recordings exchange by exchange.
#include <nlohmann/json.hpp>
#include <list>
#include <set>
#include <unordered_map>

#include "Command.h"
#include "Console.h"
#include "ExchangeStream.h"
#include "ItemText.h"
#include "Progress.h"
#include "RecordReader.h"
#include "RecordingFile.h"
#include "SessionHeaderWatch.h"
#include "TextEscape.h"

namespace {

// Exchanges are paired by name; in each pair the query, the answer and
// the call stack are compared item by item, and the first item that
// differs is shown from both sides ("<" for A, ">" for B), with secrets
// masked in what is shown (values are compared in full). Streams with
// other names are compared by name too; log-info streams, named after the
// time a session ran, are not. The summary counts exchanges and other
// streams apart; "recordings are equal" when nothing differs. Exit 0 when
// alike, 1 when they differ, 2 for trouble (a file that cannot be read),
// as diff(1) does. The differences are found as data, then told as text or
// JSON from one place.

// One difference found: a stream whose items differ (where, and what each
// side holds there), or a stream or an exchange on one side only.
struct Difference {
  std::string stream;    // the stream that differs, or that is on one side only
  std::string exchange;  // an exchange on one side only ("0004_P")
  std::string onlyIn;    // "a" or "b" for what is on one side only
  std::string where;     // "item 6", "the end", "cannot be read"
  std::string a, b;      // the two sides at `where`, as dump shows them
};

// Counts of one kind of thing compared: exchanges, or the other streams.
struct Counts {
  size_t compared = 0, differ = 0, onlyA = 0, onlyB = 0;
  bool Equal() const { return differ + onlyA + onlyB == 0; }
};

class DiffCommand : public Command {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand("diff", "Compare two recordings exchange by exchange: the first "
                                               "differing item of each pair, the exchanges on one side "
                                               "only; exit 1 when they differ");
    sub->add_option("A", _a, "a recording")->required();
    sub->add_option("B", _b, "another recording")->required();
    sub->add_option("--stream", _stream, "compare this stream only (its stored name)")->type_name("NAME");
    AddShowSecretsFlag(sub, _showSecrets);
    AddJsonFlag(sub, _json);
    return sub;
  }
  int Run() override;

 private:
  // Compares the stream `name` of both files; false when they differ (kept).
  bool _Compare(RecordingFile& a, RecordingFile& b, const std::string& name);
  void _OnlyIn(const std::string& side, const std::string& stream, const std::string& exchange = "",
               const std::string& sides = "") {
    Difference d;
    d.onlyIn = side;
    d.stream = stream;
    d.exchange = exchange;
    d.a = sides;
    _Keep(d);
  }
  // Text is printed as it is found (a long diff holds nothing); JSON is
  // one object, kept until the end.
  void _Keep(const Difference& d) {
    ++_differences;
    if (_json) _found.push_back(d);
    else _Print(d);
  }
  void _Print(const Difference& d) const;
  std::string _Shown(RecordItem item, SessionHeaderWatch& header) const {
    header.Feed(item);
    return ItemText(item);
  }
  // Prints what was found, as text or JSON; the exit status.
  int _Tell(bool whole);

  std::string _a, _b, _stream;
  bool _showSecrets = false, _json = false;
  std::vector<Difference> _found;
  size_t _differences = 0;
  Counts _exchanges, _others;
};

// The end of a record in words, for the side where the items stopped.
std::string EndText(const RecordReader& reader, RecordReader::Step step) {
  if (step == RecordReader::Step::Damaged) return "damaged: " + reader.Reason();
  switch (reader.Ending()) {
    case RecordEnding::Sound: return "(end of record after " + std::to_string(reader.Items()) + " items)";
    case RecordEnding::NoEndTag: return "(" + reader.Reason() + ")";
    case RecordEnding::BytesAfterEnd: return "(end of record, then " + reader.Reason() + ")";
    default: return reader.Reason();
  }
}

bool DiffCommand::_Compare(RecordingFile& a, RecordingFile& b, const std::string& name) {
  Difference d;
  d.stream = name;
  std::string reason;
  VelOmyStreamHandler* sa = a.OpenStream(name, &reason);
  if (!sa) {
    d.where = "cannot be read";
    d.a = reason;
    _Keep(d);
    return false;
  }
  VelOmyStreamHandler* sb = b.OpenStream(name, &reason);
  if (!sb) {
    sa->Release();
    d.where = "cannot be read";
    d.b = reason;
    _Keep(d);
    return false;
  }
  RecordReader ra(sa), rb(sb);
  sa->Release();
  sb->Release();
  SessionHeaderWatch ha(_showSecrets), hb(_showSecrets);
  RecordItem ia, ib;
  for (int position = 1;; ++position) {
    const RecordReader::Step stepA = ra.Next(ia), stepB = rb.Next(ib);
    const bool itemA = stepA == RecordReader::Step::Item, itemB = stepB == RecordReader::Step::Item;
    if (itemA && itemB && ia == ib) {
      ha.Feed(ia);
      hb.Feed(ib);
      continue;
    }
    if (!itemA && !itemB && stepA == stepB && ra.Ending() == rb.Ending() && ra.Reason() == rb.Reason())
      return true;
    d.where = itemA || itemB ? "item " + std::to_string(position) : "the end";
    // Item texts are escaped already; end texts come from the reader.
    d.a = itemA ? _Shown(ia, ha) : EscapeText(EndText(ra, stepA));
    d.b = itemB ? _Shown(ib, hb) : EscapeText(EndText(rb, stepB));
    _Keep(d);
    return false;
  }
}

std::string Sides(const Exchange& e) {
  std::string sides;
  if (e.query) sides += "query";
  if (e.answer) sides += std::string(sides.empty() ? "" : ", ") + "answer";
  if (e.callStack) sides += std::string(sides.empty() ? "" : ", ") + "call stack";
  return sides;
}

std::string Shown(const std::string& key) {
  return !key.empty() && key.back() == '_' ? key.substr(0, key.size() - 1) : key;
}

std::string CountsText(const Counts& c, const char* one, const char* many, const std::string& a, const std::string& b) {
  return std::to_string(c.compared) + " " + (c.compared == 1 ? one : many) + ": " + std::to_string(c.differ) +
         (c.differ == 1 ? " differs, " : " differ, ") + std::to_string(c.onlyA) + " only in " + EscapeText(a) +
         ", " + std::to_string(c.onlyB) + " only in " + EscapeText(b);
}

nlohmann::ordered_json CountsJson(const Counts& c) {
  return {{"compared", c.compared}, {"differ", c.differ}, {"only_in_a", c.onlyA}, {"only_in_b", c.onlyB}};
}

void DiffCommand::_Print(const Difference& d) const {
  if (!d.onlyIn.empty()) {
    const std::string& path = d.onlyIn == "a" ? _a : _b;
    Console::Out("only in " + EscapeText(path) + ": " +
                 (d.exchange.empty() ? "stream " + EscapeText(d.stream)
                                     : "exchange " + EscapeText(d.exchange) + " (" + d.a + ")") + "\n");
  } else if (d.where == "cannot be read") {
    Console::Out(EscapeText(d.stream) + ": cannot be read in " + EscapeText(d.a.empty() ? _b : _a) + ": " +
                 EscapeText(d.a.empty() ? d.b : d.a) + "\n");
  } else {
    Console::Out(EscapeText(d.stream) + ": " + d.where + " differs\n< " + d.a + "\n> " + d.b + "\n");
  }
}

int DiffCommand::_Tell(bool whole) {
  const bool equal = _differences == 0;
  if (_json) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Difference& d : _found) {
      nlohmann::ordered_json one = nlohmann::ordered_json::object();
      if (!d.exchange.empty()) one["exchange"] = JsonSafeText(d.exchange);
      if (!d.stream.empty()) one["stream"] = JsonSafeText(d.stream);
      if (!d.onlyIn.empty()) {
        one["only_in"] = d.onlyIn;
        if (!d.exchange.empty()) one["sides"] = d.a;
      } else {
        one["at"] = d.where;
        one["a"] = JsonSafeText(d.a);
        one["b"] = JsonSafeText(d.b);
      }
      list.push_back(one);
    }
    nlohmann::ordered_json out = Console::Result({{"a", JsonSafeText(_a)}, {"b", JsonSafeText(_b)}, {"equal", equal}});
    if (whole) {
      out["exchanges"] = CountsJson(_exchanges);
      out["streams"] = CountsJson(_others);
    }
    out["differences"] = list;
    Console::OutJson(out);
    return equal ? 0 : 1;
  }
  if (!whole) {
    if (equal) Console::Out("streams are equal\n");
    return equal ? 0 : 1;
  }
  if (equal) {
    Console::Out("recordings are equal\n");
    return 0;
  }
  std::string summary = CountsText(_exchanges, "exchange", "exchanges", _a, _b);
  if (_others.compared || !_others.Equal()) summary += "; " + CountsText(_others, "other stream", "other streams", _a, _b);
  Console::Out(summary + "\n");
  return 1;
}

int DiffCommand::Run() {
  RecordingFile a, b;
  if (FAILED(a.Open(_a))) return Console::Fail(_a + ": " + a.Reason(), 2);
  if (FAILED(b.Open(_b))) return Console::Fail(_b + ": " + b.Reason(), 2);

  if (!_stream.empty()) {
    const std::string inA = a.StoredName(_stream), inB = b.StoredName(_stream);
    if (inA.empty() && inB.empty()) return Console::Fail("no stream \"" + _stream + "\" in " + _a + " or " + _b, 2);
    if (inA.empty() || inB.empty() || inA != inB) {
      if (!inA.empty()) _OnlyIn("a", inA);
      if (!inB.empty()) _OnlyIn("b", inB);
    } else {
      _Compare(a, b, inA);
    }
    return _Tell(false);
  }

  // Both recordings are read in their order at the same pace, and only the
  // exchanges not paired yet are held: for two recordings of one session
  // (a copy, a salvaged file, a new recording of the same work) that is a
  // handful at any time, whatever their length.
  ExchangeStream streamA(a), streamB(b);
  std::list<Exchange> waitingA, waitingB;  // not paired yet, in their order
  std::unordered_map<std::string, std::list<Exchange>::iterator> keysA, keysB;
  std::vector<StreamEntry> othersListA, othersListB;
  bool doneA = false, doneB = false;
  std::string failure;
  auto take = [&failure](ExchangeStream& stream, bool& done, std::vector<StreamEntry>& others, const std::string& path,
                         Exchange& exchange) {
    StreamEntry entry;
    while (!done) {
      const ExchangeStream::Step step = stream.Next(exchange, entry);
      if (step == ExchangeStream::Step::Exchange) return true;
      if (step == ExchangeStream::Step::Stream) {
        if (entry.kind != StreamKind::LogInfo) others.push_back(entry);
        continue;
      }
      done = true;
      if (step == ExchangeStream::Step::Failed && failure.empty()) failure = path + ": " + stream.Reason();
    }
    return false;
  };
  auto compare = [&](const Exchange& x, const Exchange& y) {
    bool same = true;
    const std::optional<StreamEntry>* sides[3][2] = {
        {&x.query, &y.query}, {&x.answer, &y.answer}, {&x.callStack, &y.callStack}};
    for (auto& side : sides) {
      const auto& sa = *side[0];
      const auto& sb = *side[1];
      if (sa && sb) {
        if (!_Compare(a, b, sa->name)) same = false;
      } else if (sa || sb) {
        _OnlyIn(sa ? "a" : "b", sa ? sa->name : sb->name);
        same = false;
      }
    }
    if (!same) ++_exchanges.differ;
  };
  Progress progress("diff");
  while (!doneA || !doneB) {
    Exchange x, y;
    if (take(streamA, doneA, othersListA, _a, x)) {
      progress.Step(++_exchanges.compared, 0);
      auto found = keysB.find(x.key);
      if (found != keysB.end()) {
        compare(x, *found->second);
        waitingB.erase(found->second);
        keysB.erase(found);
      } else {
        const std::string key = x.key;
        keysA[key] = waitingA.insert(waitingA.end(), std::move(x));
      }
    }
    if (take(streamB, doneB, othersListB, _b, y)) {
      auto found = keysA.find(y.key);
      if (found != keysA.end()) {
        compare(*found->second, y);
        waitingA.erase(found->second);
        keysA.erase(found);
      } else {
        const std::string key = y.key;
        keysB[key] = waitingB.insert(waitingB.end(), std::move(y));
      }
    }
  }
  progress.Done();
  if (!failure.empty()) return Console::Fail(failure, 2);
  for (const Exchange& x : waitingA) {
    _OnlyIn("a", std::string(), Shown(x.key), Sides(x));
    ++_exchanges.onlyA;
  }
  for (const Exchange& y : waitingB) {
    ++_exchanges.compared;
    _OnlyIn("b", std::string(), Shown(y.key), Sides(y));
    ++_exchanges.onlyB;
  }
  std::set<std::string> othersA, othersB;
  for (const StreamEntry& s : othersListA) othersA.insert(s.name);
  for (const StreamEntry& t : othersListB) othersB.insert(t.name);
  for (const StreamEntry& s : othersListA) {
    ++_others.compared;
    if (!othersB.count(s.name)) {
      _OnlyIn("a", s.name);
      ++_others.onlyA;
    } else if (!_Compare(a, b, s.name)) {
      ++_others.differ;
    }
  }
  for (const StreamEntry& t : othersListB) {
    if (othersA.count(t.name)) continue;
    ++_others.compared;
    _OnlyIn("b", t.name);
    ++_others.onlyB;
  }
  return _Tell(true);
}

}  // namespace

std::unique_ptr<Command> MakeDiffCommand() { return std::make_unique<DiffCommand>(); }
