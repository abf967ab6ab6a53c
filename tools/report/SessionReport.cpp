// Writing the session report.
#include "SessionReport.h"


#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <fstream>
#include <optional>
#include <random>
#include <tuple>

#include "AuditLog.h"
#include "Console.h"
#include "DurationChart.h"
#include "TimelineChart.h"
#include "ExchangeChart.h"
#include "ExchangeStream.h"
#include "ExchangeSide.h"
#include "HtmlText.h"
#include "ItemHtml.h"
#include "ItemText.h"
#include "OutputFile.h"
#include "Progress.h"
#include "RecordingFile.h"
#include "ReportStyle.h"
#include "SessionScan.h"
#include "TextEscape.h"

#ifndef BRANNOCK_VERSION
// Used when the build defines no version. It has to be a string literal, because it is joined to
// its neighbours by literal concatenation.
#define BRANNOCK_VERSION "0.1"
#endif

namespace {

// A fresh value for the page's script: only the page's own script runs,
// never one that a value from the file might smuggle in.
std::string Nonce() {
  // Eight draws give four hex digits each, 32 in all. The digits come from the low 16 bits, lowest
  // first: a draw ending in abcd adds "dcba".
  std::random_device random;
  std::string nonce;
  static const char hex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    const unsigned v = random();
    for (int k = 0; k < 4; ++k) nonce += hex[(v >> (4 * k)) & 0xF];
  }
  return nonce;
}

// Zero takes the plural: 0 gives "0 streams", 1 gives "1 stream".
std::string Plural(uint64_t n, const char* one, const char* many) {
  return GroupedNumber(n) + " " + (n == 1 ? one : many);
}

// The preview holds raw bytes of the recording, so both branches escape: a binary first becomes
// printable text, a string goes through HtmlText.
std::string Preview(const SideFacts& side) {
  return side.previewIsBinary ? HtmlEscape(PrintableBytes(side.preview)) : HtmlText(side.preview);
}

// What the reader calls the way a record ended.
std::string Problem(const SideFacts& side) {
  // Tested before the ending, since a stream that did not open has no record whose end could be
  // described. The text returned here is not escaped; _Side does that when it puts it in the page.
  if (!side.opened) return "damaged: " + side.reason;
  switch (side.ending) {
    case RecordEnding::Sound: return "";
    case RecordEnding::NoEndTag: return "cut: " + side.reason;
    case RecordEnding::BytesAfterEnd: return "bytes after the end tag: " + side.reason;
    // Also takes in a record whose ending was never settled, so that nothing but a sound one comes
    // back without a problem.
    default: return "damaged: " + side.reason;
  }
}

// The audit log read line by line: its durations and its times.
bool ReadAudit(const std::string& path, AuditLog& audit, TimeSpan& times, std::string* reason) {
  std::ifstream in(path == "-" ? "/dev/stdin" : path, std::ios::binary);
  if (!in) {
    *reason = "cannot be read";
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    // Logs with CRLF line ends leave a carriage return after getline. It is removed before the
    // test for emptiness, so a blank line of such a log is skipped too and never reaches the
    // audit's line count.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    // The same line is used twice: Feed takes it for the summaries of durations, the loop below
    // picks out its Time values for the time span in the head.
    audit.Feed(line);
    for (const auto& [name, value] : AuditLog::Pairs(line))
      if (name == "Time") times.AddAuditTime(value);
  }
  // getline stops in the same way at the end of the file and on a failed read; only bad() tells
  // them apart. Without this test a log read halfway would pass as complete.
  if (in.bad()) {
    *reason = "a read failed";
    return false;
  }
  return true;
}

// The page, written piece by piece.
// The rows of the table are made first, as the exchanges are read (each
// record once), and kept in a temporary file until the head, which tells
// what they hold, is written.
class Page {
 public:
  // Apart from the nonce the page holds references only, so the options, output, scan, timeline
  // and file must outlive it. Row fills the scan and the timeline, Head and Table read them: every
  // Row call has to come before Head.
  Page(const ReportOptions& options, OutputFile& out, SessionScan& scan, TimelineChart& timeline,
       const RecordingFile& file)
      : _options(options), _out(out), _scan(scan), _timeline(timeline), _file(file), _nonce(Nonce()) {}

