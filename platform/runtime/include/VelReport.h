// The two failure reports of the runtime: the assertion report, which
// returns, and the fatal report, after which the caller does not go on.
// Both go through one process-wide report sink; tests install their own.
#ifndef VelReport_h
#define VelReport_h

#include "VelExport.h"

// Receives every report of the process.
class VEL_RUNTIME_API VelReportSink {
 public:
  virtual ~VelReportSink() = default;
  // An assertion report; message is "" when none was given.
  virtual void OnAssertion(const char* file, int line, const char* message) = 0;
  // A fatal report. If this returns, the runtime aborts the process.
  virtual void OnFatal(const char* text, const char* file, int line) = 0;
};

// Installs a sink (null restores the default one) and answers the previous one.
VEL_RUNTIME_API VelReportSink* VelSetReportSink(VelReportSink* sink);

// The assertion report of a broken precondition at `file`:`line`, handed to the report sink (by
// default one line on standard error); the caller goes on and answers its failure code.
VEL_RUNTIME_API void __OmyAssertionFailed(const char* file, int line);
// The same, with a message saying what was wrong.
VEL_RUNTIME_API void __OmyAssertionFailed(const char* file, int line, const char* message);

// The fatal report. The three unused pointers are kept for callers written
// against the platform's signature.
[[noreturn]] VEL_RUNTIME_API void VelFatalError(const char* text, const void* unused1,
                                                const void* unused2, const void* unused3,
                                                const char* file, int line);

#endif
