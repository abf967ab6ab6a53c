// The report sink and the two reports.
#include "VelReport.h"
#include "VelRuntimeReport.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "VelVar.h"

namespace {

// Writes one line per assertion to standard error; aborts on a fatal report.
class DefaultSink : public VelReportSink {
 public:
  void OnAssertion(const char* file, int line, const char* message) override {
    std::fprintf(stderr, "%s:%d: %s\n", file ? file : "?", line, message ? message : "");
  }
  // Only writes the line; the abort comes from VelFatalError, whichever sink is set.
  void OnFatal(const char* text, const char* file, int line) override {
    std::fprintf(stderr, "%s:%d: %s\n", file ? file : "?", line, text ? text : "");
  }
};

DefaultSink g_default;
// Atomic, so the sink can be exchanged while other threads report.
std::atomic<VelReportSink*> g_sink{&g_default};

}  // namespace

// Null stands for the default sink both ways, so the result can be passed back later to restore
// the previous one. The sink is not owned and must outlive its use.
VelReportSink* VelSetReportSink(VelReportSink* sink) {
  VelReportSink* previous = g_sink.exchange(sink ? sink : &g_default);
  return previous == &g_default ? nullptr : previous;
}

void __OmyAssertionFailed(const char* file, int line) { __OmyAssertionFailed(file, line, ""); }

void __OmyAssertionFailed(const char* file, int line, const char* message) {
  g_sink.load()->OnAssertion(file, line, message ? message : "");
}

void VelFatalError(const char* text, const void*, const void*, const void*, const char* file,
                   int line) {
  g_sink.load()->OnFatal(text, file, line);
  std::fflush(stderr);
  // Reached even when a sink's OnFatal returns, so callers can rely on not continuing. The flush
  // comes first because abort need not write out buffered output.
  std::abort();
}

void ThrowErrorNullVar() {
  VelFatalError("ThrowErrorNullVar: a null _var was used as a pointer", nullptr, nullptr, nullptr,
                VEL_RUNTIME_SOURCE(VelReport), __LINE__);
}