  // The row of the exchange at `position` (from 1): its records read, what
  // they tell taken into the scan.
  std::string Row(size_t position, const Exchange& exchange);
  void Head(size_t others);
  void Durations(const AuditLog& audit);
  // The table, its rows read back from `rows`; false when they cannot be.
  bool Table(std::FILE* rows);
  void End();

 private:
  // Fills `facts` in every case. The HTML is complete only when `embed` is set or the entry is
  // absent; otherwise an empty string comes back.
  std::string _Side(const char* title, const std::optional<StreamEntry>& entry, SideFacts* facts, bool embed);
  std::string _Size(const SideFacts& side, bool present);

  const ReportOptions& _options;
  OutputFile& _out;
  SessionScan& _scan;
  TimelineChart& _timeline;
  const RecordingFile& _file;
  // Made once for each page, because the policy that Head writes and the script tag that End
  // writes must carry the same value; if they differ, the browser does not run the script.
  std::string _nonce;
};

// Writes the start of the document up to the charts, all from totals, so it gives true numbers
// only after the last exchange has gone through Row.
void Page::Head(size_t others) {
  const std::string file = HtmlText(_options.path);
  // The policy forbids every load except inline styles, data images and the script with the nonce.
  // Table uses a style attribute, which needs the 'unsafe-inline' for styles just as the style
  // element does.
  _out.Write("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
             "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
             "script-src 'nonce-" + _nonce + "'; img-src data:\">"
             "<meta name=\"generator\" content=\"brannock " BRANNOCK_VERSION "\">"
             "<title>Session report: " + file + "</title><style>");
  _out.Write(kReportCss);
  // Makes the classes c0 to c7 from the chart's own palette, so the chips in the lists and the
  // rows match the bars.
  for (uint32_t i = 0; i < ExchangeChart::kColours; ++i)
    _out.Write(".c" + std::to_string(i) + "{background:" + ExchangeChart::Colour(i) + "}");
  _out.Write("</style></head><body><main>\n<header>\n<h1>Session report</h1>\n<p class=\"file mono\">" + file +
             "</p>\n<dl class=\"facts\">");
  const size_t exchanges = _scan.Exchanges();
  _out.Write("<div><dt>Exchanges</dt><dd id=\"exchange-count\">" + GroupedNumber(exchanges) + "</dd></div>");
  _out.Write("<div><dt>Processor classes</dt><dd id=\"class-count\">" + GroupedNumber(_scan.Classes().size()) +
             "</dd></div>");
  TimeSpan& times = _scan.Times();
  if (times.Empty()) {
    _out.Write("<div><dt>Time span</dt><dd id=\"time-span\"><small>not recorded (no log-info stream");
    _out.Write(_options.audit.empty() ? ", no audit log given" : ", no time in the audit log");
    _out.Write(")</small></dd></div>");
  } else {
    std::string last = times.Last();
    // When both times fall on the same day, the date is not repeated: the first ten characters are
    // compared and eleven dropped, so "2024-03-05 10:20:30" becomes "10:20:30". This relies on
    // times that start with a date of ten characters and a separator.
    if (last.compare(0, 10, times.First(), 0, 10) == 0) last = last.substr(11);
    _out.Write("<div><dt>Time span</dt><dd id=\"time-span\">" + HtmlEscape(times.First()) + " \u2192 " +
               HtmlEscape(last) + " <small>(" + HtmlEscape(times.Length()) + ")</small></dd></div>");
  }
  _out.Write("<div><dt>Recorded</dt><dd>" + HtmlEscape(ByteCount(_scan.Bytes())) + "</dd></div>");
  // DamagedCount counts streams, not exchanges: an exchange whose query and answer are both
  // damaged adds two here but has one row in the table.
  if (_scan.DamagedCount())
    _out.Write("<div class=\"bad\"><dt>State</dt><dd id=\"state\">" +
               Plural(_scan.DamagedCount(), "damaged stream", "damaged streams") + "</dd></div>");
  else
    _out.Write("<div class=\"good\"><dt>State</dt><dd id=\"state\">every record whole</dd></div>");
  _out.Write("</dl>\n<ul class=\"classes\" id=\"classes\">");
  for (size_t i = 0; i < _scan.Classes().size(); ++i) {
    const ProcessorClass& c = _scan.Classes()[i];
    _out.Write("<li class=\"pclass\"><i class=\"chip c" + std::to_string(i % ExchangeChart::kColours) + "\"></i>" +
               HtmlText(c.name) +
               "<span class=\"count\">" + GroupedNumber(c.exchanges) + "</span></li>");
  }
  _out.Write("</ul>\n");
  if (others)
    _out.Write("<p class=\"note\">" + Plural(others, "stream has", "streams have") +
               " a name that is neither a message stream name nor a log-info stream name: <code>brannock ls " +
               file + "</code> lists them.</p>\n");
  _out.Write("</header>\n");

  if (_scan.DamagedCount()) {
    _out.Write("<section id=\"damage\"><h2>Damaged streams</h2><ul class=\"damage-list\">");
    for (const DamagedStream& d : _scan.Damaged())
      _out.Write("<li><a href=\"#x" + std::to_string(d.exchange) + "\"><code>" + HtmlText(d.name) + "</code></a> " +
                 HtmlText(d.reason) + "</li>");
    // The scan's list can be shorter than its count. With 250 damaged streams and 200 of them in
    // the list, the last entry says "and 50 more".
    if (_scan.DamagedCount() > _scan.Damaged().size())
      _out.Write("<li>and " + GroupedNumber(_scan.DamagedCount() - _scan.Damaged().size()) +
                 " more: <code>brannock verify " + file + "</code> lists every one</li>");
    _out.Write("</ul></section>\n");
  }

  // Worked out by the same function that sets the width of a run, so 1 means the chart is not
  // condensed and the sentence below can say so.
  const size_t per = ExchangeChart::ExchangesPerBar(exchanges);
  _out.Write("<section id=\"chart\"><h2>Exchanges in order</h2><p class=\"sub\">Query size above the axis, answer "
             "size below, coloured by processor class; ");
  _out.Write(per == 1 ? std::string("one bar per exchange")
                      : "each bar stands for " + GroupedNumber(per) + " consecutive exchanges (their largest sizes, in the shares of their classes)");
  _out.Write(". A bar leads to its row.</p>");
  _out.Write(ExchangeChart::Svg(_scan));
  _out.Write("<div class=\"legend\">");
  // The legend stops at 24 classes; the list at the top of the page has every class with its
  // count.
  for (size_t i = 0; i < _scan.Classes().size() && i < 24; ++i)
    _out.Write("<span><i class=\"chip c" + std::to_string(i % ExchangeChart::kColours) + "\"></i>" +
               HtmlText(_scan.Classes()[i].name) + "</span>");
  if (_scan.DamagedCount()) _out.Write("<span><i class=\"chip dmg\"></i>damaged</span>");
  _out.Write("</div></section>\n");

  // Without a single timed exchange the whole section is left out, rather than showing an empty
  // chart.
  const size_t timed = _timeline.Timed();
  if (timed) {
    _out.Write("<section id=\"timeline\"><h2>Exchanges in time</h2><p class=\"sub\">When each exchange ran and "
               "how long it took, from the timing the recording keeps (" +
               (timed == exchanges ? "every exchange" : GroupedNumber(timed) + " of " + GroupedNumber(exchanges) +
                                                           " exchanges") +
               "), one lane per processor class.</p>");
    _out.Write(_timeline.Svg(_scan));
    _out.Write("</section>\n");
  }
}

