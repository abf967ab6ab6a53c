// The schema of a storage file: one element table and its order index,
// marked with our application id and schema version. Made in a new file;
// checked, object by object, in any other before it is used.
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
  static constexpr int kVersion = 1;

  // Makes the schema in the empty database `db`; a failure says why in `reason`.
  static HRESULT Make(sqlite3* db, std::string* reason);
  // Checks that `db` holds exactly our schema (its objects, application id
  // and version); the pages and rows are VelStorageFullCheck's.
  static HRESULT Check(sqlite3* db, std::string* reason);
};

#endif
