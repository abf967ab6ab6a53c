// Catches the assertion reports of the library and the platform while it
// lives, so that a failure can be told in one line with its own reason
// (the report made by the failing step, never one left from an earlier
// step) instead of one line per report. Traps nest: the innermost one
// catches, and the previous sink is back when it goes.
#ifndef ReportTrap_h
#define ReportTrap_h

#include <cstddef>
#include <string>

#include "VelReport.h"

class ReportTrap : public VelReportSink {
 public:
  ReportTrap();
  ~ReportTrap() override;
  ReportTrap(const ReportTrap&) = delete;
  ReportTrap& operator=(const ReportTrap&) = delete;

  void OnAssertion(const char* file, int line, const char* message) override;
  void OnFatal(const char* text, const char* file, int line) override;

  // A mark to take before a step; the reports since it tell its reason.
  size_t Mark() const { return _count; }
  bool ReportedSince(size_t mark) const { return _count > mark; }
  // The message of the last report made after `mark` ("" when none, or
  // when it had no message; then its source and line).
  std::string ReasonSince(size_t mark) const;
  // The message of the last report after `mark` that carried one (a bare
  // report that follows it only says where it was made); else ReasonSince.
  std::string MessageSince(size_t mark) const;

 private:
  VelReportSink* _previous = nullptr;
  size_t _count = 0;
  std::string _last;
  std::string _lastMessage;
  size_t _lastMessageCount = 0;  // _count when _lastMessage was made
};

#endif
