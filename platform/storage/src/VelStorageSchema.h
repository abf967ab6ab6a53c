// The schema of a storage file: one element table, marked with our
// application id and schema version. Made in a new file; checked, object by
// object, in any other before it is used.
//
// Versions (the element table, its columns and its row check, described in
// VelStorageRowCheck.h, are the same in every version; only its indexes and
// the plan that keeps the order in which elements were made differ):
// - 1: an index on (parent, id) keeps each storage's elements in the order
//   made. Still read and written as it is: a file is never changed to
//   another version behind its user's back.
// - 2 (new files): no such index; the row id is the order made, and a
//   storage's elements are listed by row id (see VelStorageElements::Next).
//   One index fewer to write per element stored.
#ifndef VelStorageSchema_h
#define VelStorageSchema_h

#include <cstdint>
#include <string>

#include "VelResult.h"

struct sqlite3;

class VelStorageSchema {
 public:
  // "BRNK": the application id of our storage files.
  static constexpr uint32_t kApplicationId = 0x42524E4B;
  // The version new files get, and the oldest one still read.
  static constexpr int kVersion = 2;
  static constexpr int kOldestVersion = 1;

  // Makes the schema of the current version in the empty database `db`; a
  // failure says why in `reason`.
  static HRESULT Make(sqlite3* db, std::string* reason);
  // Checks that `db` holds exactly our schema of a known version (given in
  // `version`): its objects, application id and version; the pages and
  // rows are VelStorageFullCheck's.
  static HRESULT Check(sqlite3* db, std::string* reason, int* version);
};

#endif
