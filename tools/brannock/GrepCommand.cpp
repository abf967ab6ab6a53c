// brannock grep: the exchanges whose query or answer holds a text.
#include <regex.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "Command.h"
#include "Console.h"
#include "ExchangeStream.h"
#include "RecordReader.h"
#include "RecordingFile.h"
#include "Recordings.h"
#include "SessionHeaderWatch.h"
#include "TextEscape.h"

namespace {

// Finds PATTERN in the text of an item: a plain text by default, an
// extended regular expression with -E; -i ignores the case of ASCII letters.
class Matcher {
 public:
  // regfree may run only on an expression that regcomp accepted, and _compiled is set only after
  // that success. A plain-text matcher or a failed Compile therefore leaves nothing to free here.
  ~Matcher() {
    if (_compiled) regfree(&_regex);
  }
  // False, with `reason`, for an expression that does not compile.
  bool Compile(const std::string& pattern, bool extended, bool ignoreCase, std::string* reason) {
    _pattern = pattern;
    _ignoreCase = ignoreCase;
    _extended = extended;
    // The plain search lowers the pattern once here, and Find lowers each text in the same way
    // before comparing. The regular expression is compiled from the pattern as given and relies on
    // REG_ICASE, because lowering it could change its meaning, as from \W to \w.
    if (ignoreCase) _pattern = Lower(pattern);
    if (!extended) return true;
    // REG_NOSUB is left out because Find needs the offsets of the match. Without REG_NEWLINE, ^
    // and $ stand for the ends of the whole item and not of a line inside it.
    const int rc = regcomp(&_regex, pattern.c_str(), REG_EXTENDED | (ignoreCase ? REG_ICASE : 0));
    if (rc != 0) {
      char text[256];
      regerror(rc, &_regex, text, sizeof text);
      *reason = text;
      return false;
    }
    _compiled = true;
    return true;
  }
  // Where the first match in `text` starts and ends; false when there is none.
  bool Find(const std::string& text, size_t* begin, size_t* end) {
    if (_extended) {
      regmatch_t match[1];
      // With REG_STARTEND, match[0] is input as well as output: it gives regexec the range to
      // search, so a zero byte inside a binary item does not end the search early. A match then
      // overwrites it with offsets counted from the start of the text.
      match[0].rm_so = 0;
      match[0].rm_eo = regoff_t(text.size());
      if (regexec(&_regex, text.data(), 1, match, REG_STARTEND) != 0) return false;
      *begin = size_t(match[0].rm_so);
      *end = size_t(match[0].rm_eo);
      return true;
    }
    // Lowering replaces byte for byte, so an offset in the lowered copy holds in the original too:
    // "ID=" in "xId=7" gives begin 1 and end 4. An empty pattern is found at 0 in any text, so
    // every searched item then matches with an empty range.
    const size_t at = _ignoreCase ? Lower(text).find(_pattern) : text.find(_pattern);
    if (at == std::string::npos) return false;
    *begin = at;
    *end = at + _pattern.size();
    return true;
  }

 private:
  static std::string Lower(std::string text) {
    // std::tolower is undefined for negative values other than EOF, which bytes above 127 would be
    // where char is signed; hence the cast.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }
  std::string _pattern;
  bool _ignoreCase = false, _extended = false, _compiled = false;
  regex_t _regex;
};

// One line per matching item of a query or an answer (strings, and
// binaries read as text), with the text around the first match; -l the
// recordings only, -c their counts. Secrets of session headers are masked
// before the search, so a pattern that would match one matches nothing
// unless --show-secrets. Exit 0 when something matched, 1 when nothing did,
// 2 on errors, as grep(1).
class GrepCommand : public Command {
 public:
  // The options are bound to the members by reference: parsing fills them after Add has returned,
  // so this object must outlive the parse, and Run reads the results.
  CLI::App* Add(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand("grep", "Find the exchanges whose query or answer holds a text: one line "
                                               "per matching item; exit 0 when something matched, 1 when "
                                               "nothing did, 2 on errors");
    sub->add_option("PATTERN", _pattern, "the text to find (with -E, an extended regular expression)")->required();
    _recordings.AddTo(sub);
    sub->add_flag("-E,--extended-regexp", _extended, "PATTERN is an extended regular expression");
    sub->add_flag("-i,--ignore-case", _ignoreCase, "ignore the case of letters");
    sub->add_option("--processor", _processor, "only the exchanges of this processor class");
    auto* query = sub->add_flag("--query-only", _queryOnly, "search the queries only");
    // The two flags exclude each other because _One skips the answer for one and the query for the
    // other; both together would search nothing.
    sub->add_flag("--answer-only", _answerOnly, "search the answers only")->excludes(query);
    sub->add_flag("-l,--files-with-matches", _listOnly, "print the recordings with a match only");
    sub->add_flag("-c,--count", _count, "print how many items match in each recording");
    sub->add_flag("--json", _json, "one JSON object per line, for scripts");
    AddShowSecretsFlag(sub, _showSecrets);
    return sub;
  }
  int Run() override;

