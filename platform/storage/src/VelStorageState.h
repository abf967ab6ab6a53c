// The state row of a storage file: what its last writer left, so that an
// open can tell in constant time whether the file was closed cleanly.
//
// The row lives in the element table, beside the elements, with id 0 (the
// root storage's id: no element has it), parent 0, the empty name (no
// element has it), type 0 (neither a storage nor a stream), the row CRC of
// every row (over parent 0, the empty name and the bytes) and these 24 bytes
// as its data, little-endian:
//
//   offset 0   1 byte   the state: 1 open (a writer is at work, or one did
//                       not finish), 2 closed (the last writer closed it)
//   offset 1   7 bytes  zero
//   offset 8   8 bytes  the page count of the file at the clean close
//   offset 16  8 bytes  the largest element id at the clean close
//
// A writer makes the row "open" as it opens the file (before any element is
// written) and "closed" in the last transaction of its close, right before
// the checkpoint that makes the file one file. Enumeration and lookups
// never see the row (they read ids above 0). Files made before the row
// existed have none, which reads as "not closed cleanly".
#ifndef VelStorageState_h
#define VelStorageState_h

#include <cstdint>
#include <string>

#include "VelResult.h"

struct sqlite3;

class VelStorageState {
 public:
  static constexpr int64_t kRowId = 0;
  static constexpr int64_t kRowType = 0;
  static constexpr size_t kBytes = 24;
  enum Kind : uint8_t { kNone = 0, kOpen = 1, kClosed = 2 };

  Kind kind = kNone;
  uint64_t pages = 0;    // at the clean close
  int64_t lastId = 0;    // at the clean close

  // Reads the row of `db` (inside the caller's transaction, if any). S_OK
  // with the state (kNone when there is no row); a failure with `reason`
  // when the row cannot be read or is not sound.
  static HRESULT Read(sqlite3* db, VelStorageState* state, std::string* reason);
  // Writes the row "open", inside the caller's write transaction.
  static int WriteOpen(sqlite3* db);
  // Writes the row "closed" with the file's present page count and largest
  // element id, inside the caller's write transaction; an SQLite result code.
  static int WriteClosed(sqlite3* db);

  // True when the file of `db`, whose state this is, is as its last writer
  // closed it: closed cleanly, with the same page count and largest id.
  bool ClosedAsFound(sqlite3* db) const;
};

#endif