// Write calls this only when an audit log was given. A log without any duration still gets its
// section, with a note in place of the chart, so the reader sees that it was read.
void Page::Durations(const AuditLog& audit) {
  const auto summaries = audit.Summaries();
  _out.Write("<section id=\"durations\"><h2>Time per operation</h2><p class=\"sub\">From the audit log <code>" +
             HtmlText(_options.audit) + "</code>: " + Plural(audit.Lines(), "line", "lines") + ", " +
             GroupedNumber(audit.LinesWithoutDuration()) + " without a duration.");
  // Said only when the chart leaves something out: with 55 operations it shows 40 and the sentence
  // names both numbers.
  if (summaries.size() > DurationChart::kMaxRows)
    _out.Write(" The " + std::to_string(DurationChart::kMaxRows) + " operations with the longest maxima of " +
               GroupedNumber(summaries.size()) + ".");
  _out.Write("</p>");
  if (summaries.empty())
    _out.Write("<p class=\"note\">No line of the audit log gives a duration.</p>");
  else
    _out.Write(DurationChart::Svg(summaries));
  _out.Write("</section>\n");
}

// Returns one span in both cases, because the row is a grid that places its cells by position.
// "none" means the stream does not exist, which differs from a record of 0 bytes.
std::string Page::_Size(const SideFacts& side, bool present) {
  if (!present) return "<span class=\"missing\">none</span>";
  return "<span>" + HtmlEscape(ByteCount(side.bytes)) + "<small> \u00b7 " +
         GroupedNumber(uint64_t(side.items)) + "</small></span>";
}

