// brannock replay FILE --server HOST:PORT: the recorded session sent again
// to a live server, every answer compared item by item with the recorded
// one (LiveReplay.h). One line per exchange that differs (its first
// differing item, both values), then a summary; --json for scripts,
// --junit for CI systems (one test case per exchange), --record to keep the
// live answers as a new recording; both outputs follow the tool's output
// policy (OutputFile.h). Exit 0 when every answer is equal, 1 when one
// differs, 2 for usage and connection errors.
#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

#include "Command.h"
#include "Console.h"
#include "HtmlText.h"
#include "LiveReplay.h"
#include "NewRecording.h"
#include "OutputFile.h"
#include "ResultName.h"
#include "TextEscape.h"

namespace {

// The live answers kept as a new recording: each exchange's recorded query
// and its live answer, under their names.
class LiveRecording : public LiveAnswerSink {
 public:
  // Both arguments are held by reference and must outlive this sink; Run declares the
  // RecordingFile and the OutputFile before it for that reason.
  LiveRecording(RecordingFile& source, const OutputFile& out) : _source(source), _out(out) {}

  // "" or why the recording cannot be made.
  std::string Open() {
    // The recording is built at the work path of the OutputFile; Run calls that object's own
    // Finish only after this class's Finish has answered "".
    if (_recording.Create(_out.WorkPath())) return "";
    return "the recording cannot be made: " +
           (_recording.Reason().empty() ? std::string("the storage cannot be made") : _recording.Reason());
  }

  // Writes the query first and then the answer. False means that _failure holds the reason, which
  // Run looks at before the replay's own when the replay fails.
  bool Keep(const Exchange& e, const std::string& answerBody) override {
    // An answer that is empty or does not start with the record byte is passed over: neither its
    // query nor the answer is written, and true lets the replay go on.
    if (answerBody.empty() || answerBody[0] != char(kVelComSidlAnswerRecord)) return true;
    std::string reason;
    VelOmyStreamHandler* query = _source.OpenStream(e.query->name, &reason);
    if (!query) {
      _failure = e.query->name + " cannot be read: " + reason;
      return false;
    }
    StreamWrite written = _recording.CopyStream(e.query->name, query);
    // Released before the result is looked at, so the stream is given back whether the copy worked
    // or not.
    query->Release();
    // The answer is written only when its query was copied. It takes the name of the recorded
    // answer; an exchange recorded without one gets its key with "Input" added.
    if (written.Done())
      written = _recording.WriteRecord(e.answer ? e.answer->name : e.key + "Input", BodyItems(answerBody), 'L');
    if (!written.Done()) {
      _failure = "cannot write " + e.key + ": " + (written.reason.empty() ? ResultName(E_FAIL) : written.reason);
      return false;
    }
    return true;
  }

  // Closes the recording; "" or why it could not be written whole.
  std::string Finish() {
    // Close is called even after a failed Keep, and an error of its own is told in preference to
    // the one kept in _failure.
    if (!_recording.Close())
      return "the recording cannot be written: " +
             (_recording.Reason().empty() ? std::string("the storage cannot be made") : _recording.Reason());
    return _failure;
  }
  const std::string& Failure() const { return _failure; }

 private:
  RecordingFile& _source;
  const OutputFile& _out;
  NewRecording _recording;
  std::string _failure;
};

class ReplayCommand : public Command {
 public:
  // The options are only stored and range-checked here. The texts of --server and --ignore are
  // parsed in Run, which answers 2 when they are malformed.
  CLI::App* Add(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand(
        "replay", "Send the recorded queries of FILE to a live server and compare its answers "
                  "item by item with the recorded ones; exit 1 when one differs");
    AddRecordingArgument(sub, _path);
    sub->add_option("--server", _server, "the server's TCP tube, as HOST:PORT ([HOST]:PORT for IPv6)")
        ->required()
        ->option_text("HOST:PORT");
    sub->add_flag("--json", _json, "one JSON object, for scripts");
    sub->add_option("--junit", _junit, "also write a JUnit XML report into FILE (-: standard output, the "
                                       "results then going to standard error)")
        ->option_text("FILE");
    sub->add_option("--ignore", _ignore, "leave item ITEM (from 1) of the answers of class CLASS out of "
                                         "the comparison (* for any class); may be repeated")
        ->option_text("CLASS:ITEM");
    sub->add_option("--learn-noise", _learnRuns,
                    "run the session N more times first, and leave out the items that change from "
                    "one live run to the next")
        ->check(CLI::Range(0, 1000))
        ->option_text("N");
    sub->add_option("--record", _record, "keep the live answers as a new recording OUT (-: standard output)")
        ->option_text("OUT");
    sub->add_flag("--force", _force, "write over existing output files");
    sub->add_option("--timeout", _timeout, "seconds for connecting and for each exchange (default 10)")
        ->check(CLI::Range(1, 3600))
        ->option_text("SECONDS");
    AddShowSecretsFlag(sub, _showSecrets);
    return sub;
  }
  int Run() override;

