// Copies what a recording file still holds into a new one, reading the
// file's pages (ElementScan) and never changing it: every row whose CRC
// holds comes back, in the order it was made, under the storage it was in,
// or under "Recovered/<id>/" when the row of that storage is lost. A record
// of "Messages" damaged part-way keeps its items before the damage and no
// end tag (the mark of a record that was cut). The copy is written through
// the storage runtime.
#ifndef RecordingSalvage_h
#define RecordingSalvage_h

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ElementScan.h"

struct SalvageResult {
  // FILE is no storage file (nothing was written): why.
  std::string refused;
  // OUT could not be written, or FILE holds no row that reads (OUT is
  // removed): why.
  std::string writeFailure;
  uint64_t whole = 0, cut = 0, lost = 0;
  uint64_t recovered = 0;  // of the streams kept, those under "Recovered"
  std::vector<UnreadPages> unread;

  bool Complete() const { return cut == 0 && lost == 0 && recovered == 0 && unread.empty(); }
};

// One line of what salvage did to a stream or storage: kind ("cut",
// "lost", "moved"), its path, and why.
using SalvageNote = std::function<void(const char* kind, const std::string& path, const std::string& reason)>;

// Salvages `path` into the new (missing or empty) storage file `out`, called
// `outName` in messages, telling each stream cut or lost to `note`;
// `progress`, when given, hears the count of streams done. OUT is removed
// when it cannot be written whole.
SalvageResult SalvageRecording(const std::string& path, const std::string& out, const std::string& outName,
                               const SalvageNote& note, const std::function<void(uint64_t)>& progress = {});

#endif
