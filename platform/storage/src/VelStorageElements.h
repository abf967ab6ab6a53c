// The element table of an open storage file, read and made through its
// connection: lookups by name (each checked against its table row, so that
// a damaged index never leads to another element), the making of storages,
// the enumeration in the order of making, and the reading of a stream's row.
// Streams made and not yet in the file (VelStoragePending) are found as if
// they were. Reports name the file; answers are S_OK, S_FALSE (none) or a
// failure after a report.
//
// Not thread-safe: its owner (VelStorageFile) serializes every call.
#ifndef VelStorageElements_h
#define VelStorageElements_h

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "VelResult.h"
#include "VelStorageConnection.h"
#include "VelStoragePending.h"

struct sqlite3_stmt;
struct sqlite3_blob;

// One element row.
struct VelStorageElement {
  int64_t id = 0;
  uint32_t type = 0;
  std::string name;  // UTF-8
  uint64_t size = 0;
};

class VelStorageElements {
 public:
  // The id of the root storage: elements at the top have it as parent.
  static constexpr int64_t kRootId = 0;

  VelStorageElements(VelStorageConnection& connection, const VelStoragePending& pending)
      : _connection(connection), _pending(pending) {}
  VelStorageElements(const VelStorageElements&) = delete;
  VelStorageElements& operator=(const VelStorageElements&) = delete;

  // What the open found: every name is in the name index (a new file, or
  // the whole check passed); the largest id of a file that cannot change
  // and was closed cleanly (-1 otherwise).
  void NamesConfirmed() { _namesConfirmed = true; }
  void SetLastId(int64_t id) { _lastId = id; }

  // Finds `name` under `parent`, beginning a read transaction that it does
  // not end.
  HRESULT Find(int64_t parent, const std::string& name, VelStorageElement* element);
  // Makes the element `name` of `type` under `parent` (empty for a stream),
  // inside the caller's transaction or in one of its own.
  HRESULT Make(int64_t parent, const std::string& name, uint32_t type, VelStorageElement* element);
  // The first element under `parent` made after the element `after`
  // (0: from the first).
  HRESULT Next(int64_t parent, int64_t after, VelStorageElement* element);
  // Before a name that a lookup did not find is made: the name index must
  // hold one entry per row, so that a damaged index cannot hide an element
  // of that name. Once per connection.
  HRESULT ConfirmNames();
  // Reads the row of stream `id` (named `name` for reports) into `bytes`,
  // checked against its CRC; false after a report.
  bool Load(int64_t parent, int64_t id, const std::string& name, std::vector<char>* bytes);
  // Reads the columns id, type, name, size of the row `statement` is on.
  HRESULT ReadRow(sqlite3_stmt* statement, VelStorageElement* element);
  // Closes the blob handle kept between reads of an immutable file.
  void CloseBlob();

 private:
  // Checks an element found through an index against its table row.
  HRESULT _Verify(int64_t parent, const VelStorageElement& element);
  // True when element `id` is a storage (the root is one); a failure when
  // it cannot be read. Storages found are remembered.
  HRESULT _IsStorage(int64_t id);
  // Reads the `size` bytes of row `id` into `bytes` with an incremental
  // blob read; an SQLite result code.
  int _ReadBlob(int64_t id, int64_t size, std::vector<char>* bytes);

  VelStorageConnection& _connection;
  const VelStoragePending& _pending;
  // The largest element id when the file is immutable and as its last
  // writer closed it (an enumeration that ends elsewhere lost rows); -1
  // otherwise.
  int64_t _lastId = -1;
  bool _namesConfirmed = false;  // the whole check ran, or ConfirmNames did
  std::unordered_set<int64_t> _storageIds;  // elements found to be storages
  // Kept between stream reads of an immutable file: one read transaction
  // and one blob handle serve every read, rather than a blob handle
  // compiled per stream.
  sqlite3_blob* _blob = nullptr;
  // The element an enumeration of an immutable file gave last: a reader
  // that lists, then opens what it listed, finds it without a lookup.
  bool _hasListed = false;
  int64_t _listedParent = 0;
  VelStorageElement _listed;
};

#endif
