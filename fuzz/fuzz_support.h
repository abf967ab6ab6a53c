// Shared by the fuzz targets: a report sink that keeps the expected reports
// of refused input quiet (a fatal report is a finding), and the check that
// stops a run on a broken promise.
#ifndef fuzz_support_h
#define fuzz_support_h

#include <cstdio>
#include <cstdlib>

#include "VelReport.h"

class SilentReports : public VelReportSink {
 public:
  void OnAssertion(const char*, int, const char*) override {}
  void OnFatal(const char*, const char*, int) override { std::abort(); }
};

// Stops the run, naming `what`, when `condition` does not hold.
inline void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

#endif
