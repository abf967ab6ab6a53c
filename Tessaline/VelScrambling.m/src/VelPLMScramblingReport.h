// How the scrambling module's sources name themselves in reports: by their
// path in the repository, folders joined by "\" and without the extension
// ("Tessaline\VelScrambling.m\src\" and the class name).
#ifndef VelPLMScramblingReport_h
#define VelPLMScramblingReport_h

#include "VelReport.h"

// The report path of the scrambling module's source `ClassName`.
#define VEL_SCRAMBLING_SOURCE(ClassName) "Tessaline\\VelScrambling.m\\src\\" #ClassName

#endif
