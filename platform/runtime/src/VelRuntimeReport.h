// How the runtime's sources name themselves in reports: by their path in the
// repository, folders joined by "\" and without the extension, as every
// library of the repository does ("platform\runtime\src\VelSystem").
#ifndef VelRuntimeReport_h
#define VelRuntimeReport_h

#include "VelReport.h"

// The report path of the runtime source `Name` (platform/runtime/src/Name.cpp).
#define VEL_RUNTIME_SOURCE(Name) "platform\\runtime\\src\\" #Name

#endif
