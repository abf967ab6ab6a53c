// The report lines of a server process, kept to a rate: a client that sends
// one bad query after another must not grow the server's log as fast as it
// sends. Of each kind of report (where it was made), the first one of a
// minute is written as it comes; the repeats within that minute are
// counted, and the count is written as one line once the minute is over
// (at the next report, or at Flush):
//
//   Tessaline\VelScrambling.m\src\VelPLMScramblingQueryStream:30: no key 99 in the keyring
//   brannock-server: 41 more like "Tessaline\VelScrambling.m\...:30" within a minute
//
// Control bytes of a message are written as \xNN, so one report stays one
// line. As a report sink it takes every assertion report of the process
// while installed; fatal reports are always written. Safe to call from
// several threads.
#ifndef VelComSidlReportLines_h
#define VelComSidlReportLines_h

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "VelComSidlRecord.h"
#include "VelReport.h"

class VEL_COMM_API VelComSidlReportLines : public VelReportSink {
 public:
  // A point of the steady clock.
  typedef std::chrono::steady_clock::time_point Time;
  // What gives the current time.
  typedef std::function<Time()> Clock;

  // Writes to `out` (standard error by default); `program` names the count
  // lines; `clock` the steady clock unless given (tests give their own).
  explicit VelComSidlReportLines(std::string program, FILE* out = stderr, Clock clock = nullptr);
  // Writes the counts still open.
  ~VelComSidlReportLines() override;
  VelComSidlReportLines(const VelComSidlReportLines&) = delete;
  VelComSidlReportLines& operator=(const VelComSidlReportLines&) = delete;

  // Makes this the process's report sink until it goes (or Uninstall).
  void Install();
  // Gives the report sink back to the one installed before.
  void Uninstall();

  void OnAssertion(const char* file, int line, const char* message) override;
  void OnFatal(const char* text, const char* file, int line) override;

  // Writes `text` as one line unless a line of `kind` was written less than
  // a minute ago; then counts it.
  void Write(const std::string& kind, const std::string& text);
  // Writes the count of every kind that has repeats, minute over or not.
  void Flush();

  // The length of the window within which repeats are counted.
  static constexpr std::chrono::seconds kWindow{60};

 private:
  struct Window {
    Time start;
    long repeats = 0;
  };
  void _CloseOver(Time now);  // under _mutex
  void _WriteCount(const std::string& kind, long repeats);

  std::string _program;
  FILE* _out;
  Clock _clock;
  std::mutex _mutex;
  std::map<std::string, Window> _windows;
  bool _installed = false;
  VelReportSink* _previous = nullptr;
};

#endif
