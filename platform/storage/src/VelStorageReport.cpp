// The storage runtime's failure report.
#include "VelStorageReport.h"

#include "VelReport.h"

// Builds one message from path and reason and passes it on with the caller's source and line.
void VelStorageReport(const char* source, int line, const std::string& path, const std::string& reason) {
  std::string message = "Storage file \"" + path + "\": " + reason;
  __OmyAssertionFailed(source, line, message.c_str());
}
