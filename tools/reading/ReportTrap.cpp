// The report sink of the reading layer.
#include "ReportTrap.h"

#include <cstdio>

ReportTrap::ReportTrap() { _previous = VelSetReportSink(this); }

ReportTrap::~ReportTrap() { VelSetReportSink(_previous); }

void ReportTrap::OnAssertion(const char* file, int line, const char* message) {
  ++_count;
  if (message && *message) {
    _last = message;
    _lastMessage = message;
    _lastMessageCount = _count;
  } else {
    // A bare assertion report: where it was made is all there is to tell.
    _last = std::string("assertion failed at ") + (file ? file : "?") + ":" + std::to_string(line);
  }
}

void ReportTrap::OnFatal(const char* text, const char* file, int line) {
  if (_previous) {
    _previous->OnFatal(text, file, line);
    return;
  }
  std::fprintf(stderr, "brannock: fatal: %s\n", text ? text : "");
}

std::string ReportTrap::ReasonSince(size_t mark) const { return _count > mark ? _last : std::string(); }

std::string ReportTrap::MessageSince(size_t mark) const {
  return _lastMessageCount > mark ? _lastMessage : ReasonSince(mark);
}