 private:
  // The error line (and, with --json, the object {"format": 1, ...,
  // "error": REASON} on standard output); answers `status`.
  int _Fail(const std::string& message, int status = 1) const;
  std::string _Summary(const ReplayOutcome& outcome) const;
  void _PrintText(const ReplayOutcome& outcome) const;
  void _PrintJson(const ReplayOutcome& outcome) const;
  std::string _JUnit(const ReplayOutcome& outcome) const;

  std::string _path, _server, _junit, _record;
  std::vector<std::string> _ignore;
  int _learnRuns = 0;
  int _timeout = 10;
  bool _json = false, _force = false, _showSecrets = false;
  // Both are filled from _server at the start of Run; messages and reports use _server as it was
  // typed.
  std::string _host;
  int _port = 0;
};

// "CLASS:ITEM" as an ignored item; false when it is not one.
bool ParseIgnore(const std::string& text, LiveReplay::Ignore* ignore) {
  // The last colon separates the item, so a class may contain colons itself: "A:B:3" gives class
  // "A:B" and item 3, and "*:2" gives class "*" and item 2.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  const std::string number = text.substr(colon + 1);
  // At most nine digits keep std::stoi within a 32-bit int (999999999 at the highest); a longer
  // number could make it throw. Allowing digits alone also shuts out signs and spaces.
  if (number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) return false;
  ignore->processorClass = text.substr(0, colon);
  ignore->item = std::stoi(number);
  // "0" passes the digit check and is turned down here, after *ignore has been filled, so the
  // caller may use *ignore only when the answer is true.
  return ignore->item >= 1;
}

// One line for an exchange that is not equal; _PrintText and _JUnit both test Equal() before they
// call it. A reason for not replaying comes first, then the first differing item, then the problem
// alone.
std::string FirstLine(const ExchangeResult& e) {
  if (e.notReplayed) return "not replayed: " + e.problem;
  if (!e.items.empty()) {
    const ItemDifference& d = e.items.front();
    std::string line = "item " + std::to_string(d.item) + ": recorded " + d.recorded + ", live " + d.live;
    // The first item is already in the line, so the rest is differing - 1: 2 differing items add
    // "(and 1 more item)", 3 add "(and 2 more items)".
    if (e.differing > 1)
      line += " (and " + std::to_string(e.differing - 1) + " more item" + (e.differing > 2 ? "s" : "") + ")";
    if (!e.problem.empty()) line += "; " + e.problem;
    return line;
  }
  return e.problem;
}

// Takes _server as typed, not _host and _port, because Run also comes here when the address could
// not be parsed.
int ReplayCommand::_Fail(const std::string& message, int status) const {
  if (_json) {
    const nlohmann::ordered_json out = {{"format", 1},
                                        {"recording", JsonSafeText(_path)},
                                        {"server", JsonSafeText(_server)},
                                        {"error", JsonSafeText(message)}};
    Console::Out(out.dump(-1, ' ', true) + "\n");
  }
  return Console::Fail(message, status);
}

std::string ReplayCommand::_Summary(const ReplayOutcome& outcome) const {
  const size_t differ = outcome.Differing(), skipped = outcome.NotReplayed();
  // Exchanges not replayed are taken out of the total first. With 10 exchanges, 2 not replayed and
  // 3 differing, the line says 8 replayed, 3 differ, 5 equal, 2 not replayed. This relies on
  // Differing() leaving out those not replayed, since the unsigned subtraction below would
  // otherwise count them twice or wrap.
  const size_t all = outcome.exchanges.size() - skipped;
  std::string summary = "replayed " + std::to_string(all) + (all == 1 ? " exchange" : " exchanges") +
                        " against " + EscapeText(_server) + ": ";
  if (differ == 0) summary += all == 1 ? "its answer is equal" : "every answer is equal";
  else summary += std::to_string(differ) + (differ == 1 ? " differs, " : " differ, ") +
                  std::to_string(all - differ) + " equal";
  if (skipped) summary += "; " + std::to_string(skipped) + " not replayed";
  // Counts items, not exchanges: differences that were left out of the verdict are still
  // mentioned, so that an equal result does not hide them.
  if (const size_t ignored = outcome.Ignored())
    summary += " (" + std::to_string(ignored) + " differing item" + (ignored == 1 ? "" : "s") +
               " ignored or noise)";
  return summary;
}

void ReplayCommand::_PrintText(const ReplayOutcome& outcome) const {
  // Equal exchanges print nothing, so a session without differences gives the summary line alone.
  for (const ExchangeResult& e : outcome.exchanges)
    if (!e.Equal()) Console::Out(EscapeText(e.exchange) + ": " + FirstLine(e) + "\n");
  Console::Out(_Summary(outcome) + "\n");
}

void ReplayCommand::_PrintJson(const ReplayOutcome& outcome) const {
  nlohmann::ordered_json differences = nlohmann::ordered_json::array();
  for (const ExchangeResult& e : outcome.exchanges) {
    if (e.Equal()) continue;
    // Such an entry has the key notReplayed in place of differingItems and items, which is how a
    // script tells the two kinds apart in the one array.
    if (e.notReplayed) {
      differences.push_back({{"exchange", JsonSafeText(e.exchange)},
                             {"processorClass", JsonSafeText(e.processorClass)},
                             {"notReplayed", JsonSafeText(e.problem)}});
      continue;
    }
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    for (const ItemDifference& d : e.items)
      items.push_back({{"item", d.item}, {"recorded", JsonSafeText(d.recorded)}, {"live", JsonSafeText(d.live)}});
    nlohmann::ordered_json one = {{"exchange", JsonSafeText(e.exchange)},
                                  {"processorClass", JsonSafeText(e.processorClass)},
                                  {"differingItems", e.differing},
                                  {"items", items}};
    // The key is left out when there is no problem, so readers have to treat it as optional.
    if (!e.problem.empty()) one["problem"] = JsonSafeText(e.problem);
    differences.push_back(one);
  }
  nlohmann::ordered_json noise = nlohmann::ordered_json::array();
  // One flat object for each pair of exchange and item, so an exchange with several noisy items
  // appears several times.
  for (const auto& [exchange, item] : outcome.noise)
    noise.push_back({{"exchange", JsonSafeText(exchange)}, {"item", item}});
  // The field equal follows Differing() alone, as the exit status does; exchanges that were not
  // replayed leave it true and show only in notReplayed and differences.
  const nlohmann::ordered_json out = {{"format", 1},
                                      {"recording", JsonSafeText(_path)},
                                      {"server", JsonSafeText(_server)},
                                      {"exchanges", outcome.exchanges.size()},
                                      {"differ", outcome.Differing()},
                                      {"notReplayed", outcome.NotReplayed()},
                                      {"ignoredItems", outcome.Ignored()},
                                      {"learnRuns", _learnRuns},
                                      {"equal", outcome.Differing() == 0},
                                      {"noise", noise},
                                      {"differences", differences}};
  Console::Out(out.dump(-1, ' ', true) + "\n");
}

std::string ReplayCommand::_JUnit(const ReplayOutcome& outcome) const {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
  // The number of errors is fixed at 0 because a connection error makes Run return before any
  // report is built. The tests count takes in the skipped exchanges too.
  xml += "  <testsuite name=\"brannock replay " + HtmlText(_path) + "\" tests=\"" +
         std::to_string(outcome.exchanges.size()) + "\" failures=\"" + std::to_string(outcome.Differing()) +
         "\" errors=\"0\" skipped=\"" + std::to_string(outcome.NotReplayed()) + "\">\n";
  for (const ExchangeResult& e : outcome.exchanges) {
    xml += "    <testcase classname=\"" + HtmlText(e.processorClass) + "\" name=\"" + HtmlText(e.exchange) + "\"";
    // The three cases have to be tried in this order: an equal exchange closes its element at
    // once, one not replayed becomes skipped, and what is left is a failure.
    if (e.Equal()) {
      xml += "/>\n";
      continue;
    }
    if (e.notReplayed) {
      xml += ">\n      <skipped message=\"" + HtmlEscape(e.problem) + "\"/>\n    </testcase>\n";
      continue;
    }
    // The message attribute holds the one-line form that the text output uses; the element's body
    // then lists each item held in e.items on a line of its own, followed by the problem.
    xml += ">\n      <failure message=\"" + HtmlEscape(FirstLine(e)) + "\">";
    for (const ItemDifference& d : e.items)
      xml += HtmlEscape("item " + std::to_string(d.item) + ": recorded " + d.recorded + ", live " + d.live) + "\n";
    if (!e.problem.empty()) xml += HtmlEscape(e.problem) + "\n";
    xml += "</failure>\n    </testcase>\n";
  }
  xml += "  </testsuite>\n</testsuites>\n";
  return xml;
}

// Checks the options and opens the outputs before anything is sent, so a bad argument or an output
// that cannot be opened costs no session on the live server. Then come the learning runs, the
// compared run, the closing of the recording, the results and last the JUnit file. Usage and
// connection errors answer 2; a recording that cannot be made or written answers 1.
int ReplayCommand::Run() {
  if (!VelComSidlTcpConnection::ParseAddress(_server, &_host, &_port))
    return _Fail("--server " + _server + ": not HOST:PORT with a numeric address and a port "
                         "from 1 to 65535 (names are not resolved)", 2);
  std::vector<LiveReplay::Ignore> ignored;
  for (const std::string& text : _ignore) {
    LiveReplay::Ignore ignore;
    if (!ParseIgnore(text, &ignore))
      return _Fail("--ignore " + text + ": not CLASS:ITEM with an item number from 1", 2);
    ignored.push_back(ignore);
  }
  // Either one may go to standard output, but not both, as the XML and the recording would be
  // mixed in one stream.
  if (_junit == "-" && _record == "-")
    return _Fail("--junit - and --record - cannot both be standard output", 2);
  // A null pointer means that the option was not given; the later steps test these pointers rather
  // than the option texts.
  std::unique_ptr<OutputFile> junit, record;
  if (!_junit.empty()) {
    junit = std::make_unique<OutputFile>(OutputFile::Kind::Bytes);
    if (!junit->Open(_junit, _force, {_path})) return _Fail(junit->Reason(), junit->Status());
  }
  if (!_record.empty()) {
    record = std::make_unique<OutputFile>(OutputFile::Kind::Recording);
    if (!record->Open(_record, _force, {_path})) return _Fail(record->Reason(), record->Status());
  }

  RecordingFile file;
  if (FAILED(file.Open(_path))) return _Fail(_path + ": " + file.Reason(), 2);
  // The option is in seconds and the replay is given a thousand times that: the default 10 becomes
  // 10000, and the highest value, 3600, becomes 3600000, which still fits an int.
  LiveReplay replay(file, _host, _port, _timeout * 1000, _showSecrets);
  if (FAILED(replay.Open())) return _Fail(_path + ": " + replay.Why(), 2);
  replay.SetIgnored(std::move(ignored));

  // Each round goes through the live server again, so --learn-noise 3 means four sessions with the
  // compared one. The rounds end before the LiveRecording exists, so their answers are not kept.
  for (int run = 0; run < _learnRuns; ++run)
    if (FAILED(replay.Learn())) return _Fail(replay.Why(), 2);

  std::unique_ptr<LiveRecording> recording;
  if (record) {
    // Made only when record is set, so wherever recording is not null, record can be used for the
    // name in a message.
    recording = std::make_unique<LiveRecording>(file, *record);
    if (const std::string why = recording->Open(); !why.empty())
      return _Fail(record->Name() + ": " + why);
  }
  ReplayOutcome outcome;
  if (FAILED(replay.Run(outcome, recording.get()))) {
    // The replay also fails when Keep answers false. A reason kept by the sink therefore means
    // trouble with the output, told under its name with status 1; otherwise the replay's own
    // reason is told with status 2.
    if (recording && !recording->Failure().empty())
      return _Fail(record->Name() + ": " + recording->Failure());
    return _Fail(replay.Why(), 2);
  }
  if (recording) {
    // Finish answers a string by value, so why stays valid after the reset on the next line.
    const std::string why = recording->Finish();
    // The recording object is destroyed before record->Finish() deals with the file it wrote, so
    // that nothing still holds that file at this point.
    recording.reset();
    if (!why.empty()) return _Fail(record->Name() + ": " + why);
    if (!record->Finish()) return _Fail(record->Reason(), record->Status());
  }

  // The results come after the recording is finished: when it cannot be written, the command ends
  // with that error and prints no comparison.
  if (_json) _PrintJson(outcome);
  else _PrintText(outcome);
  // Written after the results are printed, so a failure here leaves them standing and changes only
  // the exit status.
  if (junit) {
    junit->Write(_JUnit(outcome));
    if (!junit->Finish()) return _Fail(junit->Reason(), junit->Status());
  }
  // Exchanges that were not replayed do not make the status 1 by themselves; only differing ones
  // do.
  return outcome.Differing() ? 1 : 0;
}

}  // namespace

std::unique_ptr<Command> MakeReplayCommand() { return std::make_unique<ReplayCommand>(); }
