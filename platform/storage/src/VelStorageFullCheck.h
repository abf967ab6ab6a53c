// The whole check of a storage file: SQLite's integrity check (every page,
// and each index against the table) and one scan of the rows for any that no
// storage makes. Its cost grows with the file: an open runs it only when the
// file's state row does not say that the file was closed cleanly (or when
// asked to, by the open mode or BRANNOCK_STORAGE_CHECK=full).
#ifndef VelStorageFullCheck_h
#define VelStorageFullCheck_h

#include <string>

#include "VelResult.h"

struct sqlite3;

class VelStorageFullCheck {
 public:
  // Checks the pages and rows of `db`, whose schema was checked already;
  // a failure says why in `reason` ("damaged (...)", or "cannot be read
  // (...)" for a page that could not be read).
  static HRESULT Run(sqlite3* db, std::string* reason);
  // True when the environment asks every open for the whole check.
  static bool Wanted();
};

#endif
