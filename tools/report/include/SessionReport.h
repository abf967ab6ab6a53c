// The session report: one self-contained HTML page about a recording,
// written in one stream from the reading layer. A head (the file, its
// exchanges, processor classes, time span and damage), the chart of the
// exchanges in order, the durations of the audit log when one is given,
// and the table of exchanges, each expanding to its query and answer
// items. The items of the first ItemsOf() exchanges are in the page; the
// others are listed with what the chart knows of them and the command
// that shows them, so that a page of 100,000 exchanges stays usable.
// This is the report's front header: the only one the tool includes.
#ifndef SessionReport_h
#define SessionReport_h

#include <cstdint>
#include <string>

struct ReportOptions {
  std::string path;    // the recording
  std::string output;  // the page ("-": standard output)
  bool force = false;  // an output that exists is replaced
  bool json = false;   // the summary as one JSON object
  std::string audit;   // the audit log of the session, or ""
  bool showSecrets = false;
  uint64_t itemsOf = 1000;  // exchanges whose items are written into the page
};

class SessionReport {
 public:
  // Writes the page. 0 when it is written and the recording is whole, 1
  // when it is written and shows damage, or when it cannot be written (an
  // error line tells why), 2 for options that cannot work.
  static int Write(const ReportOptions& options);

  static constexpr int kMaxItemsShown = 500;  // of one record
};

#endif