std::string Page::_Side(const char* title, const std::optional<StreamEntry>& entry, SideFacts* facts, bool embed) {
  // An absent stream leaves default facts, whose Sound() is false although nothing is damaged.
  // Callers therefore have to test for presence before they ask whether a side is sound.
  if (!entry) {
    *facts = SideFacts();
    return std::string("<div class=\"side\"><h3>") + title + "</h3><p class=\"missing\">not recorded</p></div>";
  }
  std::string rows;
  int shown = 0;
  // Without embedding no visitor is passed and no item HTML is built, but the record is still read
  // for its size, ending and preview.
  ExchangeSide::Visitor visit = nullptr;
  if (embed)
    visit = [&rows, &shown](const RecordItem& item, bool header) {
      // Items past the limit are dropped, yet the reading goes on, so facts->items ends as the
      // true total and the record's ending is still found.
      if (shown >= SessionReport::kMaxItemsShown) return;
      rows += ItemHtml::Row(++shown, item, header);
    };
  *facts = ExchangeSide::Read(_file, *entry, _options.showSecrets, visit);
  if (!embed) return std::string();
  std::string html = std::string("<div class=\"side\"><h3>") + title + " <code>" + HtmlText(entry->name) +
                     "</code> \u00b7 " + HtmlEscape(ByteCount(facts->bytes)) + " \u00b7 " +
                     Plural(uint64_t(facts->items), "item", "items") + "</h3>";
  if (!rows.empty()) html += "<table class=\"items\"><tbody>" + rows + "</tbody></table>";
  // The difference is what the visitor dropped: a record with 30 items more than the limit says
  // "30 more items" and names the command that prints them.
  if (facts->items > shown)
    html += "<p class=\"cut\">\u2026 " + GroupedNumber(uint64_t(facts->items - shown)) +
            " more items: <code>brannock dump " + HtmlText(_options.path) + " " + HtmlText(entry->name) +
            "</code> shows them all</p>";
  // Comes after the items, so the reader sees what could be read and then why the record stopped
  // there.
  const std::string problem = Problem(*facts);
  if (!problem.empty()) html += "<p class=\"problem\">" + HtmlText(problem) + "</p>";
  return html + "</div>";
}

