// What verify finds in one recording, as data: the storage's own checks
// (SQLite's among them) once, then every row read once from the file's
// pages: each stream's CRC, the structure of every record in "Messages",
// the names there, and the pages that could not be read. Text and JSON are
// made from it in one place.
#ifndef Verification_h
#define Verification_h

#include <cstdint>
#include <string>
#include <vector>

#include "ElementScan.h"

class Progress;

struct VerifyFinding {
  std::string kind;  // "damaged", "no end tag", "bytes after end", "bad name", "parent lost"
  std::string path;  // storage path and stream name, "Messages/0004_P_Output"
  std::string reason;
};

struct VerifyReport {
  std::string path;
  // The file is no storage file at all (nothing else was read): why.
  std::string refused;
  uint64_t storages = 0, streams = 0, exchanges = 0, bytes = 0;
  std::vector<VerifyFinding> findings;
  std::vector<UnreadPages> unread;

  bool Sound() const { return refused.empty() && findings.empty() && unread.empty(); }
};

// Verifies the recording at `path`; `progress` may be null. The storage's
// check runs in a child process made with fork(): call it from a process
// with one thread (as the tool and its runner of several files are).
VerifyReport VerifyRecording(const std::string& path, Progress* progress);

// Prints `report` (findings, then a summary line; or one JSON object) and
// answers the exit status: 0 sound, 1 anything found or the file refused.
int PrintVerifyReport(const VerifyReport& report, bool json);

#endif
