// The server's report lines kept to a rate: the first report of a kind in
// a minute is written, the repeats are one count line when the minute is
// over, and other kinds are not held back by a busy one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "VelComSidlReportLines.h"

namespace {

// Report lines written into memory under a clock the test moves.
class Lines {
 public:
  Lines() {
    // The stream updates _buffer and _size only on fflush or fclose, and may move the buffer as it
    // grows, so neither is read before a flush.
    _file = open_memstream(&_buffer, &_size);
    // The clock reads _now through this at each call, so a Lines object must stay where it was
    // built.
    _reports = std::make_unique<VelComSidlReportLines>("server", _file, [this] { return _now; });
  }
  ~Lines() {
    // Destroying the reports can still write a count line, so it comes before fclose; the buffer
    // is freed last because fclose may still touch it.
    _reports.reset();
    std::fclose(_file);
    std::free(_buffer);
  }
  // Sets the time counted from the clock's epoch rather than advancing it: At(59) then At(60)
  // moves one second.
  void At(int seconds) { _now = VelComSidlReportLines::Time() + std::chrono::seconds(seconds); }
  VelComSidlReportLines& Reports() { return *_reports; }
  std::string Text() {
    std::fflush(_file);
    return std::string(_buffer, _size);
  }

 private:
  char* _buffer = nullptr;
  size_t _size = 0;
  FILE* _file = nullptr;
  VelComSidlReportLines::Time _now{};
  std::unique_ptr<VelComSidlReportLines> _reports;
};

struct Report {
  int second;
  const char* file;
  int line;
  const char* message;
};

struct RateCase {
  const char* name;
  std::vector<Report> reports;
  const char* written;  // after a Flush at the end
};

class ReportLinesRate : public testing::TestWithParam<RateCase> {};

TEST_P(ReportLinesRate, WritesTheFirstOfAMinuteAndCountsTheRest) {
  const RateCase& c = GetParam();
  Lines lines;
  for (const Report& r : c.reports) {
    lines.At(r.second);
    lines.Reports().OnAssertion(r.file, r.line, r.message);
  }
  // Writes the counts still pending, without moving the clock to the end of their minute.
  lines.Reports().Flush();
  EXPECT_EQ(lines.Text(), c.written) << c.name;
}

// A kind is the file and line, not the message: "other key" at second 59 still counts under a:1.
// In the third case second 10 is counted, second 60 writes that count before y, and Flush writes
// the count for second 61.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportLinesRate,
    testing::Values(
        RateCase{"one report", {{0, "a", 1, "bad header"}}, "a:1: bad header\n"},
        RateCase{"repeats within a minute",
                 {{0, "a", 1, "bad header"}, {1, "a", 1, "bad header"}, {59, "a", 1, "other key"}},
                 "a:1: bad header\nserver: 2 more like \"a:1\" within a minute\n"},
        RateCase{"a new minute writes the count, then the report",
                 {{0, "a", 1, "x"}, {10, "a", 1, "x"}, {60, "a", 1, "y"}, {61, "a", 1, "z"}},
                 "a:1: x\nserver: 1 more like \"a:1\" within a minute\na:1: y\n"
                 "server: 1 more like \"a:1\" within a minute\n"},
        RateCase{"another kind is written at once",
                 {{0, "a", 1, "x"}, {1, "a", 1, "x"}, {2, "a", 2, "y"}, {3, "b", 1, "z"}},
                 "a:1: x\na:2: y\nb:1: z\nserver: 1 more like \"a:1\" within a minute\n"},
        RateCase{"a line break in a message stays inside its line",
                 {{0, "a", 1, "two\nlines\x1b[2J"}}, "a:1: two\\x0alines\\x1b[2J\n"}),
    [](const testing::TestParamInfo<RateCase>& info) { return std::to_string(info.index); });

TEST(ReportLines, TakesTheProcessReportsWhileInstalledAndCountsAtItsEnd) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&buffer, &size);
  {
    // The inner scope ends before fclose because the destructor writes the last count: of 100
    // reports one is written in full and 99 are counted.
    VelComSidlReportLines reports("server", file);
    reports.Install();
    for (int i = 0; i < 100; ++i) __OmyAssertionFailed("src", 7, "no key 99 in the keyring");
  }
  std::fclose(file);
  const std::string text(buffer, size);
  std::free(buffer);
  EXPECT_EQ(text, "src:7: no key 99 in the keyring\nserver: 99 more like \"src:7\" within a minute\n");
}

}  // namespace