std::string Page::Row(size_t position, const Exchange& exchange) {
  // Positions count from 1: with itemsOf at 100, exchange 100 still carries its items and 101 does
  // not. With 0 no exchange does.
  const bool embed = position <= _options.itemsOf;
  SideFacts query, answer;
  const std::string queryHtml = _Side("Query", exchange.query, &query, embed);
  const std::string answerHtml = _Side("Answer", exchange.answer, &answer, embed);
  SideFacts stack;
  std::string stackHtml;
  // Unlike a query or an answer, an absent call stack gets no "not recorded" block; it simply does
  // not appear.
  if (exchange.callStack) stackHtml = _Side("Call stack", exchange.callStack, &stack, embed);

  std::string notes;
  bool bad = false;
  // The tuple type is spelled out so that the facts are held by reference; a deduced type would
  // copy them, previews included.
  for (const auto& [side, present, what] : {std::tuple<const SideFacts&, bool, const char*>{query, bool(exchange.query), "query"},
                                            {answer, bool(exchange.answer), "answer"},
                                            {stack, bool(exchange.callStack), "call stack"}}) {
    // Presence goes first: a query that was never recorded gets the plain "no query" note further
    // down and does not turn the row red.
    if (!present || side.Sound()) continue;
    bad = true;
    notes += "<em class=\"bad\" title=\"" + HtmlText(side.reason) + "\">" + what + " " +
             (side.ending == RecordEnding::NoEndTag        ? "cut"
              : side.ending == RecordEnding::BytesAfterEnd ? "with bytes after its end"
                                                           : "damaged") +
             "</em>";
  }
  if (query.crunched) notes += "<em class=\"crunch\">crunched</em>";
  if (query.scrambled) notes += "<em class=\"key\">scrambled</em>";
  if (!exchange.query) notes += "<em>no query</em>";
  if (!exchange.answer) notes += "<em>no answer</em>";
  if (exchange.callStack) notes += "<em>call stack</em>";

  ExchangeFacts facts;
  facts.hasQuery = bool(exchange.query);
  facts.hasAnswer = bool(exchange.answer);
  facts.queryBytes = query.bytes;
  facts.answerBytes = answer.bytes;
  // Covers the call stack as well, so a row can be marked damaged while its query and answer are
  // both sound.
  facts.damaged = bad;
  facts.crunched = query.crunched;
  facts.scrambled = query.scrambled;
  // The second member is a reference to the optional itself, so the entry's name is at hand for
  // the damage list without a copy.
  for (const auto& [side, entry] : {std::pair<const SideFacts&, const std::optional<StreamEntry>&>{query, exchange.query},
                                    {answer, exchange.answer},
                                    {stack, exchange.callStack}}) {
    if (!entry) continue;
    // Damaged records count with the size found for them; a stream that did not open adds 0. The
    // running total is also what Write passes to the progress display.
    _scan.AddBytes(side.bytes);
    if (!side.Sound()) _scan.Damage(entry->name, side.reason, position);
  }
  // Add gives back the id of the processor class. The timeline and the chip in the row both need
  // it, so it has to come before them.
  const uint32_t classId = _scan.Add(exchange.processorClass, facts);
  _timeline.Add(exchange, classId);

  // The chart's bars, the damage list and the script all find a row by this id, "x12" for the
  // twelfth exchange. A change of its form has to be made in all of them.
  const std::string id = "x" + std::to_string(position);
  // The same escaping as for the option values in Table. The browser undoes it in both places, and
  // the script's filter then compares equal strings.
  const std::string cls = HtmlText(exchange.processorClass);
  // Seven cells in the order of the table head; the style sheet addresses them by number. An
  // exchange without an index shows a dash, and one without a query takes its preview from the
  // answer.
  std::string cells = "<span>" + std::to_string(position) + "</span><span>" +
                      (exchange.hasIndex ? std::to_string(exchange.index) : std::string("\u2013")) +
                      "</span><span><i class=\"chip c" + std::to_string(classId % ExchangeChart::kColours) + "\"></i>" +
                      cls + "</span>" + _Size(query, bool(exchange.query)) + _Size(answer, bool(exchange.answer)) +
                      "<span>" + notes + "</span><span>" + Preview(exchange.query ? query : answer) + "</span>";
  // The class attribute is left open on purpose: `data` begins with the quote that closes it. That
  // lets the plain row below slip in one more class, giving class="x bad row" for a damaged
  // exchange.
  const std::string attributes = " id=\"" + id + "\" class=\"x" + (bad ? " bad" : "");
  const std::string data = "\" data-class=\"" + cls + "\"";
  // Only rows that carry items become a details element that can be opened. The others are plain
  // blocks, and for them the HTML of the sides is not used.
  if (embed)
    return "<details" + attributes + data + "><summary class=\"row\">" + cells + "</summary><div class=\"body\">" +
           queryHtml + answerHtml + stackHtml + "</div></details>\n";
  return "<div" + attributes + " row" + data + ">" + cells + "</div>\n";
}