 private:
  // Searches one recording and returns its status in the terms of the exit code: 0, 1 or 2. Run
  // combines these over the files.
  int _One(const std::string& path);
  // Searches one side; false when its stream does not open.
  bool _Side(const RecordingFile& file, const std::string& path, const Exchange& exchange, const StreamEntry& entry,
             uint64_t& matches);
  // `begin` and `end` are byte offsets into item.bytes, as Find gives them.
  void _Line(const std::string& path, const Exchange& exchange, const StreamEntry& entry, int position,
             const RecordItem& item, size_t begin, size_t end);

  Recordings _recordings;
  std::string _pattern, _processor;
  bool _extended = false, _ignoreCase = false, _queryOnly = false, _answerOnly = false;
  bool _listOnly = false, _count = false, _json = false, _showSecrets = false;
  Matcher _matcher;

  static constexpr size_t kAround = 32;  // bytes shown on each side of a match
};

// Drops a single trailing underscore: "abc_" becomes "abc" and "abc__" becomes "abc_". The test
// for empty comes first because back() on an empty string is undefined.
std::string KeyText(const std::string& key) {
  return !key.empty() && key.back() == '_' ? key.substr(0, key.size() - 1) : key;
}

void GrepCommand::_Line(const std::string& path, const Exchange& exchange, const StreamEntry& entry, int position,
                        const RecordItem& item, size_t begin, size_t end) {
  // The comparison keeps the unsigned subtraction from wrapping when the match lies near the
  // start. In an item of 120 bytes, a match from 100 to 105 gives from = 68 and to = 120, so the
  // excerpt is cut on the left side only.
  const size_t from = begin > kAround ? begin - kAround : 0;
  const size_t to = std::min(item.bytes.size(), end + kAround);
  const std::string around = item.bytes.substr(from, to - from);
  if (_json) {
    nlohmann::ordered_json line = {
        {"format", 1},
        {"recording", JsonSafeText(path)},
        {"exchange", JsonSafeText(KeyText(exchange.key))},
        {"processor", JsonSafeText(exchange.processorClass)},
        {"index", exchange.hasIndex ? nlohmann::ordered_json(exchange.index) : nlohmann::ordered_json(nullptr)},
        {"side", entry.kind == StreamKind::Query ? "query" : "answer"},
        {"stream", JsonSafeText(entry.name)},
        {"item", position},
        {"kind", ItemKindName(item.kind)},
        {"offset", begin},
        {"text", JsonSafeText(around)}};
    Console::Out(line.dump(-1, ' ', true) + "\n");
    return;
  }
  Console::Out(EscapeText(path) + ":" + EscapeText(entry.name) + ":" + std::to_string(position) + ": " +
               (from > 0 ? "..." : "") + EscapeText(around) + (to < item.bytes.size() ? "..." : "") + "\n");
}

bool GrepCommand::_Side(const RecordingFile& file, const std::string& path, const Exchange& exchange,
                        const StreamEntry& entry, uint64_t& matches) {
  std::string reason;
  VelOmyStreamHandler* stream = file.OpenStream(entry.name, &reason);
  if (!stream) {
    Console::Fail(path + ": the stream \"" + entry.name + "\" cannot be read: " + reason);
    return false;
  }
  RecordReader reader(stream);
  // The reference from OpenStream is given up here although the reader goes on reading, so this
  // order counts on RecordReader holding a reference of its own.
  stream->Release();
  SessionHeaderWatch header(_showSecrets);
  RecordItem item;
  while (reader.Next(item) == RecordReader::Step::Item) {
    header.Feed(item);  // masks a secret in place
    // This filter stands after Feed so that the watch sees the items in full sequence, including
    // the kinds that are not searched.
    if (item.kind != ItemKind::String && item.kind != ItemKind::Binary) continue;
    size_t begin = 0, end = 0;
    if (!_matcher.Find(item.bytes, &begin, &end)) continue;
    // Counts items, not occurrences: an item that holds the text three times adds one, since Find
    // reports just the first match.
    ++matches;
    // One match settles -l, so the rest of the stream is not read. This test comes before that of
    // _count, and _One keeps the same order, so -l wins when both are given.
    if (_listOnly) return true;
    if (!_count) _Line(path, exchange, entry, reader.Items(), item, begin, end);
  }
  return true;
}

int GrepCommand::_One(const std::string& path) {
  RecordingFile file;
  if (FAILED(file.Open(path))) {
    // The status is 2 whatever FileFailure returns, so that a recording that does not open is not
    // taken for one without a match.
    FileFailure(path, file.Reason(), _json);
    return 2;
  }
  ExchangeStream exchanges(file);
  Exchange exchange;
  StreamEntry other;
  uint64_t matches = 0;
  bool errors = false;
  for (;;) {
    const ExchangeStream::Step step = exchanges.Next(exchange, other);
    if (step == ExchangeStream::Step::End) break;
    // A failed listing ends the loop but not the method: what matched until then is still reported
    // below, and the status becomes 2.
    if (step == ExchangeStream::Step::Failed) {
      Console::Fail(path + ": " + exchanges.Reason());
      errors = true;
      break;
    }
    if (step != ExchangeStream::Step::Exchange) continue;
    if (!_processor.empty() && exchange.processorClass != _processor) continue;
    // A side is opened only when the exchange has it and the options ask for it. A side that does
    // not open is remembered in `errors`, and the search goes on with the other side and the later
    // exchanges.
    if (exchange.query && !_answerOnly && !_Side(file, path, exchange, *exchange.query, matches)) errors = true;
    // Tested between the sides too, so that -l does not open the answer once the query has
    // matched.
    if (_listOnly && matches) break;
    if (exchange.answer && !_queryOnly && !_Side(file, path, exchange, *exchange.answer, matches)) errors = true;
    if (_listOnly && matches) break;
  }
  // -l prints nothing for a recording without a match, while -c prints its count even when it is
  // 0.
  if (_listOnly && matches) {
    const nlohmann::ordered_json line = {{"format", 1}, {"recording", JsonSafeText(path)}};
    Console::Out(_json ? line.dump(-1, ' ', true) + "\n" : EscapeText(path) + "\n");
  } else if (_count) {
    const nlohmann::ordered_json line = {{"format", 1}, {"recording", JsonSafeText(path)}, {"count", matches}};
    Console::Out(_json ? line.dump(-1, ' ', true) + "\n" : EscapeText(path) + ":" + std::to_string(matches) + "\n");
  }
  // An error outranks a match: a recording with three matches and one unreadable stream gives 2.
  if (errors) return 2;
  return matches ? 0 : 1;
}

int GrepCommand::Run() {
  std::string reason;
  // The pattern is compiled once, before the recordings are gathered, so a bad expression ends the
  // run with 2 before a recording is opened.
  if (!_matcher.Compile(_pattern, _extended, _ignoreCase, &reason))
    return Console::Fail("the pattern does not compile: " + reason, 2);
  std::vector<std::string> files;
  const bool gathered = _recordings.Gather(files);
  bool matched = false, failed = !gathered;
  _recordings.RunEach(
      files, _json, [this](const std::string& path, std::string&) { return _One(path); },
      [&](size_t, int status, const std::string&) {
        // The result does not depend on the order of the files: statuses 1, 0, 1 end in 0, and 0,
        // 2, 1 end in 2. Recordings that could not all be gathered count as a failure from the
        // start.
        if (status == 0) matched = true;
        if (status != 0 && status != 1) failed = true;
      },
      false, 2);
  if (failed) return 2;
  return matched ? 0 : 1;
}

}  // namespace

std::unique_ptr<Command> MakeGrepCommand() { return std::make_unique<GrepCommand>(); }
