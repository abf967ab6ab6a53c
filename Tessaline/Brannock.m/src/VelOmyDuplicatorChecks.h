// The first step of every operation of the two duplicators (the traced input
// and output streams): both streams must be there. Each missing one has a
// report of its own, from the line of the operation that found it. Expands
// in the duplicator's own source, with its report file.
#ifndef VelOmyDuplicatorChecks_h
#define VelOmyDuplicatorChecks_h

#include "VelOmyReport.h"

static const char kNoMain[] = "No main stream";
static const char kNoTrace[] = "No trace stream";

#define VEL_CHECK_STREAMS()          \
  do {                               \
    if (!_Main) {                    \
      VelOmyReportMessage(kNoMain);  \
      return E_UNEXPECTED;           \
    }                                \
    if (!_Trace) {                   \
      VelOmyReportMessage(kNoTrace); \
      return E_UNEXPECTED;           \
    }                                \
  } while (0)

#endif