// Needs the finished scan for the filter's list of classes, and `rows` with everything already
// flushed into it.
bool Page::Table(std::FILE* rows) {
  const size_t exchanges = _scan.Exchanges();
  const std::string file = HtmlText(_options.path);
  _out.Write("<section id=\"list\"><h2>Exchanges</h2>");
  // The controls start hidden and the script reveals them, so a reader without scripting is not
  // offered a filter that does nothing.
  _out.Write("<div id=\"controls\" hidden><label>Processor class <select id=\"class-filter\"><option value=\"\">"
             "all</option>");
  for (const ProcessorClass& c : _scan.Classes()) {
    const std::string name = HtmlText(c.name);
    _out.Write("<option value=\"" + name + "\">" + name + "</option>");
  }
  _out.Write("</select></label><label>Search <input id=\"search\" type=\"search\" placeholder=\"processor class, "
             "name or value\" autocomplete=\"off\"></label><span id=\"shown\"></span></div>");
  _out.Write("<noscript><p class=\"note\">Filter and search need scripting; everything else is here without "
             "it.</p></noscript>");
  // With itemsOf at 500 and 1200 exchanges, the note speaks of the first 500 and the other 700.
  // The test also keeps the unsigned subtraction from wrapping.
  if (exchanges > _options.itemsOf)
    _out.Write("<p class=\"note left-out\" id=\"left-out\">The items of the first " + GroupedNumber(_options.itemsOf) +
               " exchanges are in this page; the other " + GroupedNumber(exchanges - _options.itemsOf) +
               " are listed without them. <code>brannock dump " + file +
               " NAME</code> shows the items of any record (<code>brannock ls " + file +
               "</code> lists the names).</p>");
  else
    _out.Write("<p class=\"sub\">Click an exchange to see its query and answer items.</p>");
  _out.Write("<p class=\"sub\"><em class=\"badge\">crunched</em> the query was kept condensed; "
             "<em class=\"badge\">scrambled</em> its session header carries a scrambling key (masked here"
             "); a damaged record is marked in red, its reason in the items.</p>");
  _out.Write("<div class=\"table\" id=\"exchanges\"><div class=\"row head\"><span>#</span><span>Index</span>"
             "<span>Processor class</span><span>Query \u00b7 items</span><span>Answer \u00b7 items</span><span>Notes</span>"
             "<span>Preview</span></div>\n");
  // The file stands at its end after the rows were written, so it must go back to the start. C
  // also requires a repositioning like this between writing to a stream and reading from it.
  std::rewind(rows);
  std::vector<char> buffer(64 * 1024);
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), rows)) > 0) _out.Write(std::string_view(buffer.data(), n));
  // fread returns 0 at the end and on an error alike, so the error flag decides. By then part of
  // the table has been written, and the caller has to give up on the whole page.
  if (std::ferror(rows)) return false;
  if (exchanges == 0) _out.Write("<p class=\"note\" style=\"padding:8px 12px\">No exchange is recorded.</p>");
  _out.Write("</div></section>\n");
  return true;
}

void Page::End() {
  // Starts empty so that it is a valid string even if the local time cannot be worked out.
  char when[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
  _out.Write("<footer>Written by brannock " BRANNOCK_VERSION " on " + std::string(when) + ". Sizes in the table: "
             "bytes \u00b7 items. ");
  _out.Write(_options.showSecrets ? "Secrets of session headers are shown in clear."
                                  : "Secrets of session headers are masked (scrKey=****).");
  _out.Write("</footer></main><script nonce=\"" + _nonce + "\">");
  // The script goes in unescaped, as HTML requires inside a script element, so its text must never
  // contain a closing script tag.
  _out.Write(kReportScript);
  _out.Write("</script></body></html>\n");
}

}  // namespace

