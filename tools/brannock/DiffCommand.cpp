// brannock diff: compares two recordings exchange by exchange.
#include <set>

#include "Command.h"
#include "Console.h"
#include "ExchangeIndex.h"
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
// time a session ran, are not. Exit 0 when alike, 1 when they differ, 2
// for trouble (a file that cannot be read), as diff(1) does.
class DiffCommand : public Command {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand("diff", "Compare two recordings exchange by exchange: the first "
                                               "differing item of each pair, the exchanges on one side "
                                               "only; exit 1 when they differ");
    sub->add_option("A", _a, "a recording")->required();
    sub->add_option("B", _b, "another recording")->required();
    sub->add_option("--stream", _stream, "compare this stream only (its stored name)");
    AddShowSecretsFlag(sub, _showSecrets);
    return sub;
  }
  int Run() override;

 private:
  // Compares the stream `name` of both files; false when they differ (printed).
  bool _Compare(RecordingFile& a, RecordingFile& b, const std::string& name);
  void _OnlyIn(const std::string& path, const std::string& what) {
    Console::Out("only in " + EscapeText(path) + ": " + what + "\n");
  }
  std::string _Shown(RecordItem item, SessionHeaderWatch& header) const {
    header.Feed(item);
    return ItemText(item);
  }

  std::string _a, _b, _stream;
  bool _showSecrets = false;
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
  std::string reason;
  VelOmyStreamHandler* sa = a.OpenStream(name, &reason);
  if (!sa) {
    Console::Out(EscapeText(name) + ": cannot be read in " + EscapeText(_a) + ": " + EscapeText(reason) + "\n");
    return false;
  }
  VelOmyStreamHandler* sb = b.OpenStream(name, &reason);
  if (!sb) {
    sa->Release();
    Console::Out(EscapeText(name) + ": cannot be read in " + EscapeText(_b) + ": " + EscapeText(reason) + "\n");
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
    std::string where = itemA || itemB ? "item " + std::to_string(position) : "the end";
    Console::Out(EscapeText(name) + ": " + where + " differs\n");
    Console::Out("< " + (itemA ? _Shown(ia, ha) : EscapeText(EndText(ra, stepA))) + "\n");
    Console::Out("> " + (itemB ? _Shown(ib, hb) : EscapeText(EndText(rb, stepB))) + "\n");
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
  return EscapeText(!key.empty() && key.back() == '_' ? key.substr(0, key.size() - 1) : key);
}

int DiffCommand::Run() {
  RecordingFile a, b;
  if (FAILED(a.Open(_a))) return Console::Fail(_a + ": " + a.Reason(), 2);
  if (FAILED(b.Open(_b))) return Console::Fail(_b + ": " + b.Reason(), 2);

  if (!_stream.empty()) {
    const std::string inA = a.StoredName(_stream), inB = b.StoredName(_stream);
    if (inA.empty() && inB.empty()) return Console::Fail("no stream \"" + _stream + "\" in " + _a + " or " + _b, 2);
    if (inA.empty() || inB.empty() || inA != inB) {
      if (!inA.empty()) _OnlyIn(_a, "stream " + EscapeText(inA));
      if (!inB.empty()) _OnlyIn(_b, "stream " + EscapeText(inB));
      return 1;
    }
    return _Compare(a, b, inA) ? 0 : 1;
  }

  ExchangeIndex ea, eb;
  if (FAILED(ea.Read(a))) return Console::Fail(_a + ": " + a.Reason(), 2);
  if (FAILED(eb.Read(b))) return Console::Fail(_b + ": " + b.Reason(), 2);
  size_t differ = 0, onlyA = 0, onlyB = 0;
  Progress progress("diff");
  uint64_t compared = 0;
  for (const Exchange& x : ea.Exchanges()) {
    progress.Step(++compared, 0);
    const Exchange* y = eb.Find(x.key);
    if (!y) {
      _OnlyIn(_a, "exchange " + Shown(x.key) + " (" + Sides(x) + ")");
      ++onlyA;
      continue;
    }
    bool same = true;
    const std::optional<StreamEntry>* sides[3][2] = {
        {&x.query, &y->query}, {&x.answer, &y->answer}, {&x.callStack, &y->callStack}};
    for (auto& side : sides) {
      const auto& sa = *side[0];
      const auto& sb = *side[1];
      if (sa && sb) {
        if (!_Compare(a, b, sa->name)) same = false;
      } else if (sa || sb) {
        _OnlyIn(sa ? _a : _b, "stream " + EscapeText(sa ? sa->name : sb->name));
        same = false;
      }
    }
    if (!same) ++differ;
  }
  progress.Done();
  for (const Exchange& y : eb.Exchanges()) {
    if (ea.Find(y.key)) continue;
    _OnlyIn(_b, "exchange " + Shown(y.key) + " (" + Sides(y) + ")");
    ++onlyB;
  }
  size_t othersDiffer = 0;
  std::set<std::string> othersA, othersB;
  for (const StreamEntry& s : ea.Others()) othersA.insert(s.name);
  for (const StreamEntry& t : eb.Others()) othersB.insert(t.name);
  for (const StreamEntry& s : ea.Others()) {
    if (!othersB.count(s.name)) {
      _OnlyIn(_a, "stream " + EscapeText(s.name));
      ++othersDiffer;
    } else if (!_Compare(a, b, s.name)) {
      ++othersDiffer;
    }
  }
  for (const StreamEntry& t : eb.Others()) {
    if (!othersA.count(t.name)) {
      _OnlyIn(_b, "stream " + EscapeText(t.name));
      ++othersDiffer;
    }
  }
  if (differ + onlyA + onlyB + othersDiffer == 0) return 0;
  std::string summary = std::to_string(differ) + (differ == 1 ? " exchange differs, " : " exchanges differ, ") +
                        std::to_string(onlyA) + " only in " + EscapeText(_a) + ", " + std::to_string(onlyB) +
                        " only in " + EscapeText(_b);
  if (othersDiffer) summary += ", " + std::to_string(othersDiffer) + " other streams differ";
  Console::Out(summary + "\n");
  return 1;
}

}  // namespace

std::unique_ptr<Command> MakeDiffCommand() { return std::make_unique<DiffCommand>(); }
