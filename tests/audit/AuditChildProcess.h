// Starts the audit log child program with an environment of the test's
// choosing (the audit settings of the test process are never passed on)
// and collects what it prints.
#ifndef AuditChildProcess_h
#define AuditChildProcess_h

#include <map>
#include <string>
#include <vector>

struct AuditChildRun {
  int pid = -1;
  int exitCode = -1;  // -1 when it did not exit normally
  std::string output;
};

// Runs audit_log_child with `arguments`; `settings` are added to the
// environment.
AuditChildRun RunAuditChild(const std::vector<std::string>& arguments,
                            const std::map<std::string, std::string>& settings);

// The names of the files in `folder` (empty when it is missing).
std::vector<std::string> FilesIn(const std::string& folder);

#endif