// Goes through the recording twice: once over the list of streams for the totals that must be
// known beforehand, then over the records themselves. The rows from the second pass wait in a
// temporary file, because the head stands before them in the page but depends on all of them.
int SessionReport::Write(const ReportOptions& options) {
  // Standard input can be read only once, so it can serve one of the two. This is settled before
  // anything is opened.
  if (options.path == "-" && options.audit == "-")
    return Console::Fail("standard input cannot be both the recording and the audit log", 2);
  AuditLog audit;
  TimeSpan auditTimes;
  // The audit log is read and the recording opened before the output, so an input that cannot be
  // read ends the run before any output is opened.
  if (!options.audit.empty()) {
    std::string reason;
    if (!ReadAudit(options.audit, audit, auditTimes, &reason)) return Console::Fail(options.audit + ": " + reason);
  }
  RecordingFile file;
  if (FAILED(file.Open(options.path))) return Console::Fail(options.path + ": " + file.Reason());
  OutputFile out;
  if (!out.Open(options.output, options.force, {options.path, options.audit}))
    return Console::Fail(out.Reason(), out.Status());
  // The list of streams first: how many exchanges (the chart's bars are cut
  // by it), the log-info streams' times, the streams of other names.
  size_t exchanges = 0, others = 0;
  TimeSpan listed;
  TimelineChart timeline;
  {
    ExchangeStream list(file);
    Exchange exchange;
    StreamEntry entry;
    // A failure ends the run at once. Going on would build the page from a list that is only
    // partly read, with wrong totals.
    for (ExchangeStream::Step step; (step = list.Next(exchange, entry)) != ExchangeStream::Step::End;) {
      if (step == ExchangeStream::Step::Failed) return Console::Fail(options.path + ": " + list.Reason());
      if (step == ExchangeStream::Step::Exchange) {
        ++exchanges;
        // The timeline learns the time range of all exchanges in this pass; Page::Row adds the
        // exchanges themselves in the second.
        timeline.Span(exchange);
        // Both ends of the exchange go in, so the time span reaches to the end of the last one: a
        // start of 5000000 with a duration of 250000 adds 5000000 and 5250000. Having only one of
        // the two values adds nothing.
        if (exchange.startMicroseconds && exchange.durationMicroseconds) {
          listed.AddMicroseconds(*exchange.startMicroseconds);
          listed.AddMicroseconds(*exchange.startMicroseconds + *exchange.durationMicroseconds);
        }
      } else if (entry.kind == StreamKind::LogInfo) listed.AddLogInfoName(entry.name);
      else ++others;
    }
  }
  // The scan needs the number of exchanges from the start, because that decides how many of them
  // share a bar. This is why the list is walked before any record is read.
  SessionScan scan(exchanges);
  scan.Times().Add(listed);
  scan.Times().Add(auditTimes);
  Page page(options, out, scan, timeline, file);
  // Then every record once, the rows kept aside until the head is written.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> rows(std::tmpfile(), &std::fclose);
  // Nothing has been written to the page yet. On success the file closes itself when `rows` goes
  // out of scope, on every return below, and a file from tmpfile is deleted when it is closed.
  if (!rows) return Console::Fail(std::string("no temporary file for the rows of the page: ") + std::strerror(errno));
  {
    Progress progress("report");
    ExchangeStream stream(file);
    Exchange exchange;
    StreamEntry entry;
    size_t position = 0;
    for (ExchangeStream::Step step; (step = stream.Next(exchange, entry)) != ExchangeStream::Step::End;) {
      if (step == ExchangeStream::Step::Failed) return Console::Fail(options.path + ": " + stream.Reason());
      // The streams that are not exchanges were counted or used for their times in the first pass,
      // so they are passed over here without taking a position.
      if (step != ExchangeStream::Step::Exchange) continue;
      const std::string row = page.Row(++position, exchange);
      // A short write, as on a full disk, would silently lose rows; the page stops here instead.
      if (std::fwrite(row.data(), 1, row.size(), rows.get()) != row.size())
        return Console::Fail(std::string("cannot keep the rows of the page: ") + std::strerror(errno));
      progress.Step(position, scan.Bytes());
    }
  }
  // From here the order of the calls is the order of the document: head, durations, table, end.
  page.Head(others);
  if (!options.audit.empty()) page.Durations(audit);
  // fwrite may only have filled a buffer, so a failed write can surface as late as this flush. It
  // has to succeed before Table reads the file back.
  if (std::fflush(rows.get()) != 0 || !page.Table(rows.get()))
    return Console::Fail(std::string("cannot read the rows of the page back: ") + std::strerror(errno));
  page.End();
  // Called only once the whole page is written; each earlier return leaves without it.
  if (!out.Finish()) return Console::Fail(out.Reason(), out.Status());

  auto Count = [](size_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); };
  // Both forms give the same counts from the scan; the text form leaves out the damaged streams,
  // which the message below reports.
  if (options.json)
    Console::OutJson(Console::Result({{"file", JsonSafeText(options.path)},
                                      {"output", JsonSafeText(options.output)},
                                      {"exchanges", scan.Exchanges()},
                                      {"processor_classes", scan.Classes().size()},
                                      {"damaged_streams", scan.DamagedCount()}}));
  else
    Console::Out(EscapeText(out.Name()) + ": " + Count(scan.Exchanges(), "exchange", "exchanges") + ", " +
                 Count(scan.Classes().size(), "processor class", "processor classes") + "\n");
  // Comes after the page is finished, so a damaged recording still gets its full report, while the
  // caller learns of the damage from the result.
  if (scan.DamagedCount())
    return Console::Fail(options.path + ": " + std::to_string(scan.DamagedCount()) +
                         (scan.DamagedCount() == 1 ? " stream is" : " streams are") + " damaged (shown in the report)");
  return 0;
}
