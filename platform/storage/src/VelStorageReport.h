// How the storage runtime reports a failure: one line naming the file and
// the reason, through the runtime's report. Classes that only report
// include this header, not the file's.
#ifndef VelStorageReport_h
#define VelStorageReport_h

#include <string>

// The report path of the storage runtime's source `Name`: its path in the
// repository, folders joined by "\" and without the extension, as every
// library's sources name themselves.
#define VEL_STORAGE_SOURCE(Name) "platform\\storage\\src\\" #Name

// Reports one failure that concerns the file at `path`.
void VelStorageReport(const char* source, int line, const std::string& path, const std::string& reason);

// Where a report comes from, for a helper that reports in its caller's
// name: the caller's source (its kReportFile) and line.
struct VelStorageSite {
  const char* source;
  int line;
};
#define VEL_STORAGE_HERE (VelStorageSite{kReportFile, __LINE__})

#endif
