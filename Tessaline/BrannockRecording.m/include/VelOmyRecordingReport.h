// How the recording module's sources name themselves in reports: each
// source file defines its report path ("Tessaline\BrannockRecording.m\src\"
// and the class name) and reports with the line of the check.
#ifndef VelOmyRecordingReport_h
#define VelOmyRecordingReport_h

#include "BrannockRecordingExport.h"
#include "VelReport.h"

// The report path of the module's source `ClassName` (its path in the
// repository, folders joined by "\" and without the extension).
#define VEL_RECORDING_SOURCE(ClassName) "Tessaline\\BrannockRecording.m\\src\\" #ClassName

// The framework name of the module's meta-classes.
#define VEL_RECORDING_FRAMEWORK "BrannockRecording"

#endif
