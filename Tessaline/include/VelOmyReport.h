// How the library's sources name themselves in reports: each source file
// defines its report path ("Tessaline\Brannock.m\src\" and the class name)
// and reports with the line of the check.
#ifndef VelOmyReport_h
#define VelOmyReport_h

#include "VelReport.h"

// The report path of the library's source `ClassName` (its path in the
// repository, folders joined by "\" and without the extension).
#define VEL_BRANNOCK_SOURCE(ClassName) "Tessaline\\Brannock.m\\src\\" #ClassName

// The assertion report of this file, with or without a message.
#define VelOmyReport() __OmyAssertionFailed(kReportFile, __LINE__)
// The assertion report of this file with a message.
#define VelOmyReportMessage(message) __OmyAssertionFailed(kReportFile, __LINE__, (message))

#endif
