// The limits a storage file's path must meet before SQLite is asked to open
// it: SQLite refuses a full path longer than its VFS allows (with room for
// the journal's suffix), and the file system one whose journal's name is
// longer than a name may be, after the main file was already made.
#ifndef VelStoragePath_h
#define VelStoragePath_h

#include <string>

#include "VelResult.h"

class VelStoragePath {
 public:
  // The longest journal suffix SQLite appends ("-journal").
  static constexpr size_t kJournalSuffix = 8;

  // S_OK when the file at `path` (in an existing folder) can be opened,
  // with its journals when `writable`; otherwise a failure and `reason`
  // says which limit.
  static HRESULT Check(const std::string& path, bool writable, std::string* reason);
  // `path` as a URI for SQLite, with `query` ("immutable=1") appended.
  static std::string Uri(const std::string& path, const std::string& query);
};

#endif
